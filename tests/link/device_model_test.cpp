/*
 * Checks two decisions made about a pad without opening a line: whether its identification text
 * marks the second generation, and which capability bits its model letter gives. Both tests run
 * down a table of inputs. The second writes each letter into the current record and reads the
 * result back through wCaps and through DeviceHasCap, so the stored bits and the query must agree.
 */
#include <gtest/gtest.h>

#include "link/device.h"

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

TEST(DeviceModel, TheModelLetterGivesItsCapabilities) {
    struct Case {
        char model;
        uint16_t caps;
    } cases[] = {
        {'C', DEV_CAP_KEY_POLL},
        {'c', DEV_CAP_KEY_POLL},
        {'2', DEV_CAP_CHIP_RESET},
        {'M', DEV_CAP_CHIP_RESET},
        {'m', 0},
        {'E', 0},
        {'e', 0},
        {'\0', 0},
    };
    // One record serves all the letters, so each must replace the bits of the one before: 'm'
    // right after 'M' has to give 0.
    DeviceResetForTests();
    for (const Case& c : cases) {
        DeviceSetModel(DeviceCurrent(), c.model);
        EXPECT_EQ(DeviceCurrent()->cModel, c.model);
        EXPECT_EQ(DeviceCurrent()->wCaps, c.caps) << c.model;
        EXPECT_EQ(DeviceHasCap(DEV_CAP_KEY_POLL), (c.caps & DEV_CAP_KEY_POLL) != 0) << c.model;
        EXPECT_EQ(DeviceHasCap(DEV_CAP_CHIP_RESET), (c.caps & DEV_CAP_CHIP_RESET) != 0) << c.model;
    }
}
