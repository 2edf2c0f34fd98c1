// Card slots on the wire: attach and reset, power-on answers, capabilities, the text and
// binary command forms with the direction character, two-frame answers, offline PIN
// verification at the PIN pad, and answers that cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/virtual_clock.h"
#include "link/card_slot_fixture.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/smart_card.h"
#include "support/hex.h"

namespace tk_test {
namespace {

using namespace std::string_literals;

const uint8_t EOT = 0x04;
// Separates the two parts of a card answer: the status word from the data in a command answer, and
// the answer bytes from the answer to reset after a power-on.
const std::string FS = "\x1C";

// An abort callback that asks for the abort at its first call; a nonzero result means stop.
int16_t AbortNow() {
    return 1;
}

class SmartCardSlotTest : public CardSlotFixture {
   protected:
    // Attaches slot 1 of a device in the given mode and powers its card on with this answer to
    // reset (also given as the answer bytes).
    void PowerOn(const std::string& atrHex, uint16_t mode = 0) {
        // The ASSERT macros return from this helper and not from the calling test, so after a
        // failure here the test still runs on.
        SlotDevice(mode);
        // The slot is attached once per test, because a second attach answers LNK_ALREADY. Callers
        // may therefore use PowerOn repeatedly to change the card.
        if ((ScAttached() & 0x01) == 0) {
            ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
        }
        // The part before FS is kept as the answer bytes, at most 15 of them, and the protocol is
        // read from the part after it. Using one text for both works as long as the answer to
        // reset is that short.
        Answer("I030", "I030" + atrHex + FS + atrHex);
        ASSERT_EQ(ScPower(SC_SLOT_CARD, 1), 0);
    }

    // The card answers every command with these frames.
    void CardAnswers(const std::vector<std::string>& frames) {
        // The frames are captured by value because the handler runs after this function has
        // returned. Command messages of both forms, I04 and I14, get the frames in order, and any
        // other message goes to the answer table. A later call replaces the handler.
        pad.custom = [this, frames](const std::string& m) {
            if (m.compare(0, 3, "I04") != 0 && m.compare(0, 3, "I14") != 0) {
                return AnswerFromTable(m);
            }
            for (const std::string& f : frames) serial.QueueFrame(f);
            return true;
        };
    }

    int16_t Transmit(const std::vector<uint8_t>& command, std::vector<uint8_t>* answer) {
        // The filler bytes and the length of -1 make an output that was not written visible. The
        // vector is then cut to the reported length, so an empty vector means length 0 or a length
        // that was not set.
        answer->assign(SC_RESPONSE_MAX, 0xEE);
        int16_t length = -1;
        int16_t r = ScTransmit(SC_SLOT_CARD, static_cast<int16_t>(command.size()), command.data(),
                               &length, answer->data());
        answer->resize(static_cast<size_t>(length < 0 ? 0 : length));
        return r;
    }

    // Works like Transmit, with a buffer of 32 bytes: the data is cut to the length that
    // ScCapabilities reports.
    int16_t Capability(uint8_t slot, int16_t request, std::vector<uint8_t>* data) {
        data->assign(32, 0xEE);
        int16_t length = -1;
        int16_t r = ScCapabilities(slot, request, &length, data->data());
        data->resize(static_cast<size_t>(length < 0 ? 0 : length));
        return r;
    }
};

// The high half of the second byte tells which interface bytes follow. In 65 it is 6, which
// announces TB1 and TC1 but no TD1, so the protocol is T=0.
const char kAtrT0[] = "3B6500002000";
// Here the high half of E9 is E, so TB1, TC1 and TD1 follow as 00, 00 and 81. The low half of TD1
// is 1, which selects T=1.
const char kAtrT1[] = "3BE90000813100";

TEST_F(SmartCardSlotTest, TheDirectionCharacterFollowsTheProtocolAndTheFifthByte) {
    struct Case {
        const char* atr;
        std::vector<uint8_t> command;
        char direction;
    };
    // With T=0 the direction is '1' for a command of exactly five bytes whose fifth byte is not
    // zero, as with 1D. The six-byte command also has a nonzero fifth byte but carries data, so it
    // gives '0'. With T=1 both commands give '1', even the one with a fifth byte of 00.
    const std::vector<Case> cases = {
        {kAtrT0, {0x00, 0xB2, 0x01, 0x0C, 0x00}, '0'},
        {kAtrT0, {0x00, 0xB2, 0x01, 0x0C, 0x1D}, '1'},
        {kAtrT0, {0x00, 0xA4, 0x04, 0x00}, '0'},
        {kAtrT0, {0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F}, '0'},
        {kAtrT1, {0x00, 0xB2, 0x01, 0x0C, 0x00}, '1'},
        {kAtrT1, {0x00, 0xA4, 0x04, 0x00}, '1'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.atr) + " " + std::to_string(c.command.size()));
        PowerOn(c.atr);
        CardAnswers({"I0409000" + FS});
        // Drops the messages of the attach and the power-on, so that the list compared below holds
        // the command alone.
        serial.ClearWrites();
        std::vector<uint8_t> answer;
        ASSERT_EQ(Transmit(c.command, &answer), 0);
        const std::string hex = support::HexText(c.command.data(), c.command.size());
        // The text message is I04, the slot '0', the direction character and two hexadecimal
        // digits for each command byte.
        EXPECT_EQ(serial.Messages(),
                  std::vector<std::string>{"I040" + std::string(1, c.direction) + hex});
    }
}

TEST_F(SmartCardSlotTest, TheTextFormSendsHexadecimalAndReadsTheStatusWord) {
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    CardAnswers({"I0409000" + FS});
    std::vector<uint8_t> answer;
    ASSERT_EQ(Transmit({0x00, 0xA4, 0x04, 0x00}, &answer), 0);
    // The card has not been powered on, so no protocol is known and the direction is that of T=0.
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"I040000A40400"});
    EXPECT_EQ(answer, (std::vector<uint8_t>{0x90, 0x00}));

    // On the wire the status word comes before the data, but the caller gets it at the end: the 11
    // data bytes, then 6A 83, 13 bytes in all.
    CardAnswers({"I0406A83" + FS + "6F0A8407A0000000031010"});
    ASSERT_EQ(Transmit({0x00, 0xA4, 0x04, 0x00}, &answer), 0);
    EXPECT_EQ(answer, (std::vector<uint8_t>{0x6F, 0x0A, 0x84, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03,
                                            0x10, 0x10, 0x6A, 0x83}));
}

TEST_F(SmartCardSlotTest, CommandLengthLimitsDependOnTheForm) {
    struct Case {
        uint16_t mode;
        int16_t length;
        int16_t expected;
    };
    // Both forms carry at most 246 characters of command. The binary form sends one per byte and
    // takes 246 bytes; the text form needs two per byte, so it stops at 123. A negative length is
    // refused with the same code as one that is too long.
    const std::vector<Case> cases = {
        {DEV_MODE_BINARY, 200, 0},
        {0, 200, LNK_TOO_LONG},
        {DEV_MODE_BINARY, 246, 0},
        {DEV_MODE_BINARY, 247, LNK_TOO_LONG},
        {0, 123, 0},
        {0, 124, LNK_TOO_LONG},
        {DEV_MODE_BINARY, -1, LNK_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.length));
        SlotDevice(c.mode);
        // The attachment may last from one round to the next, and attaching again would give
        // LNK_ALREADY.
        if (ScAttached() == 0) {
            ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
        }
        CardAnswers({c.mode != 0 ? BinaryAnswer("") : "I0409000" + FS});
        serial.ClearWrites();
        // A length of -1 must not be turned into a size, where it would become a huge number; it
        // gives an empty vector instead.
        std::vector<uint8_t> command(c.length > 0 ? static_cast<size_t>(c.length) : 0, 0x5A);
        uint8_t answer[SC_RESPONSE_MAX];
        int16_t answerLength = -1;
        EXPECT_EQ(ScTransmit(SC_SLOT_CARD, c.length, command.data(), &answerLength, answer),
                  c.expected);
        if (c.expected != 0) {
            // The length is checked before anything is sent, and the answer length is set to 0
            // instead of being left at -1.
            EXPECT_TRUE(serial.Writes().empty());
            EXPECT_EQ(answerLength, 0);
        } else if (c.mode != 0) {
            // 'I' '1' '4' slot direction count and the bytes as they are.
            ASSERT_EQ(serial.Messages().size(), 1u);
            // The count is one raw byte, so 200 travels as C8. The s suffix makes a std::string,
            // to which the byte is appended as a character.
            EXPECT_EQ(serial.Messages()[0], "I1400"s + static_cast<char>(c.length) +
                                                std::string(command.begin(), command.end()));
        }
    }
}

TEST_F(SmartCardSlotTest, ATwoFrameBinaryAnswerIsReassembled) {
    SlotDevice(DEV_MODE_BINARY);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    // Data holding ETX and FS bytes: the count decides where each frame ends.
    std::string first(245, '\x03');
    std::string second(245, '\x1C');
    // The marks at the first and the last place of the data reveal a lost or shifted byte, which
    // the equal filler bytes could hide.
    first[0] = 'A';
    second[244] = 'Z';
    // The status character '2' announces a second frame. The status word 61 00 of the first frame
    // is dropped, so the result is 245 + 245 data bytes and the final 90 00, 492 bytes in all.
    CardAnswers({BinaryAnswer(first, "\x61\x00"s, '2'), BinaryAnswer(second, "\x90\x00"s)});
    std::vector<uint8_t> answer;
    ASSERT_EQ(Transmit({0x00, 0xB0, 0x00, 0x00, 0x00}, &answer), 0);
    ASSERT_EQ(answer.size(), 492u);
    EXPECT_EQ(std::string(answer.begin(), answer.begin() + 245), first);
    EXPECT_EQ(std::string(answer.begin() + 245, answer.begin() + 490), second);
    EXPECT_EQ(answer[490], 0x90);
    EXPECT_EQ(answer[491], 0x00);
}

TEST_F(SmartCardSlotTest, APowerOnAnswerWithSixteenAnswerBytesIsRefused) {
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    // Thirty hexadecimal digits make 15 bytes, the longest answer that is accepted.
    const std::string fifteen = "000102030405060708090A0B0C0D0E";
    Answer("I030", "I030" + fifteen + FS + kAtrT1);
    // Action 0 sends the same I030 message as action 1 and stores the answer in the same way.
    ASSERT_EQ(ScPower(SC_SLOT_CARD, 0), 0);
    std::vector<uint8_t> data;
    ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_ANSWER, &data), 0);
    EXPECT_EQ(data.size(), 15u);
    EXPECT_EQ(data[14], 0x0E);

    // One byte more makes 16. The refusal must also remove the 15 bytes stored by the power-on
    // before, and the protocol reads 0 although the answer to reset after FS is one for T=1.
    Answer("I030", "I030" + fifteen + "0F" + FS + kAtrT1);
    EXPECT_EQ(ScPower(SC_SLOT_CARD, 1), LNK_SC_BAD_ANSWER);
    ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_ANSWER, &data), 0);
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_PROTOCOL, &data), 0);
    EXPECT_EQ(data, std::vector<uint8_t>{0});
}

TEST_F(SmartCardSlotTest, TheProtocolIsReadFromTheAnswerToReset) {
    struct Case {
        const char* atr;
        uint8_t t;
    };
    // In 3F901101 the 9 announces TA1 and TD1, which are 11 and 01, so the protocol is 1. In 3B80,
    // 3BE900 and 3B8F the announced TD1 is missing, and the protocol stays 0. Text that is not
    // hexadecimal, as in 3B8G01, also gives 0.
    const std::vector<Case> cases = {
        {"3B6500002000", 0}, {"3BE90000813100", 1}, {"3F901101", 1}, {"3B80", 0}, {"3B00", 0},
        {"3BE900", 0},       {"3C800001", 0},       {"", 0},         {"3B8F", 0}, {"3B8G01", 0},
    };
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    ASSERT_EQ(ScAttach(SC_SLOT_SAM, "1E"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atr);
        // The answer bytes are a valid 01 in every case, so that just the answer to reset varies.
        // An unusable answer to reset does not make the power-on fail.
        Answer("I030", "I03001"s + FS + c.atr);
        ASSERT_EQ(ScPower(SC_SLOT_CARD, 1), 0);
        std::vector<uint8_t> data;
        ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_PROTOCOL, &data), 0);
        EXPECT_EQ(data, std::vector<uint8_t>{c.t});
        ASSERT_EQ(Capability(SC_SLOT_SAM, SC_CAP_PROTOCOL, &data), 0);
        EXPECT_EQ(data, std::vector<uint8_t>{0}) << "the module slot always reports 0";
    }
}

TEST_F(SmartCardSlotTest, PowerOffSendsNothingAndForgetsTheAnswer) {
    // A T=1 card is used because its protocol differs from the cleared value 0, so the forgetting
    // can be seen.
    PowerOn(kAtrT1);
    serial.ClearWrites();
    // Action 2 is the power-off. It is settled within the library and leaves the line quiet.
    ASSERT_EQ(ScPower(SC_SLOT_CARD, 2), 0);
    EXPECT_TRUE(serial.Writes().empty());
    std::vector<uint8_t> data;
    ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_ANSWER, &data), 0);
    EXPECT_TRUE(data.empty());
    ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_PROTOCOL, &data), 0);
    EXPECT_EQ(data, std::vector<uint8_t>{0});

    // The card is powered on again so that there is something stored for the refused actions to
    // clear.
    PowerOn(kAtrT1);
    EXPECT_EQ(ScPower(SC_SLOT_CARD, 3), LNK_PARAM);
    EXPECT_EQ(ScPower(SC_SLOT_CARD, -1), LNK_PARAM);
    ASSERT_EQ(Capability(SC_SLOT_CARD, SC_CAP_ANSWER, &data), 0);
    EXPECT_TRUE(data.empty()) << "the store is cleared before the action is checked";
}

TEST_F(SmartCardSlotTest, PowerOnStatusCharactersGiveTheirCodes) {
    struct Case {
        std::string answer;
        int16_t expected;
    };
    // The character after I03 is the status: '2' and '3' have codes of their own, and another or a
    // missing character gives LNK_SC_STATUS. After '0' the answer bytes must be whole hexadecimal
    // pairs closed by FS. No bytes at all before and after FS is still a success.
    const std::vector<Case> cases = {
        {"I032", LNK_SC_STATUS2},
        {"I033", LNK_SC_STATUS3},
        {"I03X", LNK_SC_STATUS},
        {"I03", LNK_SC_STATUS},
        {"I0300102", LNK_SC_BAD_ANSWER},               // no FS
        {"I030010" + FS + "3B00", LNK_SC_BAD_ANSWER},  // half a pair
        {"I0300G" + FS + "3B00", LNK_SC_BAD_ANSWER},   // not hexadecimal
        {"I030" + FS, 0},
    };
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Answer("I030", c.answer);
        EXPECT_EQ(ScPower(SC_SLOT_CARD, 1), c.expected);
    }
    // With its table entry gone the command gets no answer frame, which must not be confused with
    // a bad answer.
    answers.erase("I030");  // no answer at all
    EXPECT_EQ(ScPower(SC_SLOT_CARD, 1), LNK_SC_NO_ANSWER);
}

TEST_F(SmartCardSlotTest, CapabilityRequests) {
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_SAM, "1E"), 0);
    std::vector<uint8_t> data;
    // The presence request is I05 and the slot digit, '1' for the module slot. A status of '0' is
    // reported as 0 and '1' as 2; '7' or a missing status is a bad answer.
    Answer("I051", "I050");
    ASSERT_EQ(Capability(SC_SLOT_SAM, SC_CAP_PRESENCE, &data), 0);
    EXPECT_EQ(data, std::vector<uint8_t>{0});
    Answer("I051", "I051");
    ASSERT_EQ(Capability(SC_SLOT_SAM, SC_CAP_PRESENCE, &data), 0);
    EXPECT_EQ(data, std::vector<uint8_t>{2});
    Answer("I051", "I057");
    EXPECT_EQ(Capability(SC_SLOT_SAM, SC_CAP_PRESENCE, &data), LNK_SC_BAD_ANSWER);
    // A failed request reports length 0, so no value of the request before it is left for the
    // caller.
    EXPECT_TRUE(data.empty());
    Answer("I051", "I05");
    EXPECT_EQ(Capability(SC_SLOT_SAM, SC_CAP_PRESENCE, &data), LNK_SC_BAD_ANSWER);

    // Three outcomes are kept apart: a known request that is not supported, a known request that
    // answers 0, and an unknown number, which is a parameter error.
    EXPECT_EQ(Capability(SC_SLOT_SAM, SC_CAP_UNSUPPORTED, &data), LNK_UNSUPPORTED);
    ASSERT_EQ(Capability(SC_SLOT_SAM, SC_CAP_ZERO, &data), 0);
    EXPECT_EQ(data, std::vector<uint8_t>{0});
    EXPECT_EQ(Capability(SC_SLOT_SAM, 0x0305, &data), LNK_PARAM);
    EXPECT_TRUE(data.empty());
}

TEST_F(SmartCardSlotTest, ASlotThatIsNotAttachedIsNotOpen) {
    SlotDevice(0);
    std::vector<uint8_t> data;
    uint8_t sw[2] = {};
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    // The attachment is checked before a message is built, so none of these calls may write to the
    // line.
    EXPECT_EQ(ScPower(SC_SLOT_CARD, 1), LNK_NOT_OPEN);
    EXPECT_EQ(Capability(SC_SLOT_CARD, SC_CAP_PROTOCOL, &data), LNK_NOT_OPEN);
    EXPECT_EQ(Transmit({0x00, 0xA4, 0x04, 0x00}, &data), LNK_NOT_OPEN);
    EXPECT_EQ(ScVerifyPin(SC_SLOT_CARD, "", 10, header, 2, nullptr, sw), LNK_NOT_OPEN);
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(SmartCardSlotTest, AttachOpensTheCardSlotUseAndTheLastDetachClosesIt) {
    SlotDevice(0);
    // Slot numbers other than the card and module slots are refused before the card-slot use is
    // opened.
    EXPECT_EQ(ScAttach(3, "1E"), LNK_PARAM);
    EXPECT_EQ(ScAttach(0, "1E"), LNK_PARAM);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    EXPECT_TRUE(DeviceSlotUseIsOpen());
    EXPECT_EQ(ScAttach(SC_SLOT_CARD, "1E"), LNK_ALREADY);
    ASSERT_EQ(ScAttach(SC_SLOT_SAM, "1E"), 0);
    EXPECT_TRUE(serial.Writes().empty()) << "model 'E' needs no chip interface reset";
    ASSERT_EQ(ScDetach(SC_SLOT_CARD), 0);
    // The card-slot use is shared by both slots, so it has to survive the first detach and end
    // with the second.
    EXPECT_TRUE(DeviceSlotUseIsOpen());
    ASSERT_EQ(ScDetach(SC_SLOT_SAM), 0);
    EXPECT_FALSE(DeviceSlotUseIsOpen());
    EXPECT_EQ(ScAttached(), 0);
    // In session the card-slot use ends by switching the magnetic reader back on.
    EXPECT_EQ(serial.Messages(), std::vector<std::string>{"Q40"});
    EXPECT_EQ(ScDetach(SC_SLOT_SAM), 0) << "detaching a free slot does nothing";
}

TEST_F(SmartCardSlotTest, ModelMResetsTheChipInterfaceOncePerCardSlotUse) {
    SlotDevice(0, "1M");
    // The handler answers the module's power-on itself. The reset I00 must get no answer frame,
    // because a frame in reply makes the attach fail.
    pad.custom = [this](const std::string& m) {
        if (m == "I031") serial.QueueFrame("I030" + FS + kAtrT0);
        return m == "I031" || AnswerFromTable(m);
    };
    ASSERT_EQ(ScAttach(SC_SLOT_SAM, "1M"), 0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1M"), 0);
    ASSERT_EQ(ScPower(SC_SLOT_SAM, 1), 0);
    // Two attaches and one power-on lead to two messages: the first attach sends I00 and the
    // second adds nothing.
    EXPECT_EQ(pad.received, (std::vector<std::string>{"I00", "I031"}));
}

TEST_F(SmartCardSlotTest, AResetAnsweredWithAFrameFailsTheAttach) {
    SlotDevice(0, "22");
    Answer("I00", "I000");
    // A failed reset must be rolled back completely: the slot is not marked as attached and the
    // card-slot use is closed again.
    EXPECT_EQ(ScAttach(SC_SLOT_CARD, "22"), LNK_SC_NO_ANSWER);
    EXPECT_EQ(ScAttached(), 0);
    EXPECT_FALSE(DeviceSlotUseIsOpen());
}

TEST_F(SmartCardSlotTest, UnusableCommandAnswersGiveDefinedCodes) {
    struct Case {
        const char* name;
        uint16_t mode;
        std::vector<std::string> frames;
        int16_t expected;
    };
    // A text answer is I04, status, four digits of status word, FS and data in pairs. A binary
    // count covers at least the status word and FS, so 0 and 2 are too small. A second '2' status
    // is refused because an answer has at most two frames. The literal with the NUL is split
    // because the \x escape would otherwise take in the digits 34.
    const std::vector<Case> cases = {
        {"text too short", 0, {"I04"}, LNK_SC_BAD_ANSWER},
        {"text status", 0, {"I0419000" + FS}, LNK_SC_STATUS},
        {"text without FS", 0, {"I0409000"}, LNK_SC_BAD_ANSWER},
        {"text FS misplaced", 0, {"I0409000X"}, LNK_SC_BAD_ANSWER},
        {"text odd digits", 0, {"I0409000" + FS + "ABC"}, LNK_SC_BAD_ANSWER},
        {"text not hexadecimal", 0, {"I0409000" + FS + "GG"}, LNK_SC_BAD_ANSWER},
        {"text bad status word", 0, {"I04090G0" + FS}, LNK_SC_BAD_ANSWER},
        {"text NUL inside",
         0,
         {"I0409000" + FS +
          "12\x00"s
          "34"},
         LNK_SC_BAD_ANSWER},
        {"no answer", 0, {}, LNK_SC_NO_ANSWER},
        {"binary status", DEV_MODE_BINARY, {"I1419000" + FS}, LNK_SC_STATUS},
        {"binary count 0", DEV_MODE_BINARY, {"I140\x00"s}, LNK_SC_BAD_ANSWER},
        {"binary count 2", DEV_MODE_BINARY, {"I140\x02\x90\x00"s}, LNK_SC_BAD_ANSWER},
        {"binary FS misplaced", DEV_MODE_BINARY, {"I140\x03\x90\x00X"s}, LNK_SC_BAD_ANSWER},
        {"binary three frames",
         DEV_MODE_BINARY,
         {BinaryAnswer("A", "\x61\x00"s, '2'), BinaryAnswer("B", "\x61\x00"s, '2')},
         LNK_SC_BAD_ANSWER},
        {"binary second frame missing",
         DEV_MODE_BINARY,
         {BinaryAnswer("A", "\x61\x00"s, '2')},
         LNK_SC_NO_ANSWER},
        {"binary second frame status",
         DEV_MODE_BINARY,
         {BinaryAnswer("A", "\x61\x00"s, '2'), "I1419000" + FS},
         LNK_SC_STATUS},
        {"binary frame beyond the buffer",
         DEV_MODE_BINARY,
         {BinaryAnswer(std::string(252, 'x'))},
         LNK_SC_NO_ANSWER},
        {"binary short", DEV_MODE_BINARY, {"I1"}, LNK_SC_BAD_ANSWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotDevice(c.mode);
        if (ScAttached() == 0) {
            ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
        }
        CardAnswers(c.frames);
        std::vector<uint8_t> answer;
        EXPECT_EQ(Transmit({0x00, 0xB2, 0x01, 0x0C, 0x00}, &answer), c.expected);
        // Each failure gives length 0, even when a first frame had already delivered data.
        EXPECT_TRUE(answer.empty());
        // Frames that the failed call did not read would otherwise be taken as the answer of the
        // next case.
        serial.ClearInput();
    }
}

TEST_F(SmartCardSlotTest, OfflinePinVerificationAtThePinPad) {
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    struct Case {
        int16_t t;
        int16_t format;
        const char* prompt;
        std::string message;
    };
    // The message is I07, slot '0', the four header bytes in hexadecimal, the low byte of the
    // format (0x10E becomes 0E), the time-out and the prompt. Time-outs of 0, 1000 and -5 become
    // 999, while 30 is sent as 030. The prompt ends at the first unprintable character, here CR or
    // C3, and after 16 characters at the latest.
    const std::vector<Case> cases = {
        {0, 2, "DIGITE A SENHA\r", "I07000200080020999DIGITE A SENHA"},
        {1000, 2, "", "I07000200080020999"},
        {30, 0x10E, "0123456789ABCDEFGH", "I070002000800E00300123456789ABCDEF"},
        {-5, 1,
         "A\xC3"
         "B",
         "I07000200080010999A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        pad.received.clear();
        Answer(c.message, "I0706983");
        uint8_t sw[2] = {};
        // The call succeeds although the card refused the PIN with 69 83: the result tells whether
        // an answer came, and the caller must look at the status word.
        ASSERT_EQ(ScVerifyPin(SC_SLOT_CARD, c.prompt, c.t, header, c.format, nullptr, sw), 0);
        EXPECT_EQ(pad.received, std::vector<std::string>{c.message});
        EXPECT_EQ(sw[0], 0x69);
        EXPECT_EQ(sw[1], 0x83);
    }
}

TEST_F(SmartCardSlotTest, PinVerificationStatusCharactersGiveTheirCodes) {
    struct Case {
        std::string answer;
        int16_t expected;
        bool cancel;
    };
    // The last field tells whether the cancel message 72 must follow. That is so for the status
    // 'x' and for an answer without a status, which both count as aborted; the other answers end
    // the verification on their own.
    const std::vector<Case> cases = {
        {"I0709000", 0, false},
        {"I07T", LNK_TIMEOUT, false},
        {"I072", LNK_SC_STATUS2, false},
        {"I07F", LNK_SC_STATUS, false},
        {"I07a", LNK_PARAM, false},
        {"I07x", LNK_SC_ABORTED, true},
        {"I07", LNK_SC_ABORTED, true},
        {"I07090", LNK_SC_BAD_ANSWER, false},
        {"I0709G00", LNK_SC_BAD_ANSWER, false},
    };
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_SAM, "1E"), 0);
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        pad.received.clear();
        // The answer is given to I071 alone, the verification at the module slot. Other messages,
        // such as the cancel, go to the table.
        pad.custom = [this, c](const std::string& m) {
            if (m.compare(0, 4, "I071") != 0) return AnswerFromTable(m);
            serial.QueueFrame(c.answer, 3000);
            return true;
        };
        uint8_t sw[2] = {0xEE, 0xEE};
        EXPECT_EQ(ScVerifyPin(SC_SLOT_SAM, "SENHA", 60, header, 2, nullptr, sw), c.expected);
        EXPECT_EQ(pad.received.size(), c.cancel ? 2u : 1u);
        if (c.cancel) {
            EXPECT_EQ(pad.received.back(), "72");
        }
        if (c.expected == 0) {
            EXPECT_EQ(sw[0], 0x90);
        }
    }
}

TEST_F(SmartCardSlotTest, PinVerificationWaitsTwentySlicesASecond) {
    struct Case {
        int16_t t;
        uint64_t slices;
    };
    // One second of time-out counts as 20 slices of 250 ms, so t = 1 waits 5000 ms. The values 0,
    // -5 and 1000 are replaced by 999, which gives 999 x 20 = 19980 slices.
    const std::vector<Case> cases = {{1, 20}, {999, 19980}, {0, 19980}, {-5, 19980}, {1000, 19980}};
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        serial.ClearWrites();
        uint8_t sw[2] = {};
        ASSERT_EQ(ScVerifyPin(SC_SLOT_CARD, "", c.t, header, 2, nullptr, sw), LNK_TIMEOUT);
        const std::vector<WireWrite>& w = serial.Writes();
        ASSERT_GE(w.size(), 2u);
        // The first byte of a write is the start byte of the frame, so the message itself begins
        // at index 1.
        EXPECT_EQ(w.front().bytes[1], 'I');
        EXPECT_EQ(w.back().bytes, Frame("72"));
        // Slices of 250 ms, then the card cancel after its 1 ms swipe poll.
        EXPECT_EQ(w.back().atMs - w.front().atMs, c.slices * 250 + 1);
    }
}

TEST_F(SmartCardSlotTest, AnAbortedOrUnansweredPinVerificationCancelsAtTheCard) {
    SlotDevice(0);
    ASSERT_EQ(ScAttach(SC_SLOT_CARD, "1E"), 0);
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    uint8_t sw[2] = {};
    // The callback stops the wait although the time-out of 5 has not run out, and the card must
    // still be told to cancel.
    EXPECT_EQ(ScVerifyPin(SC_SLOT_CARD, "", 5, header, 2, AbortNow, sw), LNK_SC_ABORTED);
    EXPECT_EQ(pad.received.back(), "72");

    // Nothing arrives: t x 20 slices of 250 ms, then the card cancel and a time-out.
    pad.received.clear();
    const uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(ScVerifyPin(SC_SLOT_CARD, "", 1, header, 2, nullptr, sw), LNK_TIMEOUT);
    EXPECT_GE(sim::VirtualElapsedMs() - start, 5000u);
    EXPECT_EQ(pad.received.back(), "72");

    // EOT instead of an answer: no answer from the card reader.
    pad.received.clear();
    // The handler puts a bare EOT on the line in place of an answer frame and claims the message,
    // so the answer table is not asked.
    pad.custom = [this](const std::string& m) {
        if (m.compare(0, 3, "I07") == 0) serial.QueueByte(EOT);
        return m.compare(0, 3, "I07") == 0 || AnswerFromTable(m);
    };
    EXPECT_EQ(ScVerifyPin(SC_SLOT_CARD, "", 5, header, 2, nullptr, sw), LNK_SC_NO_ANSWER);
    EXPECT_EQ(pad.received.back(), "72");
}

}  // namespace
}  // namespace tk_test
