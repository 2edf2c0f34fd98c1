/*
 * Checks that the open flag reads back whatever was last set.
 */
#include <gtest/gtest.h>

#include "api/session.h"

TEST(Session, TheOpenFlagIsKeptUntilChanged) {
    SessionSetOpen(true);
    EXPECT_TRUE(SessionIsOpen());
    SessionSetOpen(false);
    EXPECT_FALSE(SessionIsOpen());
}
