// The card-slot exports against virtual cards in the simulated PIN pad's card reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/virtual_card.h"
#include "core/virtual_clock.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::BytesHex;
using sim::HexBytes;
using sim::SimPad;

namespace {

// Puts scripted or programmed virtual cards into the simulated pad's slots and checks what the
// power, capability and transmit calls give the host. A typical test builds a pad, sets the card,
// opens the session, powers the slot and only then sends commands. Capability and Transmit turn
// each result into a string, hex or "error n", so one comparison covers return code, length and
// bytes. The test keeps a shared pointer to the card where it needs to script it or read its
// command log.
const char kT0Atr[] = "3B6500009C11010103";
// The format byte E9 announces a TD1 byte, here 81, whose low four bits name protocol 1. In the
// T=0 answer above, 65 announces TB1 and TC1 but no TD1, so the protocol defaults to 0.
const char kT1Atr[] = "3BE900008131FE45455041";

// Text form: model E with firmware from before binary card data; binary form: model C.
struct Form {
    const char* name;
    const char* config;
    const char* identification;
    bool binary;
};
const Form kForms[] = {
    {"text form", "1E", "0011211CHIP", false},
    {"binary form", "1CHIP", "0206061CHIPV2", true},
};

// An empty string means the call succeeded with no data; a failure reads "error n", which no hex
// string can equal.
std::string Capability(int16_t slot, int16_t request) {
    uint8_t data[64];
    int16_t length = -1;
    const int16_t r = PP_iSCGetCapabilities(slot, request, &length, data);
    if (r != PP_OK) return "error " + std::to_string(r);
    return BytesHex(std::vector<uint8_t>(data, data + length));
}

std::string Transmit(int16_t slot, const std::string& commandHex) {
    const std::vector<uint8_t> command = HexBytes(commandHex);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    const int16_t r =
        PP_iSCTransmit(slot, static_cast<int16_t>(command.size()), command.data(), &length, answer);
    if (r != PP_OK) return "error " + std::to_string(r);
    return BytesHex(std::vector<uint8_t>(answer, answer + length));
}

TEST(LibraryWithSimPadCards, PresenceFollowsTheCardGoingInAndOut) {
    SimPad pad;
    pad.device().setCard(0, std::make_shared<sim::ScriptedCard>(HexBytes(kT0Atr)), false);
    // Times are on the pad's clock. Opening must take less than 5000 ms for the first "00" to
    // hold; the further 5000 ms then passes the insertion however long opening took.
    pad.device().insertCard(5000, 0);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(Capability(0, 768), "00");
    sim::VirtualAdvance(5000);
    EXPECT_EQ(Capability(0, 768), "02");
    pad.device().removeCard(pad.nowMs() + 10, 0);
    sim::VirtualAdvance(20);
    EXPECT_EQ(Capability(0, 768), "00");
}

TEST(LibraryWithSimPadCards, PowerOnGivesTheAnswerToResetAndTheProtocol) {
    struct Case {
        const char* atr;
        const char* protocol;
    } cases[] = {{kT0Atr, "00"}, {kT1Atr, "01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atr);
        SimPad pad;
        pad.device().setCard(0, std::make_shared<sim::ScriptedCard>(HexBytes(c.atr)));
        ASSERT_EQ(PP_iOpen(), PP_OK);
        ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
        EXPECT_EQ(Capability(0, 770), c.atr);
        EXPECT_EQ(Capability(0, 772), c.protocol);
        // After this call the answer to reset is gone, yet asking for it still succeeds: the
        // expected value is empty, not an error string.
        EXPECT_EQ(PP_iSCPower(0, 2), PP_OK);
        EXPECT_EQ(Capability(0, 770), "");
    }
}

TEST(LibraryWithSimPadCards, AnEmptySlotCannotBePowered) {
    SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_ERR_READER_2);
}

TEST(LibraryWithSimPadCards, CommandsReachTheCardInBothForms) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        SimPad pad;
        pad.deviceConfig(form.config).identification(form.identification);
        auto card = std::make_shared<sim::ScriptedCard>(HexBytes(kT0Atr));
        card->on("00A4040007A000000003101000", "6FD7FBE9448695E4477A5E464DE683")
            .on("00B2010C00", "9000")
            .on("80CA9F3600", "6A88");
        pad.device().setCard(0, card);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        // Confirms that the pad really is in the form the case names; otherwise both rounds could
        // run the same path unnoticed.
        EXPECT_EQ(pad.device().binaryMode(), form.binary);
        ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
        EXPECT_EQ(Transmit(0, "00A4040007A000000003101000"), "6FD7FBE9448695E4477A5E464DE683");
        EXPECT_EQ(Transmit(0, "00B2010C00"), "9000");
        EXPECT_EQ(Transmit(0, "80CA9F3600"), "6A88");
        ASSERT_EQ(card->commands().size(), 3u);
        EXPECT_EQ(BytesHex(card->commands()[1]), "00B2010C00");
    }
}

TEST(LibraryWithSimPadCards, LongBinaryAnswersComeInTwoFrames) {
    SimPad pad;
    auto card = std::make_shared<sim::Iso7816Card>(HexBytes(kT1Atr));
    // The reply is 300 data bytes plus a two-byte status, 302 in all or 604 hex digits, so the
    // status starts at digit 600. Lc C8 is 200, matching the 400 hex digits of command data; if
    // any were lost, the status would not be 9000.
    card->handle(0xCA, [](const sim::Iso7816Card::Command& c) {
        std::vector<uint8_t> data(300);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
        data[10] = 0x03;  // an ETX inside the data
        return sim::Iso7816Card::Response{
            data, static_cast<uint16_t>(c.data.size() == 200 ? sim::SW_OK : sim::SW_WRONG_LENGTH)};
    });
    pad.device().setCard(1, card);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
    std::string command = "80CA0000C8" + std::string(400, 'A');
    const std::string answer = Transmit(1, command);
    ASSERT_EQ(answer.size(), 2 * 302u) << answer;
    EXPECT_EQ(answer.substr(0, 8), "00010203");
    EXPECT_EQ(answer.substr(20, 2), "03");
    EXPECT_EQ(answer.substr(600), "9000");
}

TEST(LibraryWithSimPadCards, AT0CardsProcedureAnswersReachTheHost) {
    SimPad pad;
    auto card = std::make_shared<sim::ScriptedCard>(HexBytes(kT0Atr));
    card->procedure().t0Procedure = true;
    card->on("00B2010C*", "70035A01019000");
    pad.device().setCard(0, card);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
    // The record has five bytes before its status, so Le 00 is answered 6C 05. The transmit call
    // hands that to the caller, who repeats the command with Le 05.
    EXPECT_EQ(Transmit(0, "00B2010C00"), "6C05");
    EXPECT_EQ(Transmit(0, "00B2010C05"), "70035A01019000");
}

}  // namespace
