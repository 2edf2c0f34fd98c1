// The trace of card exchanges with the longest answers, in binary card-data mode against the
// simulated PIN pad: a two-frame answer is written whole on its "Rsp" line, masked as a
// customer card's answer (a PAN in the second frame included), and the module slot's answer
// as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/trace.h"
#include "core/virtual_card.h"
#include "support/hex.h"
#include "testing/sim_pad.h"
#include "tornikel.h"
#include "support/read_file.h"

namespace {

// The bytes as the exchange trace dumps them: " XX" each.
std::string Dump(const std::vector<uint8_t>& bytes) {
    return support::SpacedHex(bytes);
}

class LongExchangeTrace : public testing::Test {
   protected:
    LongExchangeTrace() { pad.identification("0206061CHIPV2"); }
    ~LongExchangeTrace() override { TraceSetFileName(""); }

    // Opens, traces into trace.log and powers the customer card (and the module).
    void Start(bool module = false) {
        ASSERT_EQ(PP_iOpen(), PP_OK);
        TraceSetFileName((pad.dir() + "/trace.log").c_str());
        ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
        if (module) {
            ASSERT_EQ(PP_iSCPower(PP_SLOT_SAM, PP_POWER_ON), PP_OK);
        }
    }

    std::string Trace() const { return support::ReadFile(pad.dir() + "/trace.log"); }

    // Sends the command to the slot and expects the whole answer back.
    void Exchange(int16_t slot, const std::vector<uint8_t>& command,
                  const std::vector<uint8_t>& expected) {
        uint8_t answer[PP_SC_ANSWER_SIZE];
        int16_t length = 0;
        ASSERT_EQ(PP_iSCTransmit(slot, static_cast<int16_t>(command.size()), command.data(),
                                 &length, answer),
                  PP_OK);
        EXPECT_EQ(std::vector<uint8_t>(answer, answer + length), expected);
    }

    sim::SimPad pad;
};

TEST_F(LongExchangeTrace, ATwoFrameAnswerIsTracedWholeAndMasked) {
    // A record of 300 bytes: 70 82 01 28, 250 bytes in DF01, a PAN in the second frame, then
    // 29 bytes in 9F4E. Sent without Le, so that the card answers it whole.
    std::vector<uint8_t> record = {0x70, 0x82, 0x01, 0x28, 0xDF, 0x01, 0x81, 0xFA};
    for (int i = 0; i < 250; ++i) record.push_back(static_cast<uint8_t>(i));
    const std::vector<uint8_t> pan = {0x5A, 0x08, 0x54, 0x13, 0x33, 0x00, 0x89, 0x60, 0x10, 0x75};
    record.insert(record.end(), pan.begin(), pan.end());
    const std::vector<uint8_t> other = {0x9F, 0x4E, 0x1D};
    record.insert(record.end(), other.begin(), other.end());
    record.resize(4 + 0x128, 0x41);
    std::vector<uint8_t> answer = record;
    answer.push_back(0x90);
    answer.push_back(0x00);
    std::vector<uint8_t> masked = answer;
    const std::vector<uint8_t> maskedPan = {0x54, 0x13, 0x33, 0xFF, 0xFF, 0xFF, 0x10, 0x75};
    std::copy(maskedPan.begin(), maskedPan.end(), masked.begin() + 8 + 250 + 2);

    auto card = std::make_shared<sim::ScriptedCard>();
    card->on("00B2010C", sim::BytesHex(answer));
    pad.device().setCard(0, card);
    Start();
    Exchange(PP_SLOT_CARD, {0x00, 0xB2, 0x01, 0x0C}, answer);
    EXPECT_EQ(Trace(), "\n\nEXCHANGE (0)\nCmd >> 00 B2 01 0C\nRsp >>" + Dump(masked));
}

TEST_F(LongExchangeTrace, ALongAnswerThatIsNotTlvCodedKeepsOnlyItsStatusWord) {
    std::vector<uint8_t> body(400);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> answer = body;
    answer.push_back(0x90);
    answer.push_back(0x00);
    std::vector<uint8_t> masked(body.size(), 0xFF);
    masked.push_back(0x90);
    masked.push_back(0x00);

    auto card = std::make_shared<sim::ScriptedCard>();
    card->on("00B00000", sim::BytesHex(answer));
    auto module = std::make_shared<sim::ScriptedCard>();
    module->on("00B00000", sim::BytesHex(answer));
    pad.device().setCard(0, card);
    pad.device().setCard(1, module);
    Start(true);
    Exchange(PP_SLOT_CARD, {0x00, 0xB0, 0x00, 0x00}, answer);
    Exchange(PP_SLOT_SAM, {0x00, 0xB0, 0x00, 0x00}, answer);
    EXPECT_EQ(Trace(), "\n\nEXCHANGE (0)\nCmd >> 00 B0 00 00\nRsp >>" + Dump(masked) +
                           "\n\nEXCHANGE (1)\nCmd >> 00 B0 00 00\nRsp >>" + Dump(answer));
}

}  // namespace
