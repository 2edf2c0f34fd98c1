// PP_iGetCard with the simulator's purse cards in process: a purse card proper recognised,
// authenticated by either module kind, its purse chosen and the balance shown; its card
// applications offered and one chosen with its PIN; the chip purse application beside EMV
// applications; and the purse session each leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "card/bin_table.h"
#include "config/config.h"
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
    void TearDown() override {
        if (open) {
            EXPECT_EQ(PP_iClose(), PP_OK);
        }
    }

    int16_t GetCard(uint16_t mode = PP_MODE_ANY, const char* date = "20250110") {
        request = outputs.Request(30, mode);
        request.pszDate = date;
        return PP_iGetCard(&request);
    }

    sim::SimPad pad;
    FakeRecords records;
    support::CardOutputs outputs;
    CardRequest request{};
    bool open = true;  // the session is closed at the end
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
    // The operator record that selection read serves the chip purse too: it is read once.
    int operatorReads = 0;
    for (const FakeRecords::Request& r : records.Requests()) operatorReads += r.type == 'O';
    EXPECT_EQ(operatorReads, 1);
}

}  // namespace
}  // namespace tk_test

namespace tk_test {
namespace {

// The time a screen stood before the next one, in virtual ms; -1 when it was not shown.
int64_t ShownFor(const sim::SimPad& pad, const std::string& screen) {
    const auto& s = pad.screens();
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i].line1 + "|" + s[i].line2 == screen) {
            return static_cast<int64_t>(s[i + 1].atMs - s[i].atMs);
        }
    }
    return -1;
}

TEST_F(PurseGetCardSim, AWrongPinIsToldForOneAndAHalfSecondsBeforeTheNextPrompt) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_two_applications.txt"));
    pad.scenario(
        "after \"DIGITE A SENHA\" 200 text 1235\nafter \"DIGITE A SENHA\" 200 text 1234\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(PP_MODE_DEBIT), PP_OK);
    EXPECT_GE(ShownFor(pad, "SENHA INCORRETA!|Tente novamente."), 1500);
    EXPECT_LT(ShownFor(pad, "SENHA INCORRETA!|Tente novamente."), 1600);
    // The choice is shown for the second before the PIN is asked.
    EXPECT_GE(ShownFor(pad, "Disponivel:     |DEBITO          "), 1000);
    EXPECT_EQ(pad.screenLine(0), std::string(16, ' '));  // cleared after a type 2 card
}

struct FailureCase {
    const char* name;
    const char* scenario;  // added to purse_balance.txt
    uint16_t mode;
    const char* date;
    int16_t code;
};

const FailureCase kFailures[] = {
    {"PIN blocked in the answer bytes", "purse card-status 9200\n", PP_MODE_ANY, "20250110",
     PP_ERR_PIN_BLOCKED},
    {"invalidated in the answer bytes", "purse card-status 6284\n", PP_MODE_ANY, "20250110",
     PP_ERR_CARD_BLOCKED},
    {"another status in the answer bytes", "purse card-status 6A82\n", PP_MODE_ANY, "20250110",
     PP_ERR_CARD_CODING},
    {"no identification file", "purse refuse-select 4000 6A82\n", PP_MODE_ANY, "20250110",
     PP_ERR_CARD_STRUCTURE},
    {"no directory", "purse refuse-select 3000 6A82\n", PP_MODE_ANY, "20250110",
     PP_ERR_CARD_STRUCTURE},
    {"a cryptogram the module refuses", "purse fault bad-cryptogram\n", PP_MODE_ANY, "20250110",
     PP_ERR_SAM_REFUSED},
    {"no purse file", "purse refuse-select 5230 6A82\n", PP_MODE_ANY, "20250110",
     PP_ERR_PURSE_CARD_DATA},
    {"an invalidated purse", "purse refuse-select 5230 6284\n", PP_MODE_ANY, "20250110",
     PP_ERR_CARD_BLOCKED},
    {"another currency", "purse currency 9782\n", PP_MODE_ANY, "20250110", PP_ERR_PURSE_CURRENCY},
    {"the purse expired beyond its grace", "purse purse-expiry 241201\n", PP_MODE_ANY, "20250110",
     PP_ERR_PURSE_EXPIRED},
    {"the purse within its grace", "purse purse-expiry 241231\n", PP_MODE_ANY, "20250110", PP_OK},
    {"the card expired: no candidate", "purse expiry 2410\n", PP_MODE_ANY, "20250110",
     PP_ERR_CARD_EXPIRED},
    {"no date: no expiry check", "purse expiry 2410\n", PP_MODE_ANY, nullptr, PP_OK},
    {"credit only: the purse is not offered", "", PP_MODE_CREDIT, "20250110",
     PP_ERR_NO_APPLICATION},
};

class PurseGetCardFailure : public PurseGetCardSim,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PurseGetCardFailure, EndsWithItsCodeAndNoPurseSession) {
    const FailureCase& c = GetParam();
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_balance.txt"));
    pad.scenario(c.scenario);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(GetCard(c.mode, c.date), c.code);
    EXPECT_EQ(g_purseSession.wPurseKind, c.code == PP_OK ? PURSE_KIND_CARD : PURSE_KIND_NONE);
    if (c.code != PP_OK) {
        EXPECT_EQ(request.wCardType, PP_CARD_NONE);
        EXPECT_STREQ(outputs.pan, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PurseGetCardFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& i) {
                             std::string n;
                             for (const char* p = i.param.name; *p != '\0'; ++p) {
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return n;
                         });

TEST_F(PurseGetCardSim, WithTkr2NoModuleCommandIsSentAndThePurseIs5200) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_balance.txt"));
    pad.ini("General", "TKR", "2");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(), PP_OK);
    EXPECT_EQ(request.wAppCode, 0x5200);
    EXPECT_EQ(g_purseSession.wPinCapable, 0);
    for (const std::string& m : pad.hostMessages()) {
        EXPECT_NE(m.rfind("I031", 0), 0u) << m;  // nothing to the module slot
    }
}

// The chip purse application's class-01 key derivation takes the application identifier of the
// record in use; the AID form does not carry one, so that of the record before stays.
TEST_F(PurseGetCardSim, TheChipPurseKeyTakesTheIdentifierOfTheRecordBefore) {
    g_purseApp.wAppId = 0x5200;
    PurseRecordsSet(records, PurseAppRecord1());
    pad.scenario(Scenario("chip_purse.txt"));
    pad.scenario("chip-purse app-id 5200\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(GetCard(PP_MODE_PURSE), PP_OK);
    EXPECT_EQ(g_purseApp.wAppId, 0x5200);
}

}  // namespace
}  // namespace tk_test

namespace tk_test {
namespace {

struct PinCase {
    const char* name;
    const char* scenario;  // added to purse_two_applications.txt
    int16_t code;
    const char* wrongScreen;  // shown after the first PIN, or null
    int64_t wrongMs;
};

const PinCase kPins[] = {
    {"one try left", "purse pin-tries 2\n", PP_OK, "SENHA INCORRETA!|Proxima bloqueia", 2500},
    {"the last try", "purse pin-tries 1\n", PP_ERR_PIN_BLOCKED, "SENHA INCORRETA!|Senha bloqueada.",
     2500},
    {"VERIFY refused 69 82", "purse refuse 20 6982\n", PP_ERR_PURSE_ACCESS, nullptr, 0},
};

class PurseGetCardPin : public PurseGetCardSim, public ::testing::WithParamInterface<PinCase> {};

TEST_P(PurseGetCardPin, TheCardsVerdictIsToldAndEndsWithProcessing) {
    const PinCase& c = GetParam();
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_two_applications.txt"));
    pad.scenario(c.scenario);
    pad.scenario(
        "after \"DIGITE A SENHA\" 200 text 1235\nafter \"DIGITE A SENHA\" 200 text 1234\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(GetCard(PP_MODE_DEBIT), c.code);
    if (c.wrongScreen != nullptr) {
        EXPECT_GE(ShownFor(pad, c.wrongScreen), c.wrongMs);
        EXPECT_LT(ShownFor(pad, c.wrongScreen), c.wrongMs + 100);
    }
    EXPECT_TRUE(Shown(pad, "  PROCESSANDO   |                "));
}

INSTANTIATE_TEST_SUITE_P(Answers, PurseGetCardPin, ::testing::ValuesIn(kPins),
                         [](const ::testing::TestParamInfo<PinCase>& i) {
                             return std::to_string(i.index);
                         });

}  // namespace
}  // namespace tk_test

namespace tk_test {
namespace {

// The trace of a purse card: the identification file's track 1 image is dumped as FF bytes,
// and no answer of the card shows the PAN's digits.
TEST_F(PurseGetCardSim, TheTraceMasksThePurseCardsIdentification) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_balance.txt"));
    pad.ini("Debug", "FileName", pad.dir() + "/trace.log");
    ConfigRead();  // the local configuration file is chosen: its trace setting counts
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);
    open = false;
    const std::string trace = support::ReadFile(pad.dir() + "/trace.log");
    EXPECT_NE(trace.find("Cmd >> A0 B0 00 00 57"), std::string::npos) << trace.substr(0, 3000);
    // "6012345678901234" as the track 1 image carries it, and as BCD.
    EXPECT_EQ(trace.find("36 30 31 32 33 34 35 36"), std::string::npos);
    EXPECT_EQ(trace.find("53 49 4C 56 41"), std::string::npos);  // SILVA
    EXPECT_EQ(trace.find("60 12 34 56 78 90 12 34"), std::string::npos);
}

}  // namespace
}  // namespace tk_test

namespace tk_test {
namespace {

// With every kind allowed the menu (plain style: this PIN pad is not V2) offers CREDITO (priority
// 1), DEBITO (2) and the purse (256); the purse, chosen last, is found again from the card
// applications' directory.
TEST_F(PurseGetCardSim, ThePurseChosenAfterTheCardApplicationsIsFoundFromTheirDirectory) {
    PurseRecordsSet(records, PurseAppRecord0());
    pad.scenario(Scenario("purse_two_applications.txt"));
    pad.scenario(
        "after \"Selecione\" 100 key f3\nafter \"Selecione\" 100 key f3\n"
        "after \"MOEDEIRO\" 100 key confirm\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(GetCard(PP_MODE_ANY), PP_OK) << ::testing::PrintToString(Screens(pad));
    EXPECT_TRUE(Shown(pad, "Selecione:      |CREDITO      ~F3"));
    EXPECT_TRUE(Shown(pad, "Selecionado:    |MOEDEIRO        "));
    EXPECT_EQ(request.wCardType, PP_CARD_PURSE);
    EXPECT_EQ(g_purseSession.dwBalance, 25000u);
}

}  // namespace
}  // namespace tk_test
