#include <gtest/gtest.h>

#include <string>

#include "api/session.h"

TEST(Session, StateIsKeptUntilChanged) {
    SessionSetOpen(true);
    EXPECT_TRUE(SessionIsOpen());
    SessionSetOpen(false);
    EXPECT_FALSE(SessionIsOpen());

    SessionSetAttachedSlots(0x03);
    EXPECT_EQ(SessionAttachedSlots(), 0x03);
    SessionSetAttachedSlots(0);
    EXPECT_EQ(SessionAttachedSlots(), 0);
}

TEST(Session, TheDeviceConfigurationKeepsAtMostEightCharacters) {
    SessionSetDeviceConfig("2MCHIP");
    EXPECT_STREQ(SessionDeviceConfig(), "2MCHIP");
    SessionSetDeviceConfig("123456789ABC");
    EXPECT_STREQ(SessionDeviceConfig(), "12345678");
    SessionSetDeviceConfig(nullptr);
    EXPECT_STREQ(SessionDeviceConfig(), "");
}
