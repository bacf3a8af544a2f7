// The group multipliers' rule on small hand-made groups: the mean gradient of
// the free variables, else the midpoint of what the bounded ones allow, else
// its finite end; variables with equal bounds say nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/group_multipliers.hpp"

namespace {

struct Variable {
    double group, lower, alpha, upper, gradient;
};

struct Case {
    const char* what;
    std::vector<Variable> variables;
    double expected;  // the multiplier of group 1; NaN for none
};

TEST(GroupMultipliers, FollowTheRuleForEachKindOfGroup) {
    const Case cases[] = {
        {"free variables: their mean, in index order",
         {{1, 0, 0.5, 1, 0.1}, {1, 0, 0.2, 1, 0.2}, {1, 0, 0.0, 1, 9.0}, {1, 0, 0.7, 1, 0.4}},
         (0.1 + 0.2 + 0.4) / 3.0},
        {"bounded on both sides: the midpoint", {{1, 0, 0, 1, 1.0}, {1, 0, 1, 1, 2.0}}, 1.5},
        {"the largest at the lower and the smallest at the upper bound",
         {{1, 0, 0, 1, 1.0}, {1, 0, 0, 1, 1.25}, {1, 0, 1, 1, 3.0}, {1, 0, 1, 1, 2.0}},
         (1.25 + 2.0) * 0.5},
        {"only at lower bounds: the largest of them", {{1, 0, 0, 1, 1.0}, {1, 0, 0, 1, 4.0}}, 4.0},
        {"only at upper bounds: the smallest of them", {{1, 0, 1, 1, 5.0}, {1, 0, 1, 1, 3.0}}, 3.0},
        {"equal bounds say nothing", {{1, 2, 2, 2, 7.0}, {1, 0, 1, 1, 3.0}}, 3.0},
        {"nothing to say", {{1, 2, 2, 2, 7.0}, {2, 0, 0.5, 1, 1.0}}, NAN},
    };
    for (const Case& c : cases) {
        std::vector<double> group, lower, alpha, upper, gradient;
        for (const Variable& v : c.variables) {
            group.push_back(v.group);
            lower.push_back(v.lower);
            alpha.push_back(v.alpha);
            upper.push_back(v.upper);
            gradient.push_back(v.gradient);
        }
        std::vector<double> multiplier(2, -1.0), scratch(6);
        smo::api::group_multipliers(static_cast<std::int32_t>(group.size()), alpha.data(),
                                    gradient.data(), lower.data(), upper.data(), group.data(), 2,
                                    multiplier.data(), scratch.data());
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(multiplier[0])) << c.what << ": " << multiplier[0];
        } else {
            EXPECT_EQ(multiplier[0], c.expected) << c.what;
        }
    }
}

}  // namespace
