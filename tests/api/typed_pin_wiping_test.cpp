// A PIN typed for an offline VERIFY that the library builds itself (a PIN pad without
// bPinPadV2): whatever the card reader answers, the PIN is never written to the trace in any
// coding, and the link buffers that carried it are wiped when PP_iSCVerifyPIN returns.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/card_reader_pad.h"
#include "link/device.h"
#include "link/export_fixture.h"
#include "link/frame.h"
#include "link/smart_card.h"
#include "support/read_file.h"

namespace tk_test {
namespace {

const std::string FS = "\x1C";
const char kFirstGenerationId[] = "0011201E";  // no bPinPadV2, text card-data mode

class TypedPinWipingTest : public ExportFixture {
   protected:
    TypedPinWipingTest() { ScResetForTests(); }

    void OpenTraced() {
        pad.identification = kFirstGenerationId;
        config.Write("[PinPad]\r\nConfig=1E\r\n[Debug]\r\nFileName=" + config.Dir() +
                     "/trace.log\r\n");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        ASSERT_EQ(DevicePinPadV2(), 0);
    }

    std::string Trace() const { return support::ReadFile(config.Dir() + "/trace.log"); }

    CardReaderPad reader{serial, pad};
};

// Ways of writing the PIN 7395 that a dump could hold: the digits as text, as ASCII bytes
// in hexadecimal, packed two to a byte, and inside a format 2 PIN block.
const std::vector<std::string> kPinCodings = {"7395", "37 33 39 35", "73 95", "24 73 95",
                                              "7 3 9 5"};

struct ReaderCase {
    const char* name;
    std::string cardAnswer;  // the card reader's answer to the VERIFY
    int16_t format;
    int16_t expected;
};

TEST_F(TypedPinWipingTest, ThePinLeavesNoTraceAndTheBuffersAreWipedWhateverTheReaderAnswers) {
    const std::vector<ReaderCase> cases = {
        {"the card accepts", "I0409000" + FS, 2, PP_OK},
        {"the card refuses", "I04063C2" + FS, 2, PP_OK},
        {"packed digits of format 14", "I0409000" + FS, 0x0E, PP_OK},
        {"reader status F", "I04F", 2, PP_ERR_READER_ANSWER},
        {"answer too short", "I04", 2, PP_ERR_READER_ANSWER},
        {"answer not hexadecimal", "I0409000" + FS + "7G", 2, PP_ERR_READER_ANSWER},
        {"no answer", "", 2, PP_ERR_COMM},
    };
    OpenTraced();
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        pad.typed = "7395";
        reader.commands.clear();
        reader.cardAnswer = c.cardAnswer;
        if (c.cardAnswer.empty()) {
            reader.cardAnswer = "I0409000" + FS;
            pad.custom = [this](const std::string& m) {
                if (m.compare(0, 3, "I04") == 0) {
                    reader.commands.push_back(m);
                    return true;  // acknowledged, never answered
                }
                return reader.OnMessage(m);
            };
        } else {
            pad.custom = [this](const std::string& m) { return reader.OnMessage(m); };
        }
        uint8_t sw[2] = {0xEE, 0xEE};
        EXPECT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 30, header, c.format, nullptr, sw),
                  c.expected);
        ASSERT_EQ(reader.commands.size(), 1u) << "the VERIFY reached the card reader";
        for (int i = 0; i < LINK_FRAME_SIZE; ++i) ASSERT_EQ(LinkAnswer()[i], 0);
        for (int i = 0; i < LINK_SMART_CARD_SIZE; ++i) ASSERT_EQ(ScMessage()[i], 0);
        const std::string trace = Trace();
        for (const std::string& coding : kPinCodings) {
            EXPECT_EQ(trace.find(coding), std::string::npos) << coding << " in\n" << trace;
        }
    }
    // Only the successful exchanges are traced, each with the command's first five bytes.
    const std::string oneExchange = "\n\nEXCHANGE (0)\nCmd >> 00 20 00 80 08\nRsp >> ";
    size_t count = 0;
    for (size_t at = Trace().find(oneExchange); at != std::string::npos;
         at = Trace().find(oneExchange, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 3u);
}

TEST_F(TypedPinWipingTest, AnEntryEndedAtThePinPadLeavesTheBuffersWipedAndSendsNoVerify) {
    OpenTraced();
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    pad.typed = "?";  // the PIN pad's own time-out
    uint8_t sw[2] = {0xEE, 0xEE};
    EXPECT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 30, header, 2, nullptr, sw), PP_ERR_CANCELLED);
    EXPECT_TRUE(reader.commands.empty());
    EXPECT_EQ(sw[0], 0xEE) << "no status word without a card answer";
    for (int i = 0; i < LINK_FRAME_SIZE; ++i) ASSERT_EQ(LinkAnswer()[i], 0);
    for (int i = 0; i < LINK_SMART_CARD_SIZE; ++i) ASSERT_EQ(ScMessage()[i], 0);
    EXPECT_EQ(Trace().find("EXCHANGE"), std::string::npos);
}

TEST_F(TypedPinWipingTest, ABadSlotIsRefusedBeforeThePinIsAskedFor) {
    OpenTraced();
    pad.received.clear();
    pad.typed = "7395";
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    for (int16_t slot : {int16_t(2), int16_t(9), int16_t(-1)}) {
        SCOPED_TRACE(slot);
        uint8_t sw[2] = {0xEE, 0xEE};
        EXPECT_EQ(PP_iSCVerifyPIN(slot, "SENHA", 30, header, 2, nullptr, sw), PP_ERR_SLOT);
        EXPECT_TRUE(pad.received.empty()) << "no prompt, no text entry";
    }
}

}  // namespace
}  // namespace tk_test
