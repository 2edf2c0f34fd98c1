/*
 * Pins DecToNum's result for a letter between digits: 1, 10, 103.
 */
#include <gtest/gtest.h>

#include "card/convert.h"

TEST(DecToNum, NonDigitsMultiplyByTenAndAddNothing) { EXPECT_EQ(DecToNum("1A3", 3), 103u); }
