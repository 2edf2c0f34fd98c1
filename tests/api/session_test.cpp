#include <gtest/gtest.h>

#include <string>

#include "api/session.h"

TEST(PinPadV2, TheIdentificationDecidesTheSecondGeneration) {
    struct Case {
        const char* identification;
        uint8_t v2;
    } cases[] = {
        {"PPAD01 V2.10", 1}, {"PPAD01 v3", 1},
        {"PPAD01 V9", 1},    {"PPAD01 Vz", 1},   // any character from '2' up
        {"PPAD01 v1.99", 0}, {"PPAD01 V", 0},    // shorter than 9 characters
        {"PPAD01 X2", 0},    {"PPAD01V2.1", 0},  // 'V' at position 6
        {"PPAD01 V\x82", 0},  // bytes 0x80-0xFF are below '2' as signed characters
        {"PPAD01 V\xFF", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PinPadV2FromIdentification(c.identification), c.v2) << c.identification;
    }
    EXPECT_EQ(PinPadV2FromIdentification(nullptr), 0);
}

TEST(Session, StateIsKeptUntilChanged) {
    SessionSetOpen(true);
    EXPECT_TRUE(SessionIsOpen());
    SessionSetOpen(false);
    EXPECT_FALSE(SessionIsOpen());

    SessionSetPinPadV2(1);
    EXPECT_EQ(SessionPinPadV2(), 1);
    SessionSetPinPadV2(0);
    EXPECT_EQ(SessionPinPadV2(), 0);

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
