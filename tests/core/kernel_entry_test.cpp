/*
 * Checks one entry: weight 2 times the tensor's first element, 1, gives 2.0.
 */
#include "kernel_entry.hpp"

#include <gtest/gtest.h>

TEST(KernelEntry, Smoke) {
    const double tensor[4] = {1, 2, 3, 4};
    const double s[1] = {1}, l[1] = {1}, c[1] = {1}, w[1] = {2};
    EXPECT_EQ(smo::kernel_entry(tensor, {s, l, c}, w, {1, 1, 1}, 0, 0), 2.0);
}
