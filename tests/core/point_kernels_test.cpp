// The point kernels' numerics: the portable exponential (special values, and
// its bits at fixed arguments, which every platform must reproduce), the
// elements of the three base kernels (their stated order of operations, to
// the bit) and the tensor built from them (each element where the tensor
// path reads it). The exponential's accuracy is measured against MPFR in
// tests/mpfr.
#include "points/point_kernel_elements.hpp"
#include "points/point_kernel_tensor.hpp"
#include "points/portable_exp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bit_equality.hpp"
#include "seeded_doubles.hpp"

namespace {

using seeded_doubles::from_bits;
using seeded_doubles::next_random;
using seeded_doubles::to_bits;
using seeded_doubles::unit;

using bit_equality::bits_of;

// The distance in representable doubles between two finite doubles of the
// same sign.
std::uint64_t ulps_apart(double a, double b) {
    // For finite doubles of one sign the bit patterns, read as integers, are ordered like the
    // magnitudes, and neighbours differ by 1. So 1.0 and the next double up are 1 apart, as are
    // 0.0 and the smallest subnormal. The callers here compare exponentials, which are never
    // negative, so the same-sign condition holds.
    const std::uint64_t x = to_bits(a), y = to_bits(b);
    // The operands are unsigned, so the smaller one is subtracted from the larger; the other way
    // round the difference would wrap to a huge count.
    return x > y ? x - y : y - x;
}

// ---------------------------------------------------------------------------
// The exponential.

TEST(PortableExp, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // The smallest positive double, a subnormal. It is the expected result at the last argument
    // before the exponential underflows to zero.
    const double smallest = from_bits(1);  // 2^-1074
    struct Case {
        double x;
        double expected;
    };
    // The overflow and underflow limits are each pinned by two adjacent arguments, one on either
    // side, so a cutoff that is off by a single double fails. Hexadecimal literals give the
    // expected bits without a decimal conversion. For 2^-30 the next term of the series is x*x/2 =
    // 2^-61, far below half the spacing of doubles above 1, which is 2^-53, so 1 + x is also the
    // rounded true value.
    const Case cases[] = {
        {0.0, 1.0},
        {-0.0, 1.0},
        {inf, inf},
        {-inf, 0.0},
        {1e300, inf},
        {-1e300, 0.0},
        {709.782712893383973096, 0x1.fffffffffff2ap+1023},  // the largest finite result
        {709.7827128933841, inf},                           // the next double up
        {-745.133219101941108420, smallest},                // the last nonzero result
        {-745.1332191019412, 0.0},                          // the next double down
        {-708.3964185322641, 0x1.000000000007cp-1022},      // near the smallest normal
        {-740.0, 0x0.0000000000055p-1022},                  // subnormal
        {1.0, 0x1.5bf0a8b14576ap+1},  // e, 0.67 ulp above (correctly rounded: ...769p+1)
        {-1.0, 0x1.78b56362cef38p-2},
        {0x1p-30, 1.0 + 0x1p-30},  // below 2^-28: 1 + x
        {-0x1p-60, 1.0},
        {-0x1p-54, 1.0},  // 1 - 2^-54 + ..., above the midpoint below 1
    };
    // Comparing patterns is stricter than comparing values: an underflowing argument must give
    // +0.0, since -0.0 would be equal by == but has another sign bit.
    for (const Case& c : cases) {
        EXPECT_EQ(bits_of(smo::portable_exp(c.x)), bits_of(c.expected)) << "x = " << c.x;
    }
    // A NaN is unequal to itself, so it can't be a row of the table. Only NaN-ness is required of
    // the result, for either sign of the argument; its payload and sign are left open.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(smo::portable_exp(nan)));
    EXPECT_TRUE(std::isnan(smo::portable_exp(-nan)));
}

// The exponential's bits at fixed arguments, as this implementation computes
// them on x86-64: 160 of the rbf range [-746, 0], 80 near 0 (magnitudes from
// 2^-60), 40 of the whole line and 40 with subnormal results. Every platform
// must give the same bits; the aarch64 route runs this suite under qemu.
struct ExpBits {
    // Argument and result are both kept as integer patterns, so neither side depends on how a
    // compiler parses a decimal literal.
    std::uint64_t x;
    std::uint64_t exp_x;
};
// The expected results are this implementation's own bits, not the correctly rounded ones. A
// change to the exponential that moves one of them by a single bit fails here even if the accuracy
// is as good as before, and then the table has to be computed anew, together with the digest
// further down if it moves too.
constexpr ExpBits kExpBits[] = {
    {0xc058d1c17597b6ceULL, 0x36fb570892edc3f0ULL}, {0xc0631961f6c44006ULL, 0x3227afc15ef15832ULL},
    {0xc0564b70ead3e7e1ULL, 0x37e44893e91fa5edULL}, {0xc0606c48c7871a0aULL, 0x3415e76be7db8b14ULL},
    {0xc077a21f4bed3174ULL, 0x1dd6291256679b7eULL}, {0xc06f6db04b579e2bULL, 0x29433eb0589f6064ULL},
    {0xc056dfe8482b40cbULL, 0x37afe6719d518b8bULL}, {0xc0741de3b8c0f6ddULL, 0x22e8f9f5a7fa1b98ULL},
    {0xc0765eb99271b1b2ULL, 0x1fa8c37c3412401dULL}, {0xc084395eefae5a06ULL, 0x0594197f32d58486ULL},
    {0xc061376566a82a39ULL, 0x3383a4c06a59b6edULL}, {0xc071ba7d5239c39dULL, 0x265b4ff2307db612ULL},
    {0xc081d65cca8931d2ULL, 0x0c76e300d20588e2ULL}, {0xc084764bbf358814ULL, 0x04e447f505e2307aULL},
    {0xc0869fdcc6bff5e3ULL, 0x000000002daefe2fULL}, {0xc07242663723d596ULL, 0x2596e418d45bc864ULL},
    {0xc08248dc060c9973ULL, 0x0b2d35d9157bbd8fULL}, {0xc077bd55d17bcb9eULL, 0x1db02e25790c89a6ULL},
    {0xc082e9869197d921ULL, 0x095dbd9fd1c59be6ULL}, {0xc071896a459b5887ULL, 0x26a2557a2d2bda03ULL},
    {0xc05ad3d856c72b63ULL, 0x36422e14e1ae74fcULL}, {0xc06b60fd554391c2ULL, 0x2c300eb57b561db5ULL},
    {0xc0605f30c0c22c2aULL, 0x34207d3b102395d4ULL}, {0xc0669cf58657efdbULL, 0x2fa01a799df9a44cULL},
    {0xc0607c2ab24e93e6ULL, 0x340aab2bcc3ad7eeULL}, {0xc06f9265fdf771acULL, 0x292871815abe9fccULL},
    {0xc014e95366fbeb16ULL, 0x3f75f99ea6435cf6ULL}, {0xc05494b780972569ULL, 0x3882ca9dde4f3d5bULL},
    {0xc0633360f1d2f062ULL, 0x321506384be51b97ULL}, {0xc0606eeaec095d23ULL, 0x34142c72a4ba2fa5ULL},
    {0xc082f6c715cffa83ULL, 0x0936b2e07b43f3a6ULL}, {0xc08458d8e539f121ULL, 0x053927862f807908ULL},
    {0xc0830f2cb3696726ULL, 0x08f134d6370bc498ULL}, {0xc0627fdb0c5c5ff9ULL, 0x32966f35aed1c100ULL},
    {0xc080be9681dac25cULL, 0x0f9f58038b2c4d45ULL}, {0xc05dc332864f8dbaULL, 0x3532fd990e1e319eULL},
    {0xc068429849c91a75ULL, 0x2e70007e8e3eecaaULL}, {0xc06fd1cb72e97e9fULL, 0x28faf7e9935199d0ULL},
    {0xc07334d1e4a9c906ULL, 0x24393f2461d4cae3ULL}, {0xc081a835f6b9ca1aULL, 0x0cfca06cfebdc3f6ULL},
    {0xc0835a182930d50eULL, 0x081826ef39df324aULL}, {0xc078b8de62c330c8ULL, 0x1c443167a98d5720ULL},
    {0xc08442696b03f68dULL, 0x0579f7e1af55945eULL}, {0xc074a2f1d6d31c18ULL, 0x2229059aa7d0d2fcULL},
    {0xc0541f3c9e526d68ULL, 0x38ad73808f5d9f82ULL}, {0xc074689d0a6f7026ULL, 0x227df4a56760c4c0ULL},
    {0xc0749dd0558be550ULL, 0x22313daae84f715dULL}, {0xc082d533eb88a873ULL, 0x099793c9add80939ULL},
    {0xc0744a0e7844e110ULL, 0x22a94822564bbd1bULL}, {0xc0761861652f6cb9ULL, 0x200f681a9e2ec663ULL},
    {0xc063c331eb6e07a6ULL, 0x31ae115090c8859dULL}, {0xc077697e55aad8a3ULL, 0x1e27da1faaea41a4ULL},
    {0xc0337353465c2d94ULL, 0x3e2eac2b10cf9fb9ULL}, {0xc05e3dca2abfc48dULL, 0x35065fa345f2b27cULL},
    {0xc03914351285476cULL, 0x3dac38d0dcef7bdfULL}, {0xc0780d8cc093ee7cULL, 0x1d3b89a9f227607aULL},
    {0xc06643aafa903ed2ULL, 0x2fe0645957cba2edULL}, {0xc01a052df6943d86ULL, 0x3f588210c2c423d4ULL},
    {0xc0868351d3609e8bULL, 0x000000065308fc9bULL}, {0xc021fb991d6a3b79ULL, 0x3f2050b370c7400bULL},
    {0xc05515d5660addd1ULL, 0x3853fe45ea89556aULL}, {0xc06a32762fd731f3ULL, 0x2d0902712a607ecaULL},
    {0xc063bb95fd958abeULL, 0x31b311c61f233ee1ULL}, {0xc070352f7e893f85ULL, 0x288d550b8f0d0d8cULL},
    {0xc01ee680a0b6a6aeULL, 0x3f3cf0dcf5e5259aULL}, {0xc0686cfed588e6d3ULL, 0x2e51035d1cd9dc98ULL},
    {0xc07ce2d080b2061dULL, 0x1642a67035bf2bc7ULL}, {0xc0606199280d257cULL, 0x341e9685f5e62bfcULL},
    {0xc06cdd16caea94deULL, 0x2b1d37485e214b2eULL}, {0xc076e12bcd8efe42ULL, 0x1eed33d4cec77d87ULL},
    {0xc07df9101721397dULL, 0x14b1881bfc9bf3b5ULL}, {0xc0551bacd2aac66eULL, 0x38523fcbd9a67854ULL},
    {0xc0812abd1642de36ULL, 0x0e661bd9b1ea1f2cULL}, {0xc02178f695e0f891ULL, 0x3f250ea91ce948bbULL},
    {0xc085d2cdf665c4c6ULL, 0x00f684fa44a44873ULL}, {0xc072bbe043052b06ULL, 0x24e7a49ab8602afbULL},
    {0xc058623efde1787dULL, 0x37238427b4cbf73bULL}, {0xc0825392e76f80dfULL, 0x0b0e9dacfe999a00ULL},
    {0xc04d4160315ed920ULL, 0x3aa807f997278a35ULL}, {0xc06a2e09f58c6bc6ULL, 0x2d0cb76699c88db1ULL},
    {0xc08700c80c71ca2cULL, 0x0000000000001066ULL}, {0xc07a405e18ad37f1ULL, 0x1a10646920ee29b0ULL},
    {0xc06f5e221cef7ce7ULL, 0x294f4aa9240b25f5ULL}, {0xc07b649a5e9c66b8ULL, 0x1869b6fc2c6b86f5ULL},
    {0xc075ec043e0c4e56ULL, 0x204f6956f4e6a50eULL}, {0xc08323f0d809c4e3ULL, 0x08b488c80b516248ULL},
    {0xc083a312bda49a76ULL, 0x07459ae9b1d5f343ULL}, {0xc071c6178314de6bULL, 0x264a73c400136eb4ULL},
    {0xc0695404c032621fULL, 0x2da982f74b59955eULL}, {0xc0801cbdb7285a27ULL, 0x1171d719f1232f38ULL},
    {0xc05792417e9659f1ULL, 0x376f740db595abe6ULL}, {0xc07819d04e4fd4f9ULL, 0x1d29971c338feeb0ULL},
    {0xc07d596a44ce1fcaULL, 0x15970e5ff4d3f55fULL}, {0xc081574adfe00e13ULL, 0x0de59554160c4b4bULL},
    {0xc0517a6f5a48b916ULL, 0x39a19762f9b4564aULL}, {0xc0778b640a202db5ULL, 0x1df6efc104ced9deULL},
    {0xc0860fc5056b0722ULL, 0x00469bff01871352ULL}, {0xc085dd81202eb0bcULL, 0x00d7a55c5052c5a6ULL},
    {0xc06739482b3d9dc7ULL, 0x2f2f28d7ed23c4f6ULL}, {0xc06088ec2ed5ab21ULL, 0x3401e6b6d78a2d0dULL},
    {0xc07b6a6b30995a79ULL, 0x1861e0d4ad8af264ULL}, {0xc070bc924f47712bULL, 0x27c966e8b922b9baULL},
    {0xc0743030f1f53bc3ULL, 0x22cfd42e54f25aacULL}, {0xc05864dc24633b36ULL, 0x3722bc36e1e50d79ULL},
    {0xc07cffca7597f0acULL, 0x161864739606f5b7ULL}, {0xc0784da53f1cfb6dULL, 0x1ce00b2d29ad09c8ULL},
    {0xc07e4a51f4c94618ULL, 0x143bf48d9278bdc2ULL}, {0xc08125b23201d951ULL, 0x0e74c33037528416ULL},
    {0xc071d5fc27a40a57ULL, 0x263397c684349ad8ULL}, {0xc05faee95e900d2cULL, 0x3481e9bd17e8db13ULL},
    {0xc086f749fc70274cULL, 0x00000000000035b8ULL}, {0xc05a1cd215278e7fULL, 0x3683d5f9d0c49a47ULL},
    {0xc0755c535caa0fa3ULL, 0x211e79e3e5cdd12cULL}, {0xc07291f99e4d8b80ULL, 0x252445dfab3dc0beULL},
    {0xc025f2a9563c8559ULL, 0x3ef1f9a986d237d7ULL}, {0xc080c295e8290847ULL, 0x0f93043cc0c9a0a3ULL},
    {0xc05d71d856d0f18cULL, 0x3550ecbfd456e14cULL}, {0xc074fa94b200fdd3ULL, 0x21aac7c59191377bULL},
    {0xc0774026b7bd2b97ULL, 0x1e63c0181a0875e5ULL}, {0xc0850f8d225dce55ULL, 0x032a129135e882baULL},
    {0xc070b9f98fab63f9ULL, 0x27cde0bf04eb68c4ULL}, {0xc0800ab3309de964ULL, 0x11a54457242fe666ULL},
    {0xc04e091070b3422dULL, 0x3a8432aa564b763bULL}, {0xc080b43ad4fb1502ULL, 0x0fbc9a2d683bf699ULL},
    {0xc0686021510c4be6ULL, 0x2e596eb64d632a39ULL}, {0xc03f8e0921f6e89aULL, 0x3d1641155256ab30ULL},
    {0xc086520f94961522ULL, 0x00000baa31566e77ULL}, {0xc073765d98dd0600ULL, 0x23dade6f9451175cULL},
    {0xc07fe5ce1fb34257ULL, 0x11ea079965988e7bULL}, {0xc0506a6608e6bf72ULL, 0x3a0347cd83c1b4dcULL},
    {0xc078551219d0d2b6ULL, 0x1cd42c7e9219817eULL}, {0xc0870ad37c47f981ULL, 0x00000000000004acULL},
    {0xc07501ab1035a76eULL, 0x21a1324ffb0431b6ULL}, {0xc0507d52a02b6144ULL, 0x39fcb0a663a57726ULL},
    {0xc06dcfbf4536a1b7ULL, 0x2a6e749d9ad3cc09ULL}, {0xc07ae6c424423457ULL, 0x192059126541a658ULL},
    {0xc07438a4d3c3a1ecULL, 0x22c2c442c45d13fbULL}, {0xc0760c0d3fbdcf32ULL, 0x2020f78be635babcULL},
    {0xc0685b08d3eaa99bULL, 0x2e5dd2950001ea19ULL}, {0xc084f3d253ff3b1eULL, 0x037a15c23517b07cULL},
    {0xc08038ee764fe18bULL, 0x1120d575ac466fcbULL}, {0xc020894a8aafcd72ULL, 0x3f30d05e190ac999ULL},
    {0xc06cd4411d8d0027ULL, 0x2b2340b0cab389a6ULL}, {0xc07d4d79e70fd7e7ULL, 0x15a84fdce4bbd1c6ULL},
    {0xc08227b5996d2e96ULL, 0x0b8cc59fdc702226ULL}, {0xc04a919e8c95fe88ULL, 0x3b243b6b1648a597ULL},
    {0xc078e328be354671ULL, 0x1c06fbbd8d2b1532ULL}, {0xc036ed0ef8a2bda0ULL, 0x3dde5fb6e0c6cdfaULL},
    {0xc084177537e787caULL, 0x05f5c75f0c02f140ULL}, {0xc08520894a323697ULL, 0x02f8f54a196aedeeULL},
    {0xc075b847bfd5f400ULL, 0x2098e6f708102724ULL}, {0xc07ab8a5d7510f33ULL, 0x19623ecfa6d771dfULL},
    {0xc07607499e66c80eULL, 0x2026da102d867aaaULL}, {0xc0670c58fb6c5d68ULL, 0x2f4fb8f0dec86914ULL},
    {0xc0776daf3dbe61e9ULL, 0x1e225b02d618c059ULL}, {0xc05c982b6c76b16bULL, 0x359fbbc1498d42e4ULL},
    {0xc07849b434680a56ULL, 0x1ce4867eb4dd2a4cULL}, {0xc06cda7fe9c1c09bULL, 0x2b1fada69682a428ULL},
    {0xc047a3e5f614806aULL, 0x3baba40400b08e38ULL}, {0xc071f890b41804f9ULL, 0x26020db374c4d80cULL},
    {0xbd335039d71d76c9ULL, 0x3feffffffffffd96ULL}, {0xbc8706e8d2cdf382ULL, 0x3ff0000000000000ULL},
    {0xbf518287748bfcb8ULL, 0x3feff73feec2514eULL}, {0xbea3b70b47d9981aULL, 0x3feffffec48f5195ULL},
    {0xbf8375f917ba11e8ULL, 0x3fefb2867d5f6478ULL}, {0xbdf61215c7f62231ULL, 0x3fefffffffd3dbd4ULL},
    {0xc054f1c74d1e8d48ULL, 0x38618f4a6fbdaab9ULL}, {0xbf087003c9872c9fULL, 0x3fefff9e408625baULL},
    {0xbf54d501f261ce63ULL, 0x3feff59730d146ecULL}, {0xc02daddcae2bd23fULL, 0x3e9819d9ae44a7d4ULL},
    {0xbe55619dca1ad1ebULL, 0x3feffffff54f311dULL}, {0xbefd8969c9b1f793ULL, 0x3fefffc4ed62f336ULL},
    {0xbd04157566767349ULL, 0x3fefffffffffffb0ULL}, {0xbdfea978827521d2ULL, 0x3fefffffffc2ad0fULL},
    {0xbe7888434d1646b5ULL, 0x3fefffffceef798bULL}, {0xbee0031794bfca31ULL, 0x3fefffeffcec6ccbULL},
    {0xbf3535e9cc1e593bULL, 0x3feffd595ee3f0ceULL}, {0xbc9db82f1e8758d6ULL, 0x3fefffffffffffffULL},
    {0xbe00cb1e44548cbfULL, 0x3fefffffffbcd387ULL}, {0xbcd6bf49434eafcaULL, 0x3feffffffffffff5ULL},
    {0xc052e637e7d9be6bULL, 0x391e9e6e09b7ba26ULL}, {0xbcf5a45a50728178ULL, 0x3fefffffffffffd5ULL},
    {0xbd0bc401bed0a088ULL, 0x3fefffffffffff91ULL}, {0xbcf391a8f93a9600ULL, 0x3fefffffffffffd9ULL},
    {0xbef65c042d2c4140ULL, 0x3fefffd34816e4b6ULL}, {0xbf3ccdecf5c23072ULL, 0x3feffc66763a6d96ULL},
    {0xbcfe9647eb7e0bd4ULL, 0x3fefffffffffffc3ULL}, {0xbf577f6c52ec568dULL, 0x3feff44271b7e0bcULL},
    {0xbe3e1d5137fd522fULL, 0x3feffffffc3c55d9ULL}, {0xbf661a62f63af652ULL, 0x3fefe9ed3d770e6fULL},
    {0xc03d5b358236496eULL, 0x3d4911aa5f3e516aULL}, {0xbcc713569aed234dULL, 0x3feffffffffffffaULL},
    {0xbf45174ca6e4f829ULL, 0x3feffaba9c0557eaULL}, {0xbe02d2ebee8f27a1ULL, 0x3fefffffffb4b450ULL},
    {0xbeed7a09cc41de4aULL, 0x3fefffe28603c73cULL}, {0xc04c89c02be44496ULL, 0x3ac93841d6f157e0ULL},
    {0xc067f89380723a1aULL, 0x2ea436a9dd34831eULL}, {0xbf353713311274cdULL, 0x3feffd5939ba66bdULL},
    {0xbf5183430b8e7f56ULL, 0x3feff73f9110766eULL}, {0xbd33d24b663b1799ULL, 0x3feffffffffffd86ULL},
    {0xbeed20704aa57b4aULL, 0x3fefffe2df9cf6cdULL}, {0xbed72b04105adb04ULL, 0x3feffff46a801094ULL},
    {0xbc9ec785e5810e5bULL, 0x3fefffffffffffffULL}, {0xbfb02fcac5b1e86aULL, 0x3fee0a0fd1b1f0d8ULL},
    {0xbe30bddcea199663ULL, 0x3feffffffde84463ULL}, {0xbebecb84d93520a3ULL, 0x3feffffc268fa01fULL},
    {0xbebb60ab911fca91ULL, 0x3feffffc93eabcb5ULL}, {0xc0601c6d0ad7b577ULL, 0x34509aaa742551e7ULL},
    {0xbce98ffccfe93fcfULL, 0x3fefffffffffffe6ULL}, {0xbd8f6fc978a497a6ULL, 0x3fefffffffff8241ULL},
    {0xbd12a53979ba483fULL, 0x3fefffffffffff6bULL}, {0xbf34f1a5ecf5e252ULL, 0x3feffd61e6ac0250ULL},
    {0xbfa12bb8e291e4ccULL, 0x3feef1d2b6fdf863ULL}, {0xbe563ba48bd60baeULL, 0x3feffffff4e22dbcULL},
    {0xbd81eaed34f3846bULL, 0x3fefffffffffb854ULL}, {0xbd817b6db9b908bdULL, 0x3fefffffffffba12ULL},
    {0xbf5a927831d3c619ULL, 0x3feff2b985999fa5ULL}, {0xbfb0a2152690a677ULL, 0x3fedfca99a4db1d7ULL},
    {0xbed4ebd5fcfa0f07ULL, 0x3feffff58a16b735ULL}, {0xbd53e5f97c419c70ULL, 0x3feffffffffff60dULL},
    {0xbd0053e483993c55ULL, 0x3fefffffffffffbfULL}, {0xbf7331bf0cc893faULL, 0x3fefd9b37f74668cULL},
    {0xbfd2871aef30875aULL, 0x3fe7f4dd42e8f2f2ULL}, {0xbe97c5b19c9f9fc5ULL, 0x3fefffff41d27550ULL},
    {0xc046b3cf8d7213d2ULL, 0x3bd68b9f75b6b92bULL}, {0xc001cd9a71c94fe1ULL, 0x3fbba78769d9a810ULL},
    {0xbf38955f65b42271ULL, 0x3feffced79d7a4b2ULL}, {0xbfaa02cbb4c84f0eULL, 0x3fee6a3849bbec41ULL},
    {0xbd0bae122c10aa04ULL, 0x3fefffffffffff91ULL}, {0xbd766c3e4bcaae56ULL, 0x3fefffffffffd328ULL},
    {0xbf53c6d8c8287f06ULL, 0x3feff61e1a924732ULL}, {0xc071d7bc6a71f10bULL, 0x26318fd35c0cdd98ULL},
    {0xbca262ab1325d32cULL, 0x3fefffffffffffffULL}, {0xbfd17d5fe60d5a7fULL, 0x3fe85924c87e3cf6ULL},
    {0xbf8a1f76ca1185f6ULL, 0x3fef982c05bd8729ULL}, {0xbcf53cc7bdece991ULL, 0x3fefffffffffffd6ULL},
    {0xbf2485c738106b09ULL, 0x3feffeb7aa211c9dULL}, {0xc03870c26ef7e26dULL, 0x3dbab860063af8f3ULL},
    {0xc06fc7b45fb4787cULL, 0x29027b92e07c2f38ULL}, {0xbe025699f4404163ULL, 0x3fefffffffb6a598ULL},
    {0x4083b87f3be35cfaULL, 0x78d58f08404ec1aaULL}, {0xc073b3f965beb554ULL, 0x2382495dc0cbe25dULL},
    {0x404540c05aea5dd0ULL, 0x43c403d5a278c47bULL}, {0x3ff6915e1484dc00ULL, 0x4010645082cc7ae8ULL},
    {0x4084ef06506bb7e0ULL, 0x7c558d75ab2c4465ULL}, {0x40857e83b9e14150ULL, 0x7df3c8dd0316d4e9ULL},
    {0x4075765738ca76ecULL, 0x5ee559796b28e697ULL}, {0xc07b17187373fa6fULL, 0x18d983c2921c057dULL},
    {0xc07d8d236ce436fbULL, 0x154d1b48d8bd7b8fULL}, {0x4080172bc2ccb0ccULL, 0x6e5c9c1a1e323294ULL},
    {0xc079382efe7e55fbULL, 0x1b8cf5ce6b51df9cULL}, {0x40829394168ce5c4ULL, 0x75885b0b802a582eULL},
    {0x4067ad5c60b1450cULL, 0x510350e6f105cdf4ULL}, {0x407845f469092bd8ULL, 0x62f3bbe10740710aULL},
    {0x4085169bca5c0ba6ULL, 0x7cc7b920b9f9b6cbULL}, {0x40740581c32f3d68ULL, 0x5cd1dd1c74f11b60ULL},
    {0x4082d7b7b30800b2ULL, 0x764dbc9fbff8e673ULL}, {0x40522789718aa2a8ULL, 0x467b320226ad85c3ULL},
    {0xc07a81ee067e07f8ULL, 0x19b16d73175f2613ULL}, {0x406f7f8e6e5a65c0ULL, 0x56a73ff653c23b01ULL},
    {0xc0644cd6cc6c0910ULL, 0x314a130eaead3e04ULL}, {0xc0709c248bf57dbfULL, 0x27f8196cdeb586d8ULL},
    {0x4083991aea47e07eULL, 0x787b445e8cf2293aULL}, {0x405addc0e6d91068ULL, 0x49a07075a82c2152ULL},
    {0xc0806582be0a0fccULL, 0x10a061b7a4b049f8ULL}, {0xc05525dea8be34f8ULL, 0x384f1fb9b5b47bdaULL},
    {0xc0582a84506b9a80ULL, 0x37374f465d9b6ae2ULL}, {0xc077f40d609c1661ULL, 0x1d60f0cbb7ffe40bULL},
    {0xc0838668107916fdULL, 0x07984d26e320478eULL}, {0xc059aeae022b17f0ULL, 0x36abb846b01fdfc7ULL},
    {0x4084f48acdf76d68ULL, 0x7c657a6e933d7bd5ULL}, {0x407bbc9de855f018ULL, 0x67f30c342389f068ULL},
    {0xc0805477016477e8ULL, 0x10d13e6c075cb1a7ULL}, {0xc053c11a848fbbc0ULL, 0x38d0064ade378091ULL},
    {0x403f56642d25a1e0ULL, 0x42c2832197c46150ULL}, {0xc07b44757fcef59bULL, 0x1897f73c07cbb596ULL},
    {0xc029126555a5c3c0ULL, 0x3ece287daa1268d5ULL}, {0x408158f9da165b02ULL, 0x71fd473650e3783bULL},
    {0xc04c092adc0ab290ULL, 0x3ae13784f9658c73ULL}, {0xc0661850126a371cULL, 0x2fffc4e072e873c0ULL},
    {0xc086b26f5344224cULL, 0x00000000047b854eULL}, {0xc086edd4bc058ceeULL, 0x000000000000af37ULL},
    {0xc086f0b50e2cfcecULL, 0x0000000000007a4dULL}, {0xc086ccfa034af112ULL, 0x00000000002994b5ULL},
    {0xc086639b55e955fcULL, 0x0000014d1fbc23dcULL}, {0xc087112e78d2abfdULL, 0x000000000000021cULL},
    {0xc08727404090bce7ULL, 0x0000000000000022ULL}, {0xc0871d0163a67407ULL, 0x000000000000007bULL},
    {0xc0872c4f5ae36840ULL, 0x0000000000000012ULL}, {0xc086cac2403498f0ULL, 0x000000000036dd55ULL},
    {0xc0872d80b590e719ULL, 0x0000000000000010ULL}, {0xc0868cef89298140ULL, 0x00000001e6aa9535ULL},
    {0xc0862e6b85af0639ULL, 0x0003ebefa257dbecULL}, {0xc087026161c0bc89ULL, 0x0000000000000d6eULL},
    {0xc0872378f4d2d018ULL, 0x0000000000000037ULL}, {0xc08691d2166cae16ULL, 0x00000001084433fbULL},
    {0xc0871df628801813ULL, 0x000000000000006dULL}, {0xc0870f51721c3ab6ULL, 0x00000000000002aaULL},
    {0xc0870d58a4e73ea8ULL, 0x0000000000000369ULL}, {0xc086ac545b3ad321ULL, 0x00000000099d80c2ULL},
    {0xc086bb401c00c881ULL, 0x00000000017d3beeULL}, {0xc08626b05a61c77eULL, 0x000a4ec99962a181ULL},
    {0xc08661bd22a91ebaULL, 0x000001a4bcfd26b6ULL}, {0xc08718c95836a8aaULL, 0x00000000000000d1ULL},
    {0xc0862bba46a07792ULL, 0x00057d9d3fa43407ULL}, {0xc086b46626020964ULL, 0x000000000381b419ULL},
    {0xc0862401da71dd73ULL, 0x000e699fae275778ULL}, {0xc086b0b4361b62c1ULL, 0x000000000590b5a1ULL},
    {0xc08721b0f2bf9dc1ULL, 0x0000000000000045ULL}, {0xc0874723c04606c9ULL, 0x0000000000000001ULL},
    {0xc0873107e9a85296ULL, 0x000000000000000aULL}, {0xc086575c78d1f853ULL, 0x000006037ec2ade8ULL},
    {0xc086eafd33f08680ULL, 0x000000000000f9f3ULL}, {0xc08651d1feb2dd10ULL, 0x00000c055abd6e0bULL},
    {0xc0863b6cdded750eULL, 0x0000c58e96010cc5ULL}, {0xc0866a8e7cc0706aULL, 0x0000008bbd9bc11eULL},
    {0xc0865dfedbbdd4cfULL, 0x0000029fc5bb8c35ULL}, {0xc08633cae5ded9c3ULL, 0x000200eaac7f3884ULL},
    {0xc08674417da0c16dULL, 0x0000002991fa7bdcULL}, {0xc0872f80175b9274ULL, 0x000000000000000cULL},
};

TEST(PortableExp, SameBitsAtFixedArguments) {
    int mismatches = 0;
    // ADD_FAILURE doesn't end the test, so the loop goes on and one run lists the arguments whose
    // bits changed, which helps to see whether a whole range moved or a single value.
    for (const ExpBits& entry : kExpBits) {
        const double x = from_bits(entry.x);
        const double y = smo::portable_exp(x);
        if (to_bits(y) != entry.exp_x) {
            ++mismatches;
            ADD_FAILURE() << "portable_exp(" << bits_of(x) << ") = " << bits_of(y) << ", expected "
                          << bits_of(from_bits(entry.exp_x));
        }
    }
    // Sums up the failures reported above, so the size of the disagreement shows without counting
    // messages.
    EXPECT_EQ(mismatches, 0);
}

// A digest of the bits at 200000 arguments from a fixed sequence (half of
// them in [-746, 0], half in [-746, 710]): FNV-1a over the result patterns.
TEST(PortableExp, SameDigestOfManyArguments) {
    // The digest depends on this seed, on the number of draws and on their order, so a change to
    // any of them calls for a new expected value even when the exponential is unchanged.
    std::uint64_t state = 7;
    // The 64-bit FNV-1a start value. The multiplier in the loop below is the matching FNV prime,
    // and the unsigned product wraps modulo 2^64 as the hash requires.
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 100000; ++i) {
        // Both elements draw from the same state. A braced initializer list is evaluated from left
        // to right, so the first draw surely goes to the first range; as arguments of a function
        // call the two draws could come in either order and the digest would differ between
        // compilers. The second range reaches 710, just past the overflow limit near 709.78, so
        // infinite results can enter the digest too.
        const double xs[2] = {-746.0 * unit(state), -746.0 + 1456.0 * unit(state)};
        for (double x : xs) {
            std::uint64_t pattern = to_bits(smo::portable_exp(x));
            // Bytes are taken from the low end by shifting, not by reading memory, so the digest
            // is the same on little-endian and big-endian machines.
            for (int byte = 0; byte < 8; ++byte) {
                // FNV-1a mixes the byte in first and multiplies afterwards; with the two steps
                // swapped it would be a different hash and the expected digest would not match.
                digest ^= pattern & 0xffU;
                digest *= 0x100000001b3ULL;
                pattern >>= 8;
            }
        }
    }
    // A mismatch says only that some result among the 200000 changed. The test at fixed arguments
    // above is the one that names arguments.
    EXPECT_EQ(digest, 0x4affcae8c0936c7eULL);
}

// Differs from the C library's exponential by rounding only: at most one
// double apart (both err by less than 1 ulp).
TEST(PortableExp, WithinOneDoubleOfTheLibraryExponential) {
    std::uint64_t state = 11;
    std::uint64_t largest = 0;
    for (int i = 0; i < 100000; ++i) {
        // Stopping at -745 keeps the true result above zero, because the last nonzero result lies
        // near -745.13. The range still goes well into the subnormal results, which begin a little
        // below -708.39, where one double is a step of 2^-1074.
        const double x = -745.0 * unit(state);
        largest = std::max(largest, ulps_apart(smo::portable_exp(x), std::exp(x)));
    }
    // A result that errs by less than 1 ulp is one of the two doubles that enclose the true value,
    // so two such results are equal or neighbours. The bound therefore leans on the C library as
    // well: one with a larger error could fail this test with portable_exp unchanged.
    EXPECT_LE(largest, 1U);
}

// ---------------------------------------------------------------------------
// The elements.

// Points as rows of a column-major S x d matrix.
struct Points {
    // Feature f of point r is at r + rows*f, so the values of one feature lie side by side and
    // those of one point are rows apart.
    std::vector<double> values;
    std::int64_t rows;
    std::int32_t features;

    // Takes the points as they are written down, one list per point, and stores them transposed.
    // Points(2, 3, {{1, 2, 3}, {4, 5, 6}}) ends up as 1, 4, 2, 5, 3, 6. The lists must fit the
    // sizes given: at most s of them, with at most d numbers in each. Coordinates that are left
    // out stay 0.0, because the vector starts zeroed.
    Points(std::int64_t s, std::int32_t d,
           std::initializer_list<std::initializer_list<double>> rows_)
        : values(static_cast<std::size_t>(s * d)), rows(s), features(d) {
        std::int64_t r = 0;
        for (const auto& row : rows_) {
            std::int32_t f = 0;
            for (double v : row) {
                values[static_cast<std::size_t>(r + s * f)] = v;
                ++f;
            }
            ++r;
        }
    }
    // Passes the address of the stored values, so the Points object has to stay alive while the
    // matrix is in use; the tests below keep theirs in named variables or in the case table.
    smo::PointMatrix matrix() const { return {values.data(), rows, features}; }
};

// Literal cases, worked by hand, among them the ones that a reordered sum or
// a fused multiply-add would change:
//  - linear on (2^53, 1, 1) and (1, 1, 1): ascending, ((2^53 + 1) + 1) ties
//    to even twice and stays 2^53; summed from the last feature it is 2^53 + 2.
//  - linear on (1, 1 + 2^-30) and (-1, 1 + 2^-30): the rounded square
//    1 + 2^-29 cancels against -1 to 2^-29; fused, 2^-29 + 2^-60.
//  - poly a = 1 + 2^-30, c = -1 on x = (1 + 2^-30), y = (1): a*s rounds to
//    1 + 2^-29, so b = 2^-29; fused, 2^-29 + 2^-60.
//  - rbf on t = (0x1.04155dp+0, 0x1.69fcb29330a3bp+0): s = t0^2 + rounded t1^2
//    = 0x1.840b07e1c8a7cp+1 (fused: ...7bp+1), then exp(-8*s).
TEST(PointKernelElements, LiteralBits) {
    // t0 has only 24 bits after the point, so its square needs at most 48 and is exact. The one
    // rounding that a fused multiply-add could remove is that of t1*t1, which makes the difference
    // between the two sums easy to attribute.
    const double t0 = 0x1.04155dp+0, t1 = 0x1.69fcb29330a3bp+0;
    struct Case {
        const char* name;
        smo::BaseKernel kernel;
        Points points;
        double expected;
    };
    // The plain rows follow directly from the formulas: for rbf the squared distance is 1 + 1 = 2
    // and -0.5*2 = -1; for linear 4 + 10 + 18 = 32; for poly 0.5*32 + 1 = 17 and 17^3 = 4913.
    // These have results that hardly depend on rounding, while the rows named ascending or unfused
    // have inputs chosen so that another order of operations changes the answer.
    const Case cases[] = {
        {"rbf exp(-1)", smo::rbf_kernel(0.5), Points(2, 2, {{0.0, 0.0}, {1.0, 1.0}}),
         0x1.78b56362cef38p-2},
        {"rbf same point", smo::rbf_kernel(3.0), Points(2, 2, {{0.3, 0.7}, {0.3, 0.7}}), 1.0},
        {"linear 1*4+2*5+3*6", smo::linear_kernel(),
         Points(2, 3, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}), 32.0},
        {"poly (0.5*32+1)^3", smo::poly_kernel(0.5, 1.0, 3),
         Points(2, 3, {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}), 4913.0},
        {"linear ascending sum", smo::linear_kernel(),
         Points(2, 3, {{0x1p53, 1.0, 1.0}, {1.0, 1.0, 1.0}}), 0x1p53},
        {"linear unfused product", smo::linear_kernel(),
         Points(2, 2, {{1.0, 1.0 + 0x1p-30}, {-1.0, 1.0 + 0x1p-30}}), 0x1p-29},
        {"poly unfused a*s + c", smo::poly_kernel(1.0 + 0x1p-30, -1.0, 1),
         Points(2, 1, {{1.0 + 0x1p-30}, {1.0}}), 0x1p-29},
        {"rbf unfused square", smo::rbf_kernel(8.0), Points(2, 2, {{t0, t1}, {0.0, 0.0}}),
         smo::portable_exp(-8.0 * 0x1.840b07e1c8a7cp+1)},
    };
    for (const Case& c : cases) {
        const smo::PointMatrix m = c.points.matrix();
        // Swapping the points must not change a bit: products commute exactly, and for rbf the
        // differences only change sign, which their squares lose.
        EXPECT_EQ(bits_of(smo::base_kernel_element(c.kernel, m, 0, 1)), bits_of(c.expected))
            << c.name;
        // Symmetric to the bit.
        EXPECT_EQ(bits_of(smo::base_kernel_element(c.kernel, m, 1, 0)), bits_of(c.expected))
            << c.name << " (points swapped)";
    }
    // Checks the squared distance by itself, before the exponential is applied, so a failure here
    // points to the sum and not to portable_exp.
    const Points rbf_points(2, 2, {{t0, t1}, {0.0, 0.0}});
    EXPECT_EQ(bits_of(smo::point_squared_distance(rbf_points.matrix(), 0, 1)),
              bits_of(0x1.840b07e1c8a7cp+1));
    // Shows that the rbf row above can tell the two sums apart. They differ by one double, 2^-51
    // for a value between 2 and 4. The factor 8 is a power of two, so it adds no rounding and
    // makes the exponents differ by 2^-48, which moves the exponential by at least some 16
    // doubles. Had both sums led to the same bits, that row would prove nothing about fusing.
    EXPECT_NE(bits_of(smo::base_kernel_element(smo::rbf_kernel(8.0), rbf_points.matrix(), 0, 1)),
              bits_of(smo::portable_exp(-8.0 * 0x1.840b07e1c8a7bp+1)));
}

// The power's stated products, degree by degree, on a base whose powers
// depend on the order of the multiplications.
TEST(PointKernelElements, PolyPowerByTheStatedProducts) {
    const double b = 1.1;  // s = 1, a = 1, c = 0.1: b = 1 + 0.1 rounded
    // Each power is the rounded square of the one before, so the rounding errors carry along just
    // as in repeated squaring.
    const double b2 = b * b, b4 = b2 * b2, b8 = b4 * b4;
    // The factors are the powers at the set bits of the degree, multiplied from the lowest bit up.
    // Degree 13 = 1 + 4 + 8 gives (b * b4) * b8 and degree 7 = 1 + 2 + 4 gives (b * b2) * b4.
    // Rounded multiplication isn't associative, so b * (b2 * b4) could end in a different last
    // bit.
    const double expected[] = {
        b,              // 1
        b2,             // 2
        b * b2,         // 3
        b4,             // 4
        b * b4,         // 5
        b2 * b4,        // 6
        (b * b2) * b4,  // 7
        b8,             // 8
        b * b8,         // 9
        b2 * b8,        // 10
        (b * b2) * b8,  // 11
        b4 * b8,        // 12
        (b * b4) * b8,  // 13
    };
    // Both points are the single coordinate 1, so the dot product is exactly 1 and the base comes
    // out as 1 + 0.1, the same double as the literal b.
    const Points points(2, 1, {{1.0}, {1.0}});
    // The loop's upper limit and the table go together: degree n reads entry n - 1, so a higher
    // degree needs its product added above first.
    for (std::int32_t n = 1; n <= 13; ++n) {
        const smo::BaseKernel kernel = smo::poly_kernel(1.0, 0.1, n);
        EXPECT_EQ(bits_of(smo::base_kernel_element(kernel, points.matrix(), 0, 1)),
                  bits_of(expected[n - 1]))
            << "degree " << n;
    }
}

// The rbf element is exp(-g*sum((x-y).^2)) with the sum in ascending order,
// up to the exponentials' rounding: at most one double apart from the C
// library's exponential of the same exponent, on random points.
TEST(PointKernelElements, RbfWithinOneDoubleOfTheLibraryExponential) {
    constexpr std::int64_t kS = 40;
    constexpr std::int32_t kD = 7;
    std::uint64_t state = 3;
    std::vector<double> values(kS * kD);
    for (double& v : values) {
        // Coordinates lie between -2 and 2, so two points differ by at most 4 in a feature and
        // their squared distance over seven features is at most 7*16 = 112.
        v = 4.0 * unit(state) - 2.0;
    }
    const smo::PointMatrix points{values.data(), kS, kD};
    std::uint64_t largest = 0;
    // The widths cover very different exponents. With 0.01 the exponent stays above -1.12 and the
    // results are of ordinary size; with 25 it can go down to -2800, so results can also be
    // subnormal or zero.
    for (double gamma : {0.01, 0.3, 1.7, 25.0}) {
        for (std::int64_t r = 0; r < kS; ++r) {
            // Runs over ordered pairs, so each pair of distinct points is checked both ways round,
            // and r == c gives a sum of 0 and the value 1 on both sides.
            for (std::int64_t c = 0; c < kS; ++c) {
                // The sum is worked out here again instead of calling point_squared_distance, so
                // an element whose features were added in another order could show up as a gap.
                double sum = 0.0;
                for (std::int32_t f = 0; f < kD; ++f) {
                    const double t = values[r + kS * f] - values[c + kS * f];
                    // Relies on two separate roundings, one for the product and one for the sum.
                    // Fused into one step, the sum could differ in its last bit, and a large gamma
                    // magnifies that to a gap of many doubles in the exponential.
                    sum = sum + t * t;
                }
                const double library = std::exp(-gamma * sum);
                const double element =
                    smo::base_kernel_element(smo::rbf_kernel(gamma), points, r, c);
                largest = std::max(largest, ulps_apart(element, library));
            }
        }
    }
    // Both sides see the same exponent, so the bound of the plain exponential test carries over
    // unchanged.
    EXPECT_LE(largest, 1U);
}

// ---------------------------------------------------------------------------
// The tensor.

// S = 5 points of d = 3 features, N = 3 base kernels: every element (r, k, c)
// lies at r + S*k + S*N*c and has the element function's bits; the last
// element written is the tensor's last.
TEST(PointKernelTensor, EachElementWhereTheTensorPathReadsIt) {
    // The number of points differs from the number of kernels, so an index that swaps the two
    // strides lands on another element.
    constexpr std::int64_t kS = 5;
    constexpr std::int32_t kD = 3, kN = 3;
    std::uint64_t state = 5;
    std::vector<double> values(kS * kD);
    for (double& v : values) {
        v = unit(state) - 0.5;
    }
    const smo::PointMatrix points{values.data(), kS, kD};
    // One kernel of each kind, in a fixed order, so slices written in the wrong order would hold
    // visibly different values. The rbf kernel has to stay first, because the diagonal check at
    // the end reads slice 0.
    const smo::BaseKernel kernels[kN] = {smo::rbf_kernel(0.7), smo::linear_kernel(),
                                         smo::poly_kernel(0.3, 1.2, 3)};
    // Arithmetic yields quiet NaNs, so no computed element can have this pattern. It has to be
    // compared by its bits, since a NaN is unequal to itself.
    const double guard = from_bits(0x7ff4000000000badULL);  // a signalling NaN pattern
    // There are 5*3*5 = 75 elements and one guard behind them. The whole buffer starts out as
    // guards, so an element that the builder skips also shows up as a mismatch.
    std::vector<double> tensor(kS * kN * kS + 1, guard);
    smo::build_point_kernel_tensor(points, kernels, kN, tensor.data());
    for (std::int64_t c = 0; c < kS; ++c) {
        for (std::int32_t k = 0; k < kN; ++k) {
            for (std::int64_t r = 0; r < kS; ++r) {
                // The expected value comes from the element function, whose numerics the tests
                // above cover, so this loop is mainly about placement. Element (2, 1, 3), for
                // instance, must be at 2 + 5*1 + 15*3 = 52.
                const double expected = smo::base_kernel_element(kernels[k], points, r, c);
                EXPECT_EQ(bits_of(tensor[r + kS * k + kS * kN * c]), bits_of(expected))
                    << "(r, k, c) = (" << r << ", " << k << ", " << c << ")";
            }
        }
    }
    // The last element, (4, 2, 4), is at 4 + 10 + 60 = 74, so index 75 must still hold the guard;
    // a write one place past the end would have replaced it.
    EXPECT_EQ(bits_of(tensor[kS * kN * kS]), bits_of(guard));
    // Each slice is symmetric to the bit, with ones on the rbf diagonal.
    for (std::int32_t k = 0; k < kN; ++k) {
        // Compares (r, k, c) with (c, k, r) in the stored tensor itself: in slice 0, for example,
        // element (1, 0, 2) at 31 must match (2, 0, 1) at 17.
        for (std::int64_t r = 0; r < kS; ++r) {
            for (std::int64_t c = 0; c < kS; ++c) {
                EXPECT_EQ(bits_of(tensor[r + kS * k + kS * kN * c]),
                          bits_of(tensor[c + kS * k + kS * kN * r]));
            }
        }
    }
    // The diagonal of slice 0 is at every sixteenth element: 0, 16, 32, 48 and 64. The distance of
    // a point to itself is exactly 0, and the exponential of a zero of either sign is exactly 1,
    // so equality to the bit can be asked for.
    for (std::int64_t r = 0; r < kS; ++r) {
        EXPECT_EQ(bits_of(tensor[r + kS * 0 + kS * kN * r]), bits_of(1.0));
    }
}

}  // namespace
