// The card-slot exports in an open session given null pointers where they need a buffer or a
// header: each refuses with -2 (an output length it was given becomes 0), and nothing reaches
// the card.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/card_reader_pad.h"
#include "link/export_fixture.h"
#include "link/smart_card.h"

namespace tk_test {
namespace {

class CardSlotNullArgumentsTest : public ExportFixture {
   protected:
    CardSlotNullArgumentsTest() { ScResetForTests(); }
    CardReaderPad reader{serial, pad};
};

const uint8_t kCommand[4] = {0x00, 0xA4, 0x04, 0x00};
const uint8_t kHeader[4] = {0x00, 0x20, 0x00, 0x80};
uint8_t g_answer[PP_SC_ANSWER_SIZE];
uint8_t g_sw[2];

struct NullCase {
    const char* name;
    std::function<int16_t(int16_t* length)> call;
    bool lengthGiven;  // the call gets `length` as its output length
};

int16_t TransmitWithoutCommand(int16_t* n) {
    return PP_iSCTransmit(PP_SLOT_CARD, 4, nullptr, n, g_answer);
}
int16_t TransmitWithoutLength(int16_t*) {
    return PP_iSCTransmit(PP_SLOT_CARD, 4, kCommand, nullptr, g_answer);
}
int16_t TransmitWithoutAnswer(int16_t* n) {
    return PP_iSCTransmit(PP_SLOT_CARD, 4, kCommand, n, nullptr);
}
int16_t CapabilityWithoutLength(int16_t*) {
    return PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, nullptr, g_answer);
}
int16_t CapabilityWithoutBuffer(int16_t* n) {
    return PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, n, nullptr);
}
int16_t VerifyWithoutHeader(int16_t*) {
    return PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 5, nullptr, 2, nullptr, g_sw);
}
int16_t VerifyWithoutStatusWord(int16_t*) {
    return PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 5, kHeader, 2, nullptr, nullptr);
}

TEST_F(CardSlotNullArgumentsTest, MissingBuffersAndHeadersGiveParamAndReachNoCard) {
    const std::vector<NullCase> cases = {
        {"transmit without a command", TransmitWithoutCommand, true},
        {"transmit without an answer length", TransmitWithoutLength, false},
        {"transmit without an answer buffer", TransmitWithoutAnswer, true},
        {"capabilities without a length", CapabilityWithoutLength, false},
        {"capabilities without a buffer", CapabilityWithoutBuffer, true},
        {"verification without a header", VerifyWithoutHeader, false},
        {"verification without a status word output", VerifyWithoutStatusWord, false},
    };
    for (const char* id : {"0011201E", "0011201V2", "0206061CHIPV2"}) {
        SCOPED_TRACE(id);
        pad.identification = id;
        Open("1E");
        for (const NullCase& c : cases) {
            SCOPED_TRACE(c.name);
            reader.commands.clear();
            pad.received.clear();
            int16_t length = 7;
            EXPECT_EQ(c.call(&length), PP_ERR_PARAM);
            EXPECT_EQ(length, c.lengthGiven ? 0 : 7);
            EXPECT_TRUE(reader.commands.empty());
            for (const std::string& m : pad.received) {
                EXPECT_NE(m.compare(0, 3, "I07"), 0) << "no verification at the pad";
                EXPECT_NE(m.compare(0, 2, "Z5"), 0) << "no PIN asked for";
            }
        }
        ASSERT_EQ(PP_iClose(), PP_OK);
    }
}

}  // namespace
}  // namespace tk_test
