/*
 * Checks how slot settings are cut to size: a configuration text keeps eight characters, and null
 * empties it.
 */
#include <gtest/gtest.h>

#include "slot/slots.h"

TEST(Slots, TheDeviceConfigurationKeepsAtMostEightCharacters) {
    SlotsSetDeviceConfig("2MCHIP");
    EXPECT_STREQ(SlotsDeviceConfig(), "2MCHIP");
    SlotsSetDeviceConfig("123456789ABC");
    EXPECT_STREQ(SlotsDeviceConfig(), "12345678");
    SlotsSetDeviceConfig(nullptr);
    EXPECT_STREQ(SlotsDeviceConfig(), "");
}

// Host slot 256 has a low byte of 0 and so means slot 1, like host slot 0.
TEST(Slots, OnlyTheLowByteOfAHostSlotNumberCounts) {
    EXPECT_EQ(SlotFromHost(0), 1);
    EXPECT_EQ(SlotFromHost(1), 2);
    EXPECT_EQ(SlotFromHost(256), 1);
    EXPECT_EQ(SlotFromHost(2), 3);
    // Numbers outside the known slots are refused with the host's slot error.
    EXPECT_EQ(SlotAttach(3), -31);
    EXPECT_EQ(SlotAttach(0), -31);
}
