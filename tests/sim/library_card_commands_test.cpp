// The EMV card command layer on its default path, PP_iSCTransmit and the protocol request, to
// a card in the simulated PIN pad's slot 0: on a T=0 card with the procedure answers 61 xx
// and 6C xx the layer fetches and repeats as the card asks; on a T=1 card SELECT, GET
// PROCESSING OPTIONS and GENERATE AC end with Le 00. The card's log shows every APDU.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/virtual_card.h"
#include "emv/card_commands.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::BytesHex;
using sim::HexBytes;
using sim::SimPad;

namespace {

const char kAid[] = "A0000000041010";
const char kFci[] = "6F0F8407A0000000041010A504500241419000";
const char kRecord[] = "700A5A0854133300896010759000";
const char kGpo[] = "770E82021800940808010100100102019000";
// CID, ATC, application cryptogram, issuer application data and a name in template 77.
const char kGenAc[] =
    "7722"
    "9F270180"
    "9F36020021"
    "9F26080102030405060708"
    "9F100706010A03A00000"
    "5F200141"
    "9000";

struct PadForm {
    const char* name;
    const char* identification;
};
const PadForm kForms[] = {{"text form", "0011211CHIP"}, {"binary form", "0206061CHIPV2"}};

void PrintTo(const PadForm& f, std::ostream* os) {
    *os << f.name;
}

std::vector<std::string> Sent(const sim::BasicCard& card) {
    std::vector<std::string> out;
    for (const sim::Apdu& a : card.commands()) out.push_back(BytesHex(a));
    return out;
}

class CardCommandsThroughTheSlot : public testing::TestWithParam<PadForm> {
   protected:
    // Powers a card with this ATR in slot 0 of a pad of this form.
    void Insert(std::shared_ptr<sim::ScriptedCard> card) {
        pad.identification(GetParam().identification);
        pad.device().setCard(0, card);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
    }

    SimPad pad;
    uint8_t out[256] = {};
    int16_t length = -1;
};

TEST_P(CardCommandsThroughTheSlot, AT0CardsProcedureAnswersAreFollowed) {
    auto card = std::make_shared<sim::ScriptedCard>();  // T=0
    card->procedure().t0Procedure = true;
    card->on(std::string("00A4040007") + kAid, kFci)
        .on("00B2010C*", kRecord)
        .on("80A80000028300", kGpo);
    Insert(card);
    const std::vector<uint8_t> aid = HexBytes(kAid);

    ASSERT_EQ(CardSelect(0x00, aid.data(), 7, sizeof out, true, &length, out), 0);
    EXPECT_EQ(BytesHex({out, out + length}), "8407A0000000041010A50450024141");
    ASSERT_EQ(CardReadRecord(1, 1, sizeof out, true, &length, out), 0);
    EXPECT_EQ(BytesHex({out, out + length}), "5A085413330089601075");
    const uint8_t pdol[1] = {0};
    ASSERT_EQ(CardGetProcessingOptions(0, pdol, sizeof out, &length, out), 0);
    EXPECT_EQ(BytesHex({out, out + length}), "18000801010010010201");

    // SELECT and GET PROCESSING OPTIONS without Le, each fetched after 61 xx; READ RECORD
    // with Le 00, answered 6C 0C and sent again with Le 0C.
    EXPECT_EQ(Sent(*card), (std::vector<std::string>{std::string("00A4040007") + kAid, "00C0000011",
                                                     "00B2010C00", "00B2010C0C", "80A80000028300",
                                                     "00C0000010"}));
}

TEST_P(CardCommandsThroughTheSlot, OnAT1CardCommandsWithDataEndWithLe00) {
    auto card = std::make_shared<sim::ScriptedCard>(HexBytes("3BE90000813180664A434F503231"));
    card->on(std::string("00A4040007") + kAid + "00", kFci)
        .on("00B2010C00", kRecord)
        .on("80A800000283"
            "0000",
            kGpo)
        .on("80AE8000*", kGenAc)
        .on("80CA9F3600", "9F360200219000");
    Insert(card);
    uint8_t t[16];
    int16_t tLength = 0;
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, &tLength, t), PP_OK);
    ASSERT_EQ(t[0], 1);
    const std::vector<uint8_t> aid = HexBytes(kAid);
    const std::vector<uint8_t> cdol = HexBytes("0000000010000986");

    ASSERT_EQ(CardSelect(0x00, aid.data(), 7, sizeof out, true, &length, out), 0);
    ASSERT_EQ(CardReadRecord(1, 1, sizeof out, true, &length, out), 0);
    const uint8_t pdol[1] = {0};
    ASSERT_EQ(CardGetProcessingOptions(0, pdol, sizeof out, &length, out), 0);
    ASSERT_EQ(CardGenerateAc(0x80, 8, cdol.data(), sizeof out, &length, out), 0);
    EXPECT_EQ(BytesHex({out, out + length}),
              "8000210102030405060708"
              "06010A03A00000");
    ASSERT_EQ(CardGetData(0x9F36, sizeof out, &length, out), 0);
    EXPECT_EQ(BytesHex({out, out + length}), "0021");

    EXPECT_EQ(Sent(*card), (std::vector<std::string>{std::string("00A4040007") + kAid + "00",
                                                     "00B2010C00", "80A8000002830000",
                                                     "80AE8000080000000010000986"
                                                     "00",
                                                     "80CA9F3600"}));
}

INSTANTIATE_TEST_SUITE_P(LibraryWithSimPad, CardCommandsThroughTheSlot, testing::ValuesIn(kForms),
                         [](const auto& info) {
                             return std::string(info.param.name[0] == 't' ? "text" : "binary");
                         });

}  // namespace
