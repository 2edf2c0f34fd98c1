// PP_iGetCard with the simulator's purse cards in process: a purse card proper recognised,
// authenticated by either module kind, its purse chosen and the balance shown; its card
// applications offered and one chosen with its PIN; the chip purse application beside EMV
// applications; and the purse session each leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/bin_table.h"
#include "config/fake_records.h"
#include "config/purse_params.h"
#include "purse/purse_records.h"
#include "purse/purse_session.h"
#include "support/card_outputs.h"
#include "support/read_file.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace tk_test {
namespace {

std::string Scenario(const char* file) {
    return support::ReadFile(std::string(TK_SOURCE_DIR) + "/sim/scenarios/" + file);
}

// The screens shown since the session opened, as "line 1|line 2".
std::vector<std::string> Screens(const sim::SimPad& pad) {
    std::vector<std::string> out;
    for (const auto& s : pad.screens()) out.push_back(s.line1 + "|" + s.line2);
    return out;
}

bool Shown(const sim::SimPad& pad, const std::string& screen) {
    for (const std::string& s : Screens(pad)) {
        if (s == screen) return true;
    }
    return false;
}

class PurseGetCardSim : public ::testing::Test {
   protected:
    void SetUp() override {
        BinTableResetForTests();
        g_purseApp = PurseAppRecord{};  // as in a fresh process
    }
    void TearDown() override { EXPECT_EQ(PP_iClose(), PP_OK); }

    int16_t GetCard(uint16_t mode = PP_MODE_ANY, const char* date = "20250110") {
        request = outputs.Request(30, mode);
        request.pszDate = date;
        return PP_iGetCard(&request);
    }

    sim::SimPad pad;
    FakeRecords records;
    support::CardOutputs outputs;
    CardRequest request{};
};

TEST_F(PurseGetCardSim, APurseCardWithABalanceOpensThePurseSessionAndShowsTheBalance) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_balance.txt"));
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(), PP_OK);

    EXPECT_EQ(request.wCardType, PP_CARD_PURSE);
    EXPECT_EQ(request.wMode, PP_MODE_PURSE);
    EXPECT_EQ(request.wAppCode, 0x5200);
    EXPECT_STREQ(outputs.pan, "6012345678901234");
    EXPECT_STREQ(outputs.name, "SILVA/ANA");
    EXPECT_EQ(std::string(outputs.track1).rfind("B6012345678901234^SILVA/ANA^2712101", 0), 0u)
        << outputs.track1;
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CARD);
    EXPECT_EQ(g_purseSession.iLogPos, -1);
    EXPECT_EQ(g_purseSession.dwBalance, 10000u);
    EXPECT_EQ(g_purseSession.dwCounter, 16u);
    EXPECT_STREQ(g_purseSession.szCardDate, "240115");
    EXPECT_EQ(g_purseSession.wPinCapable, 0x02);
    EXPECT_EQ(g_purseSession.bPinFormat, 2);
    EXPECT_EQ(g_purseSession.wAtrStatus, 0x9000);
    EXPECT_STREQ(g_purseSession.szExpiry, "2712");
    EXPECT_STREQ(g_purseSession.szServiceCode, "101");
    EXPECT_EQ(g_purseSession.wProductCode, 42);

    EXPECT_TRUE(Shown(pad, "Disponivel:     |MOEDEIRO        "));
    EXPECT_EQ(pad.screenLine(0), "SALDO DISPONIVEL");
    EXPECT_EQ(pad.screenLine(1), "R$   100,00     ");
}

TEST_F(PurseGetCardSim, AnInterindustryModuleAuthenticatesTheCardToo) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_two_applications.txt"));
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(PP_MODE_PURSE), PP_OK);
    EXPECT_EQ(request.wCardType, PP_CARD_PURSE);
    EXPECT_EQ(g_purseSession.dwBalance, 25000u);
    EXPECT_EQ(pad.screenLine(1), "R$   250,00     ");
}

TEST_F(PurseGetCardSim, ACardApplicationWithItsPinHandsItsCardDataToTheHost) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_two_applications.txt"));
    // Debit only: one candidate, DEBITO, chosen without asking; its data file asks for the PIN.
    pad.scenario(
        "after \"DIGITE A SENHA\" 200 text 1235\nafter \"DIGITE A SENHA\" 200 text 1234\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(PP_MODE_DEBIT), PP_OK);
    EXPECT_EQ(request.wCardType, PP_CARD_CHIP_DIRECTORY);
    EXPECT_EQ(request.wMode, PP_MODE_DEBIT);
    EXPECT_EQ(request.wAppCode, 0x2010);
    EXPECT_EQ(request.bAppByte, 0x02);
    EXPECT_EQ(request.wCvmFlags, PP_CVM_DIRECTORY | PP_CVM_OFFLINE_PIN);
    EXPECT_STREQ(outputs.pan, "6012345678901234");
    EXPECT_EQ(std::string(outputs.track2).rfind("6012345678901234=2712", 0), 0u) << outputs.track2;
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
    EXPECT_TRUE(Shown(pad, "Disponivel:     |DEBITO          "));
    EXPECT_TRUE(Shown(pad, "SENHA INCORRETA!|Tente novamente."));
}

TEST_F(PurseGetCardSim, TheChipPurseApplicationOpensAPurseSessionOfKindTwo) {
    PurseRecordsSet(records, PurseAppRecord1());
    pad.scenario(Scenario("chip_purse.txt"));
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(PP_MODE_PURSE), PP_OK);
    EXPECT_EQ(request.wCardType, PP_CARD_PURSE);
    EXPECT_EQ(request.wMode, PP_MODE_PURSE);
    EXPECT_EQ(request.wAppCode, 0x4501);
    EXPECT_STREQ(outputs.track2, "6012345678901234567");
    EXPECT_STREQ(outputs.pan, "6012345678901234567");
    EXPECT_STREQ(outputs.name, "SILVA/ANA");
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CHIP);
    EXPECT_EQ(g_purseSession.iLogPos, -1);
    EXPECT_EQ(g_purseSession.dwBalance, 10000u);
    EXPECT_EQ(pad.screenLine(0), "SALDO DISPONIVEL");
    EXPECT_EQ(pad.screenLine(1), "R$   100,00     ");
}

}  // namespace
}  // namespace tk_test
