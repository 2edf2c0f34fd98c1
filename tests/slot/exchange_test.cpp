// The exchange on a slot channel: the T=0 procedure bytes followed once, the status word
// returned raw, here on the security module's channel through an installed fake card.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "slot/exchange.h"
#include "slot/slot_card.h"
#include "support/hex.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;

// The fake card is made of free functions, so its log of commands and its queue of answers have to
// be globals. They outlive a test and must be reset before each use.
std::vector<Bytes> g_sent;
std::vector<Bytes> g_answers;

// Plays the next queued answer. An empty queue acts as a failing slot, and every failure leaves
// the length at 0.
int16_t Transmit(int16_t n, const uint8_t* command, int16_t answerSize, int16_t* length,
                 uint8_t* answer) {
    *length = 0;
    // Logged before anything can fail, so that a case with no answers can still check that its
    // command went out.
    g_sent.emplace_back(command, command + n);
    if (g_answers.empty()) return PP_ERR_COMM;
    const Bytes a = g_answers.front();
    g_answers.erase(g_answers.begin());
    // The size is checked before the copy, since the caller's buffer may be smaller than the
    // scripted answer.
    if (static_cast<int16_t>(a.size()) > answerSize) return PP_ERR_INTERNAL;
    if (!a.empty()) std::memcpy(answer, a.data(), a.size());
    *length = static_cast<int16_t>(a.size());
    return PP_OK;
}

int16_t Capabilities(int16_t, int16_t* length, uint8_t* data) {
    data[0] = 0;
    *length = 1;
    return PP_OK;
}

class SlotExchangeTest : public ::testing::Test {
   protected:
    // Clears what an earlier test left in the globals, then puts the fake card in the module slot.
    // Tests that count on an empty log rely on this.
    SlotExchangeTest() {
        g_sent.clear();
        g_answers.clear();
        const SlotCard card = {Transmit, Capabilities};
        SlotCardInstall(PP_SLOT_SAM, &card);
    }
    ~SlotExchangeTest() override { SlotCardInstall(PP_SLOT_SAM, nullptr); }
};

// In the longest case 6C 02 makes the command go out again with its last byte changed from 00 to
// 02, then 61 02 leads to a GET RESPONSE for 2 bytes. The final 63 C2 is a warning from the card,
// yet the result is PP_OK: the result tells only whether the exchange worked, and the caller must
// look at sw.
TEST_F(SlotExchangeTest, ProcedureBytesAreFollowedOnceAndTheStatusWordComesBackRaw) {
    struct Case {
        const char* name;
        std::vector<Bytes> answers;
        std::vector<Bytes> sent;
        int16_t result;
        uint16_t sw;
        Bytes data;
    } cases[] = {
        {"a status word of the module's own is not mapped",
         {Hex("6A 82")},
         {Hex("80 CA 00 01 00")},
         PP_OK,
         0x6A82,
         {}},
        {"61 xx fetches the answer with GET RESPONSE",
         {Hex("61 03"), Hex("01 02 03 90 00")},
         {Hex("80 CA 00 01 00"), Hex("00 C0 00 00 03")},
         PP_OK,
         0x9000,
         Hex("01 02 03")},
        {"6C xx sends the command again with Le xx, then 61 xx is followed",
         {Hex("6C 02"), Hex("61 02"), Hex("AA BB 63 C2")},
         {Hex("80 CA 00 01 00"), Hex("80 CA 00 01 02"), Hex("00 C0 00 00 02")},
         PP_OK,
         0x63C2,
         Hex("AA BB")},
        {"an answer shorter than a status word",
         {Hex("90")},
         {Hex("80 CA 00 01 00")},
         PP_ERR_READER_ANSWER,
         0,
         {}},
        {"a slot failure is passed on", {}, {Hex("80 CA 00 01 00")}, PP_ERR_COMM, 0, {}},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        g_answers = c.answers;
        const Bytes command = Hex("80 CA 00 01 00");
        uint8_t answer[64];
        // Length and status word start at 7, a value no case expects, so an output left unwritten
        // is noticed. The failing cases require both to be set to 0.
        int16_t length = 7;
        uint16_t sw = 7;
        EXPECT_EQ(SlotExchange(PP_SLOT_SAM, static_cast<int16_t>(command.size()), command.data(),
                               sizeof answer, &length, answer, &sw),
                  c.result)
            << c.name;
        EXPECT_EQ(g_sent, c.sent) << c.name;
        EXPECT_EQ(sw, c.sw) << c.name;
        // On failure the range is empty, because the answer buffer has no initial value and must
        // not be read. On success the length covers the data without the status word.
        EXPECT_EQ(Bytes(answer, answer + (c.result == PP_OK ? length : 0)), c.data) << c.name;
        if (c.result != PP_OK) {
            EXPECT_EQ(length, 0) << c.name;
        }
    }
}

// Refused are a length of 0, a length one above the limit and an answer buffer of 1 byte, which
// cannot hold the two-byte status word. The empty log at the end proves that each check comes
// before the slot is used.
TEST_F(SlotExchangeTest, ACommandThatIsEmptyOrTooLongIsRefusedUnsent) {
    // One byte larger than the limit, so that the length claimed in the second call is really
    // there.
    uint8_t command[SLOT_COMMAND_SIZE + 1] = {};
    uint8_t answer[8];
    int16_t length = 0;
    uint16_t sw = 0;
    EXPECT_EQ(SlotExchange(PP_SLOT_SAM, 0, command, sizeof answer, &length, answer, &sw),
              PP_ERR_INTERNAL);
    EXPECT_EQ(SlotExchange(PP_SLOT_SAM, SLOT_COMMAND_SIZE + 1, command, sizeof answer, &length,
                           answer, &sw),
              PP_ERR_INTERNAL);
    EXPECT_EQ(SlotExchange(PP_SLOT_SAM, 5, command, 1, &length, answer, &sw), PP_ERR_INTERNAL);
    EXPECT_TRUE(g_sent.empty());
}

// Whether the last byte is Le follows from the command's length: 5 bytes in all, or 5 + Lc + 1.
// With Lc 02 the second command has 8 bytes and ends in Le. The SELECT with Lc 07 has 12 bytes and
// the VERIFY with Lc 08 has 13, so both end in data, and replacing that byte with 1C would send a
// different name or PIN block.
TEST_F(SlotExchangeTest, ASixCAnswerIsFollowedOnlyWhereTheCommandsLastByteIsLe) {
    struct Case {
        const char* name;
        Bytes command;
        std::vector<Bytes> sent;
        uint16_t sw;
    } cases[] = {
        {"no data field: the last byte is Le",
         Hex("00 B2 01 0C 00"),
         {Hex("00 B2 01 0C 00"), Hex("00 B2 01 0C 1C")},
         0x9000},
        {"data followed by Le",
         Hex("00 A4 04 00 02 A0 01 00"),
         {Hex("00 A4 04 00 02 A0 01 00"), Hex("00 A4 04 00 02 A0 01 1C")},
         0x9000},
        {"a T=0 SELECT without Le: the last byte is the name's, 6C is the card's status",
         Hex("00 A4 04 00 07 A0 00 00 00 04 10 10"),
         {Hex("00 A4 04 00 07 A0 00 00 00 04 10 10")},
         0x6C1C},
        {"a VERIFY: the last byte is the PIN block's",
         Hex("00 20 00 80 08 24 12 34 FF FF FF FF FF"),
         {Hex("00 20 00 80 08 24 12 34 FF FF FF FF FF")},
         0x6C1C},
        {"a header alone", Hex("00 70 00 00"), {Hex("00 70 00 00")}, 0x6C1C},
    };
    for (const Case& c : cases) {
        g_sent.clear();
        // Both answers are queued for every case. Where 6C 1C is not followed, 90 00 stays in the
        // queue and the next round overwrites it.
        g_answers = {Hex("6C 1C"), Hex("90 00")};
        uint8_t answer[64];
        int16_t length = 7;
        uint16_t sw = 7;
        EXPECT_EQ(SlotExchange(PP_SLOT_SAM, static_cast<int16_t>(c.command.size()),
                               c.command.data(), sizeof answer, &length, answer, &sw),
                  PP_OK)
            << c.name;
        EXPECT_EQ(g_sent, c.sent) << c.name;
        EXPECT_EQ(sw, c.sw) << c.name;
        // Both scripted answers are bare status words, so no data may be reported whichever one
        // ends the exchange.
        EXPECT_EQ(length, 0) << c.name;
    }
}

}  // namespace
