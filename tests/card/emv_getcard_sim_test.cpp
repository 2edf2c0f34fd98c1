// A whole EMV transaction inside PP_iGetCard, as a payment host sees it, against the simulated
// PIN pad with the virtual EMV cards of the ready scenario files and a simulated class-01
// security module: the commands the card and the module receive, the data objects the store
// keeps, the TVR and TSI, the screens, the trace findings and the card request fields, in the
// natural and in the packed form of the record.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/emv_scenario_pad.h"
#include "support/emv_terminal.h"
#include "tornikel.h"

namespace {

using Commands = std::vector<std::string>;

const char kPse[] = "00A404000E315041592E5359532E4444463031";
const char kCredit[] = "00A4040007A0000000041010";
const char kNoPdol[] = "80A80000028300";
// The records of the test credit card: SFI 1 records 1 and 2, SFI 2 records 1 to 3.
const Commands kRecords = {"00B2010C00", "00B2020C00", "00B2011400", "00B2021400", "00B2031400"};
const char kTryCounter[] = "80CA9F1700";
// VERIFY as the pad builds it from the PIN 1234: the ISO 9564-1 format 2 block.
const char kVerify[] = "0020008008241234FFFFFFFFFF";
// CDOL1 data of the test card: 9F02 and 9F03 (absent: zeros), 9F1A 0076, the TVR, 5F2A 0986,
// 9A 250615, 9C (absent), 9F37 (absent).
std::string Cdol1Data(const char* tvr) {
    return std::string("0000000000000000000000000076") + tvr + "09862506150000000000";
}
// The class-01 module's ARQC check of the test credit card (PAN 5067210000000012, PSN 01):
// the key of the card from PAN and country, then the cryptogram over CDOL1 data, AIP 5C00,
// ATC 0002 and CVR 03A40000, padded to 40 bytes.
Commands ModuleCheck(const std::string& cryptogram) {
    return {"01A40200026F62",
            "01A4020001C3",
            "01860000085067210076000000",
            "01E8000200",
            "01860000086721000000001201",
            "01E8010200",
            "01860000080000000000000000",
            "014E000030" + Cdol1Data("0000008800") + "5C00000203A40000000000" + cryptogram};
}

Commands Join(std::initializer_list<Commands> parts) {
    Commands out;
    for (const Commands& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the test credit card receives through the directory: its selection, the records, the
// PIN and GENERATE AC (P1 80 an ARQC, 00 an AAC) with the TVR in its CDOL1 data.
Commands CreditCard(const char* p1, const char* tvr) {
    return Join({{kPse, "00B2010C00", "00B2020C00", kCredit, kNoPdol},
                 kRecords,
                 {kTryCounter, kVerify, std::string("80AE") + p1 + "001D" + Cdol1Data(tvr)}});
}

struct Transaction {
    const char* name;
    const char* file;
    const char* extra;  // statements changing the file's card
    int16_t rc;
    uint16_t mode, appCode, cvmFlags;  // wMode out, wAppCode, wCvmFlags
    const char *pan, *track2, *holder, *track1Data;
    const char *tvr, *tsi, *cvmResults, *responseCode;  // 95, 9B, 9F34, 8A in the store
    Commands card, module;
    std::vector<std::string> screens;
    std::vector<std::string> findings;  // trace lines, in this order
};

void PrintTo(const Transaction& t, std::ostream* os) {
    *os << t.name;
}

const char kInsert[] = "    Insira ou| passe o cartao";
const char kProcessing[] = "  PROCESSANDO|";
const char kPin[] = "DIGITE A SENHA|";

const Transaction kTransactions[] = {
    {"domestic credit: directory, SDA under the 1984-bit key, offline PIN, ARQC confirmed",
     "emv-domestic-credit.txt",
     "",
     PP_OK,
     PP_MODE_CREDIT,
     0x1010,
     PP_CVM_OFFLINE_PIN,
     "5067210000000012",
     "5067210000000012=30122010000000000",
     "CARTAO TESTE/CREDITO",
     "123456789012",
     "00 00 00 88 00",
     "C0 00",
     "41 03 02",
     "absent",
     CreditCard("80", "0000008800"),
     ModuleCheck("915F91BA4502C196"),
     {kInsert, kProcessing, "Disponivel:|CREDITO", kPin, "|", kProcessing, "|"},
     {"-- Cartao EMV detectado", "-- Aplicacao selecionada", "-- EMV: Get Processing Options",
      "-- EMV: Read Application Data", "-- EMV: Offline Data Authentication",
      "-- EMV: Processing Restrictions", "-- EMV: Cardholder Verification",
      "CVM Results >> 41 03 02", "-- EMV: Terminal Action Analisys", "TVR    >> 00 00 00 88 00",
      "<<<<<<<<<<<<<<<<<< PP_iGetCard (0)"}},
    {"international debit: list method, PDOL, format 2, online PIN, no module check",
     "emv-international-debit.txt",
     "",
     PP_OK,
     PP_MODE_DEBIT,
     0x2010,
     PP_CVM_ONLINE_PIN,
     "4000123456789010",
     "4000123456789010=29112010000000000",
     "INTERNATIONAL/DEBIT",
     "123456789012",
     "00 00 04 88 00",
     "C0 00",
     "42 03 00",
     "absent",
     Join({{kPse, kCredit, "00A4040007A0000000043060", "00A4040007A0000000031010",
            "00A4040007A0000000032010", "00A4040007A0000000032010", "80A80000088306007600000000"},
           kRecords,
           {"80AE80001D" + Cdol1Data("0000048800")}}),
     {},
     {kInsert, kProcessing, "Disponivel:|VISA DEBITO", "|"},
     {"-- EMV: Offline Data Authentication", "-- EMV: Processing Restrictions",
      "CVM Results >> 42 03 00", "TVR    >> 00 00 04 88 00", "<<<<<<<<<<<<<<<<<< PP_iGetCard (0)"}},
    {"two applications: the menu by priority, F3 and confirm choose the second",
     "emv-two-apps-menu.txt",
     "",
     PP_OK,
     PP_MODE_CREDIT,
     0x1010,
     PP_CVM_OFFLINE_PIN,
     "5067210000000012",
     "5067210000000012=30122010000000000",
     "CARTAO TESTE/EMV",
     "123456789012",
     "00 00 00 88 00",
     "C0 00",
     "41 03 02",
     "absent",
     CreditCard("80", "0000008800"),
     ModuleCheck("915F91BA4502C196"),
     {kInsert, kProcessing, "DEBITO|   Selecionar ~", "CREDITO| \x7F Selecionar",
      "Selecionado:|CREDITO", kPin, "|", kProcessing, "|"},
     {"-- Aplicacao selecionada\nAID >> A0 00 00 00 04 10 10"}},
    {"a card that answers the ARQC request with an AAC",
     "emv-declined.txt",
     "",
     PP_ERR_DECLINED,
     PP_MODE_CREDIT,
     0,
     0,
     "",
     "",
     "",
     "",
     "00 00 00 88 00",
     "C0 00",
     "41 03 02",
     "absent",
     CreditCard("80", "0000008800"),
     {},
     {kInsert, kProcessing, "Disponivel:|CREDITO", kPin, "|", kProcessing, "|"},
     {"<<<<<<<<<<<<<<<<<< PP_iGetCard (-51)"}},
    {"a tampered ARQC: the module refuses it",
     "emv-domestic-credit.txt",
     "card 0 emv tamper-ac",
     PP_ERR_SAM_REFUSED,
     PP_MODE_CREDIT,
     0,
     0,
     "",
     "",
     "",
     "",
     "00 00 00 88 00",
     "C0 00",
     "41 03 02",
     "absent",
     CreditCard("80", "0000008800"),
     ModuleCheck("915F91BA4502C197"),
     {kInsert, kProcessing, "Disponivel:|CREDITO", kPin, "|", kProcessing, "|"},
     {"<<<<<<<<<<<<<<<<<< PP_iGetCard (-42)"}},
    {"SDA broken: the built-in denial code declines with Z1",
     "emv-domestic-credit.txt",
     "card 0 emv sda-break ssad-hash",
     PP_ERR_DECLINED,
     PP_MODE_CREDIT,
     0,
     0,
     "",
     "",
     "",
     "",
     "40 00 00 88 00",
     "C0 00",
     "41 03 02",
     "5A 31",
     CreditCard("00", "4000008800"),
     {},
     {kInsert, kProcessing, "Disponivel:|CREDITO", kPin, "|", kProcessing, "|"},
     {"-- EMV: Offline Data Authentication\n\n*** 2o hash invalido",
      "TVR    >> 40 00 00 88 00\nIACden >> 00 00 00 00 00\n\n*** Transacao negada pelo terminal",
      "<<<<<<<<<<<<<<<<<< PP_iGetCard (-51)"}},
};

struct Outputs {
    char track1[PP_TRACK1_SIZE] = "old1";
    char track2[PP_TRACK2_SIZE] = "old2";
    char pan[PP_PAN_SIZE] = "oldpan";
    char name[PP_NAME_SIZE] = "oldname";
    char track1Data[PP_TRACK1_DATA_SIZE] = "olddata";
};

char g_date[] = "20250615";

class EmvGetCard : public ::testing::TestWithParam<std::tuple<Transaction, bool>> {
   protected:
    void Check(support::EmvScenarioPad& pad, const Outputs& out, int16_t rc) {
        const Transaction& t = std::get<0>(GetParam());
        EXPECT_EQ(rc, t.rc);
        EXPECT_EQ(pad.Commands(0), t.card);
        EXPECT_EQ(pad.Commands(1), t.module);
        EXPECT_EQ(pad.Screens(), t.screens);
        EXPECT_STREQ(out.pan, t.pan);
        EXPECT_STREQ(out.track2, t.track2);
        EXPECT_STREQ(out.name, t.holder);
        EXPECT_STREQ(out.track1Data, t.track1Data);
        EXPECT_STREQ(out.track1, "");  // a chip card has no track 1 image
        EXPECT_EQ(emvtest::Stored(0x95), t.tvr);
        EXPECT_EQ(emvtest::Stored(0x9B), t.tsi);
        EXPECT_EQ(emvtest::Stored(0x9F34), t.cvmResults);
        EXPECT_EQ(emvtest::Stored(0x8A), t.responseCode);
        const std::string trace = pad.Trace();
        size_t at = 0;
        for (const std::string& finding : t.findings) {
            const size_t found = trace.find("\n" + finding, at);
            EXPECT_NE(found, std::string::npos) << finding << "\n" << trace;
            if (found != std::string::npos) at = found;
        }
    }
};

TEST_P(EmvGetCard, TheWholeTransactionAsTheHostSeesIt) {
    const Transaction& t = std::get<0>(GetParam());
    const bool packed = std::get<1>(GetParam());
    support::EmvScenarioPad pad(t.file, t.extra);
    Outputs out;
    const uint16_t cardType = t.rc == PP_OK ? PP_CARD_EMV : PP_CARD_NONE;
    const uint16_t appByte = 0;
    if (!packed) {
        CardRequest r{};
        r.wSize = PP_CARD_REQUEST_SIZE;
        r.iTimeout = 60;
        r.pszDate = g_date;
        r.pszTrack1 = out.track1;
        r.pszTrack2 = out.track2;
        r.pszPan = out.pan;
        r.pszName = out.name;
        r.pszTrack1Data = out.track1Data;
        r.wCardType = r.wCvmFlags = r.wAppCode = 7;
        r.bAppByte = 7;
        const int16_t rc = PP_iGetCard(&r);
        Check(pad, out, rc);
        EXPECT_EQ(r.wCardType, cardType);
        EXPECT_EQ(r.wMode, t.mode);
        EXPECT_EQ(r.wAppCode, t.appCode);
        EXPECT_EQ(r.wCvmFlags, t.cvmFlags);
        EXPECT_EQ(r.bAppByte, appByte);
        EXPECT_EQ(r.pszDate, g_date);
    } else {
        CardRequestPacked p{};
        p.wSize = PP_CARD_REQUEST_PACKED_SIZE;
        p.iTimeout = 60;
        p.pszDate = g_date;
        p.pszTrack1 = out.track1;
        p.pszTrack2 = out.track2;
        p.pszPan = out.pan;
        p.pszName = out.name;
        p.pszTrack1Data = out.track1Data;
        p.wCardType = p.wCvmFlags = p.wAppCode = 7;
        p.bAppByte = 7;
        const int16_t rc = PP_iGetCard(reinterpret_cast<CardRequest*>(&p));
        Check(pad, out, rc);
        EXPECT_EQ(p.wCardType, cardType);
        EXPECT_EQ(p.wMode, PP_MODE_ANY);  // the packed form's mode is not written back
        EXPECT_EQ(p.wAppCode, t.appCode);
        EXPECT_EQ(p.wCvmFlags, t.cvmFlags);
        EXPECT_EQ(p.bAppByte, appByte);
        const char* date = p.pszDate;  // a packed member: read before it is compared
        EXPECT_EQ(date, g_date);
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Transaction, bool>>& info) {
    std::string n = std::string(std::get<0>(info.param).file) + "_" + std::to_string(info.index) +
                    (std::get<1>(info.param) ? "_packed" : "_natural");
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EmvGetCard,
                         ::testing::Combine(::testing::ValuesIn(kTransactions), ::testing::Bool()),
                         Name);

}  // namespace
