// The card data handed from the EMV data store to the card request: track 2 equivalent data,
// PAN, cardholder name, track 1 discretionary data and the expiry check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "emv/card_data_output.h"
#include "support/card_outputs.h"
#include "support/emv_terminal.h"
#include "tornikel.h"

namespace {

using emvtest::CardObject;

// The D nibble ends the PAN, and the last F nibble is padding. The 34 nibbles therefore become the
// 33 characters of kTrack2Text: 16 PAN digits, '=', expiry 0512 and the remaining 12 digits.
const char kTrack2[] = "54 13 33 00 89 60 10 75 D0 51 22 01 12 34 56 78 9F";  // 17 bytes
const char kTrack2Text[] = "5413330089601075=0512201123456789";

// One row holds the card objects, the switches of the call and the expected outputs. An expected
// PAN of "oldpan" means the buffer must keep its earlier content, as when the PAN is not wanted or
// is too long. An empty one means it must be cleared, as when a wanted PAN has no source on the
// card.
struct Case {
    const char* name;
    std::vector<CardObject> card;
    bool pan;
    bool expiry;
    // Written as YYYYMMDD; null leaves the request without a date, and then an expired card
    // passes.
    const char* date;
    bool verifyExp;
    int16_t code;
    const char* track2;
    const char* panOut;
    const char* name_;
    const char* track1Data;
};

// clang-format off
const std::vector<Case> kCases = {
    // name, card objects, PAN wanted, expiry check, date, VerifyExp, code,
    // then the outputs: track 2, PAN, name, track 1 data
    {"track 2 only, PAN from it", {{0x57, kTrack2}}, true, false, nullptr, true, 0,
     kTrack2Text, "5413330089601075", "", ""},
    {"11-byte track 2 with padding", {{0x57, "54 13 33 00 89 60 10 75 D0 51 2F"}},
     true, false, nullptr, true, 0, "5413330089601075=0512", "5413330089601075", "", ""},
    {"PAN from 5A with its padding", {{0x57, kTrack2}, {0x5A, "47 61 73 90 01 01 01 9F"}},
     true, false, nullptr, true, 0, kTrack2Text, "476173900101019", "", ""},
    {"PAN not wanted", {{0x57, kTrack2}, {0x5A, "47 61"}}, false, false, nullptr, true, 0,
     kTrack2Text, "oldpan", "", ""},
    {"PAN of 11 bytes", {{0x57, kTrack2}, {0x5A, "11 22 33 44 55 66 77 88 99 00 11"}},
     true, false, nullptr, true, PP_ERR_CARD_DATA, kTrack2Text, "oldpan", "", ""},
    {"PAN of 10 bytes: 19 digits kept", {{0x5A, "12 34 56 78 90 12 34 56 78 90"}},
     true, false, nullptr, true, 0, "", "1234567890123456789", "", ""},
    {"name and track 1 data", {{0x5F20, "53 49 4C 56 41 2F 4A"}, {0x9F1F, "31 32 33"}},
     true, false, nullptr, true, 0, "", "", "SILVA/J", "123"},
    {"name of 40 bytes: 30 kept",
     {{0x5F20, "41 41 41 41 41 41 41 41 41 41 42 42 42 42 42 42 42 42 42 42 "
               "43 43 43 43 43 43 43 43 43 43 44 44 44 44 44 44 44 44 44 44"}},
     false, false, nullptr, true, 0, "", "oldpan", "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC", ""},
    {"expired month refused", {{0x57, kTrack2}}, true, true, "20060101", true,
     PP_ERR_CARD_EXPIRED, kTrack2Text, "5413330089601075", "", ""},
    {"last day of the expiry month accepted", {{0x57, kTrack2}}, true, true, "20051231",
     true, 0, kTrack2Text, "5413330089601075", "", ""},
    {"expired but the check not asked", {{0x57, kTrack2}}, true, false, "20060101", true, 0,
     kTrack2Text, "5413330089601075", "", ""},
    {"expired but VerifyExp off", {{0x57, kTrack2}}, true, true, "20060101", false, 0,
     kTrack2Text, "5413330089601075", "", ""},
    {"expired but no date", {{0x57, kTrack2}}, true, true, nullptr, true, 0, kTrack2Text,
     "5413330089601075", "", ""},
    {"fewer than four digits after the separator: no expiry", {{0x57, "54 13 D0 5F"}},
     true, true, "20500101", true, 0, "5413=05", "5413", "", ""},
};
// clang-format on

TEST(CardDataOutputTest, StoreObjectsReachTheCardRequest) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        emvtest::SetUpTerminal(nullptr, c.card);
        // Set after SetUpTerminal, so the row's value holds whatever the setup wrote there.
        g_terminalSettings.bVerifyExp = c.verifyExp ? 1 : 0;
        support::CardOutputs out;
        CardRequest request = out.Request(30);
        request.pszDate = c.date;
        // Expiry 0512 covers all of December 2005: date 20051231 gives 0, while 20060101 gives
        // PP_ERR_CARD_EXPIRED.
        EXPECT_EQ(CardDataOutput(&request, c.pan, c.expiry), c.code);
        // The outputs are compared for failing rows too, because an expired card must still
        // deliver its track 2 and PAN, and an over-long PAN its track 2.
        EXPECT_EQ(std::string(out.track2), c.track2);
        EXPECT_EQ(std::string(out.pan), c.panOut);
        EXPECT_EQ(std::string(out.name), c.name_);
        EXPECT_EQ(std::string(out.track1Data), c.track1Data);
        // CardHolderName must agree with the request's output, including the cut of a 40-byte name
        // to 30 characters.
        EXPECT_EQ(std::string(CardHolderName()), c.name_);
    }
}

// Each output pointer is optional. The card has an 11-byte PAN, which gives PP_ERR_CARD_DATA when
// a PAN buffer is present, so a result of 0 shows that the missing buffer skips that step.
TEST(CardDataOutputTest, NullOutputsAreLeftAlone) {
    emvtest::SetUpTerminal(
        nullptr,
        {{0x57, kTrack2}, {0x5A, "11 22 33 44 55 66 77 88 99 00 11"}, {0x5F20, "4A 4F 41 4F"}});
    // Zero initialisation makes every pointer null, the date included, so the expiry check asked
    // for below has nothing to compare with.
    CardRequest request = {};
    request.wSize = sizeof request;
    // Without a PAN buffer the over-long PAN is not looked at.
    EXPECT_EQ(CardDataOutput(&request, true, true), 0);
    // The name 4A 4F 41 4F is kept for CardHolderName even though the request has no name buffer.
    EXPECT_STREQ(CardHolderName(), "JOAO");
}

}  // namespace
