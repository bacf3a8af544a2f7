/*
 * Runs masked_argmax and masked_argmin over a table of small arrays and checks both results of a
 * scan: the value it returns and the index it writes through its last argument. One parameterised
 * test body serves the whole table and picks the scan from the row's Scan tag. The index is preset
 * to a sentinel before the call, so a row can also demand that the scan left it alone. Values are
 * compared with ==, which is enough because no row expects a NaN.
 */
#include "base/masked_scan.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/big.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// No array in the table has more than three entries, so 7 can't be confused with an index that a
// scan really wrote.
constexpr std::int32_t kUntouched = 7;  // best_index before the scan

enum class Scan { Max, Min };

struct ScanCase {
    std::string name;
    Scan scan;
    std::vector<double> entries;
    std::vector<std::int32_t> mask;
    // Kept apart from entries.size() so that a row can pass a count that is negative or shorter
    // than the array, as MinCountBoundsScan does with 1 for two entries.
    std::int32_t entry_count;
    double expected_value;
    std::int32_t expected_index;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of the struct's raw bytes.
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class MaskedScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(MaskedScanTest, ValueAndIndex) {
    const ScanCase& c = GetParam();
    std::int32_t index = kUntouched;
    const double value =
        c.scan == Scan::Max
            ? smo::masked_argmax(c.entries.data(), c.entry_count, c.mask.data(), index)
            : smo::masked_argmin(c.entries.data(), c.entry_count, c.mask.data(), index);
    EXPECT_EQ(value, c.expected_value);
    EXPECT_EQ(index, c.expected_index);
}

// The doubles on either side of BIG. Negated they are the neighbours of -BIG with the order
// reversed: -kBelowBig lies just above -BIG, so the max scan must take it, while -kAboveBig lies
// below and must be passed over.
const double kAboveBig = std::nextafter(smo::BIG, kInf);
const double kBelowBig = std::nextafter(smo::BIG, 0.0);

// The lambda at the end turns the row's name into the test's name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskedScanTest,
    ::testing::Values(
        // The start value comes back, and the index is left alone, when nothing qualifies.
        ScanCase{"MaxEmpty", Scan::Max, {}, {}, 0, -smo::BIG, kUntouched},
        ScanCase{"MinEmpty", Scan::Min, {}, {}, 0, smo::BIG, kUntouched},
        ScanCase{"MaxNegativeCount", Scan::Max, {5.0}, {0}, -1, -smo::BIG, kUntouched},
        ScanCase{"MinNegativeCount", Scan::Min, {5.0}, {0}, -3, smo::BIG, kUntouched},
        ScanCase{"MaxAllMasked", Scan::Max, {5.0, 6.0}, {-1, -1}, 2, -smo::BIG, kUntouched},
        ScanCase{"MinAllMasked", Scan::Min, {5.0, 6.0}, {-1, -1}, 2, smo::BIG, kUntouched},
        // An entry equal to the start value does not qualify; one step beyond it does.
        ScanCase{"MaxEqualToStart", Scan::Max, {-smo::BIG}, {0}, 1, -smo::BIG, kUntouched},
        ScanCase{"MinEqualToStart", Scan::Min, {smo::BIG}, {0}, 1, smo::BIG, kUntouched},
        ScanCase{"MaxJustAboveStart", Scan::Max, {-kBelowBig}, {0}, 1, -kBelowBig, 0},
        ScanCase{"MinJustBelowStart", Scan::Min, {kBelowBig}, {0}, 1, kBelowBig, 0},
        ScanCase{
            "MaxBeyondStart", Scan::Max, {-kAboveBig, -kInf}, {0, 0}, 2, -smo::BIG, kUntouched},
        ScanCase{"MinBeyondStart", Scan::Min, {kAboveBig, kInf}, {0, 0}, 2, smo::BIG, kUntouched},
        ScanCase{"MaxInfinity", Scan::Max, {1.0, kInf}, {0, 0}, 2, kInf, 1},
        ScanCase{"MinInfinity", Scan::Min, {1.0, -kInf}, {0, 0}, 2, -kInf, 1},
        // NaN never qualifies, wherever it stands.
        ScanCase{"MaxNaNOnly", Scan::Max, {kNaN}, {0}, 1, -smo::BIG, kUntouched},
        ScanCase{"MinNaNOnly", Scan::Min, {kNaN}, {0}, 1, smo::BIG, kUntouched},
        ScanCase{"MaxNaNFirst", Scan::Max, {kNaN, 2.0}, {0, 0}, 2, 2.0, 1},
        ScanCase{"MinNaNLast", Scan::Min, {2.0, kNaN}, {0, 0}, 2, 2.0, 0},
        // Ties keep the lowest index.
        ScanCase{"MaxTie", Scan::Max, {3.0, 5.0, 5.0}, {0, 0, 0}, 3, 5.0, 1},
        ScanCase{"MinTie", Scan::Min, {3.0, 1.0, 1.0}, {0, 0, 0}, 3, 1.0, 1},
        // Only a mask of exactly -1 skips an entry.
        ScanCase{"MaxMaskedBestSkipped", Scan::Max, {9.0, 5.0}, {-1, 0}, 2, 5.0, 1},
        ScanCase{"MinMaskedBestSkipped", Scan::Min, {1.0, 5.0}, {-1, 3}, 2, 5.0, 1},
        ScanCase{"MaxOtherNegativeMask", Scan::Max, {9.0, 5.0}, {-2, 0}, 2, 9.0, 0},
        ScanCase{"MinOtherNegativeMask", Scan::Min, {1.0, 5.0}, {-2, 0}, 2, 1.0, 0},
        // entry_count bounds the scan.
        ScanCase{"MinCountBoundsScan", Scan::Min, {4.0, 1.0}, {0, 0}, 1, 4.0, 0}),
    [](const ::testing::TestParamInfo<ScanCase>& test) { return test.param.name; });

}  // namespace
