// Online PIN entry on the wire: master key selection, the entry request, its answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/virtual_clock.h"
#include "link/card_slot_fixture.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/pin_entry.h"

namespace tk_test {
namespace {

using namespace std::string_literals;

// SI is the start byte expected on the master key selection frame; EOT is the single byte that
// ends a selection, or cancels an entry from the pad's side.
const uint8_t SI = 0x0F, EOT = 0x04;
const std::string FS = "\x1C";
// Goes out as hex text, so these eight bytes appear in the request as "0123456789ABCDEF".
const uint8_t kWorkingKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const std::string kBlock = "0011223344556677";

int16_t AbortNow() {
    return 1;
}

// Needs a string of at most 16 characters. A longer one would wrap the unsigned subtraction to a
// huge count and make the string constructor throw.
std::string Pad16(const std::string& s) {
    return s + std::string(16 - s.size(), ' ');
}

class PinEntryTest : public CardSlotFixture {
   protected:
    // A PIN pad that accepts key selections (answer byte 3 `keyAnswer`) and answers the
    // entry request with `entryAnswer` after 2 s.
    void Pad(char keyAnswer = 'F', std::string entryAnswer = "71000400" + kBlock) {
        pad.custom = [this, keyAnswer, entryAnswer](const std::string& m) {
            if (m.compare(0, 2, "08") == 0) {
                // Only the four-character form such as "083C" gets an answer frame. The
                // three-character form gets the EOT alone, and keyAnswer then plays no part.
                if (m.size() == 4) serial.QueueFrame("08"s + keyAnswer);
                serial.QueueByte(EOT);
                return true;
            }
            if (m.compare(0, 4, "Z62.") == 0 && !entryAnswer.empty()) {
                serial.QueueFrame(entryAnswer, 2000);
            }
            // Returning true for other messages too, such as the cancel "72", keeps the built-in
            // pad from reacting to them.
            return true;
        };
    }

    int16_t Entry(const char* message, int16_t t, LinkAbortFn abortFn = nullptr,
                  const char* account = "4000123412341234", uint8_t k = 3) {
        // Values that no good answer gives: length still at -1 afterwards shows that a failed
        // entry left the output untouched.
        length = -1;
        std::memset(block, 0xEE, sizeof block);
        return PinEntry(message, t, abortFn, PIN_KEY_MODE_MASTER, account, k, kWorkingKey, &length,
                        block);
    }

    int16_t length = -1;
    uint8_t block[8] = {};
};

TEST_F(PinEntryTest, SelectionRequestAndAnswerOnTheWire) {
    SlotDevice(0);
    Pad();
    ASSERT_EQ(Entry("VALOR 10,00\rSENHA:", 30), 0);
    // Guards the index below: without a first write, reading element 0 would be undefined.
    ASSERT_GE(serial.Writes().size(), 2u);
    EXPECT_EQ(Show(serial.Writes()[0].bytes), Show(Frame("083C", SI)));
    // The request holds the account, FS, the key as 16 hex digits, "0410N", the first line, FS,
    // the second line and two FS. The carriage return in the message splits the lines, and each is
    // filled with blanks to 16.
    EXPECT_EQ(pad.received,
              (std::vector<std::string>{"083C", "Z62.4000123412341234" + FS +
                                                    "0123456789ABCDEF0410N" + Pad16("VALOR 10,00") +
                                                    FS + Pad16("SENHA:") + FS + FS}));
    EXPECT_EQ(length, 4);
    // Each pair of hex digits in the answer becomes one byte, so "11" turns into 0x11 and the 16
    // digits into 8 bytes.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8),
              (std::vector<uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
}

TEST_F(PinEntryTest, AOneLineMessageIsStillSentAsTwoLines) {
    SlotDevice(0);
    Pad();
    ASSERT_EQ(Entry("SENHA", 30, nullptr, "123", 0), 0);
    EXPECT_EQ(pad.received.back(),
              "Z62.123" + FS + "0123456789ABCDEF0410N" + Pad16("SENHA") + FS + Pad16("") + FS + FS);
    // Empty message and account are accepted: the fields stay in place, blank or empty. Keys 0 and
    // 9, used in this test, are the ends of the accepted range.
    ASSERT_EQ(Entry("", 30, nullptr, "", 9), 0);
    EXPECT_EQ(pad.received.back(),
              "Z62." + FS + "0123456789ABCDEF0410N" + Pad16("") + FS + Pad16("") + FS + FS);
}

TEST_F(PinEntryTest, AFixedSpeedPadSelectsWithoutCAndEndsWithEot) {
    SlotDevice(DEV_MODE_FIXED_SPEED);
    Pad();
    ASSERT_EQ(Entry("SENHA", 30), 0);
    EXPECT_EQ(pad.received.front(), "083");
}

// The third character of the answer decides: 'F' lets the entry go on, 'R' refuses. Since "083C"
// is the only message received, the account and working key never go out.
TEST_F(PinEntryTest, ARefusedMasterKeyEndsBeforeTheRequest) {
    SlotDevice(0);
    Pad('R');
    EXPECT_EQ(Entry("SENHA", 30), LNK_KEY_REFUSED);
    EXPECT_EQ(pad.received, std::vector<std::string>{"083C"});
}

TEST_F(PinEntryTest, SelectionAnswersThatAreNotUsable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int16_t expected;
    };
    // A frame that is not a selection answer is LNK_UNEXPECTED. Silence, or a good answer not
    // followed by EOT, is LNK_NO_ANSWER, even when another frame comes in the EOT's place.
    const std::vector<Case> cases = {
        {"no answer", {}, LNK_NO_ANSWER},
        {"another answer", Frame("09F"), LNK_UNEXPECTED},
        {"short answer", Frame("0"), LNK_UNEXPECTED},
        {"no EOT", Frame("08F"), LNK_NO_ANSWER},
        {"a frame for EOT",
         [] {
             std::vector<uint8_t> b = Frame("08F");
             std::vector<uint8_t> f = Frame("72");
             b.insert(b.end(), f.begin(), f.end());
             return b;
         }(),
         LNK_NO_ANSWER},
    };
    SlotDevice(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pad.custom = [this, c](const std::string&) {
            serial.Queue(c.bytes);
            return true;
        };
        pad.received.clear();
        EXPECT_EQ(PinKeySelect(1), c.expected);
        // Bytes a case leaves unread would otherwise be taken as the answer in the next one.
        serial.ClearInput();
    }
}

TEST_F(PinEntryTest, ArgumentChecks) {
    SlotDevice(0);
    Pad();
    // 20 account digits are one too many; the 19 digits further down pass. The three refusals come
    // before anything is written, not even a key selection.
    EXPECT_EQ(Entry("SENHA", 30, nullptr, "12345678901234567890"), LNK_PARAM);
    EXPECT_EQ(Entry("SENHA", 30, nullptr, "1234", 10), LNK_PARAM);
    EXPECT_EQ(PinEntry("SENHA", 30, nullptr, 2, "1234", 1, kWorkingKey, &length, block),
              LNK_UNSUPPORTED);
    EXPECT_TRUE(serial.Writes().empty());
    ASSERT_EQ(Entry("SENHA", 30, nullptr, "1234567890123456789"), 0);
    DeviceCurrent()->bState = DEV_STATE_SLOT_USE;
    EXPECT_EQ(Entry("SENHA", 30), LNK_NOT_OPEN);
}

TEST_F(PinEntryTest, CancelTimeOutAndAbort) {
    SlotDevice(0);
    Pad('F', "");  // the customer never finishes
    uint64_t start = sim::VirtualElapsedMs();
    EXPECT_EQ(Entry("SENHA", 3), LNK_TIMEOUT);
    // A lower bound, because the selection and the cancel step may add time to the 3 s of waiting.
    EXPECT_GE(sim::VirtualElapsedMs() - start, 3000u);
    EXPECT_EQ(pad.received.back(), "72");

    EXPECT_EQ(Entry("SENHA", 3, AbortNow), LNK_CANCEL);
    EXPECT_EQ(pad.received.back(), "72");

    pad.received.clear();
    Pad('F', "");
    // The init-capture copies the present handler before the assignment replaces it. The wrapper
    // thus queues its EOT and passes the message on to the earlier handler rather than calling
    // itself.
    pad.custom = [this, inner = pad.custom](const std::string& m) {
        if (m.compare(0, 4, "Z62.") == 0) serial.QueueByte(EOT, 5000);
        return inner(m);
    };
    start = sim::VirtualElapsedMs();
    EXPECT_EQ(Entry("SENHA", 0), LNK_CANCEL) << "t 0 waits until the pad ends";
    EXPECT_GE(sim::VirtualElapsedMs() - start, 5000u);
    EXPECT_NE(pad.received.back(), "72") << "a cancel at the pad needs no cancel message";
}

TEST_F(PinEntryTest, TheEntryWaitsFourSlicesASecondUpToItsCap) {
    struct Case {
        int16_t t;
        uint64_t slices;
    };
    // The same cap as the swipe wait: 8190 x 4 = 32760 slices, but 8191 already gives 32767, as
    // does the largest int16_t value.
    const std::vector<Case> cases = {{1, 4}, {8190, 32760}, {8191, 32767}, {32767, 32767}};
    SlotDevice(0);
    Pad('F', "");  // the customer never finishes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // Leaves only this case's writes, so the times found below can't come from an earlier
        // entry.
        serial.ClearWrites();
        ASSERT_EQ(Entry("SENHA", c.t), LNK_TIMEOUT);
        uint64_t requestAt = 0;
        uint64_t cancelAt = 0;
        for (const WireWrite& w : serial.Writes()) {
            const std::string text(w.bytes.begin(), w.bytes.end());
            // Position 0 holds the frame's start byte, so the message code is compared from
            // position 1.
            if (text.compare(1, 4, "Z62.") == 0) requestAt = w.atMs;
            if (w.bytes == Frame("72")) cancelAt = w.atMs;
        }
        ASSERT_NE(cancelAt, 0u);
        // Slices of 250 ms, then the cancel message after its 1 ms swipe poll.
        EXPECT_EQ(cancelAt - requestAt, c.slices * 250 + 1);
    }
}

TEST_F(PinEntryTest, EntryAnswersThatAreNotAPinBlock) {
    // In turn: a wrong code, 15 digits instead of 16, a 'G' that is not hex, and a code with
    // nothing behind it. Each one makes the host cancel with "72" and leaves the length unset.
    const std::vector<std::string> answers = {
        "72000400" + kBlock,
        "71000400" + kBlock.substr(0, 15),
        "7100040000112233445566G7",
        "71",
    };
    SlotDevice(0);
    for (const std::string& a : answers) {
        SCOPED_TRACE(a);
        Pad('F', a);
        EXPECT_EQ(Entry("SENHA", 30), LNK_UNEXPECTED);
        EXPECT_EQ(pad.received.back(), "72");
        EXPECT_EQ(length, -1);
    }
}

TEST_F(PinEntryTest, TheKeyBufferIsEmptiedBeforeTheRequest) {
    DeviceRecord* d = SlotDevice(DEV_MODE_KEY_BUFFER);
    // Three keys counted as held; the entry must bring the count to 0 so that keys pressed earlier
    // are not left over.
    d->lKeyCount = 3;
    Pad();
    ASSERT_EQ(Entry("SENHA", 30), 0);
    EXPECT_EQ(d->lKeyCount, 0);
}

}  // namespace
}  // namespace tk_test
