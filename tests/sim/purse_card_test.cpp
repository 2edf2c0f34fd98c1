// The simulated purse card proper against the library's command sequences: recognition with the
// card authentication by both module kinds, the purse data, the debit with its protected
// commands, proof and log entry, the log, the PIN, the invalidation, the card applications and
// the refusal switches.
#include <gtest/gtest.h>

#include "cards/purse_card.h"
#include "purse_host.h"
#include "testing/sim_pad.h"

using pursetest::Answer;
using pursetest::Bytes;
using pursetest::Exchange;
using pursetest::Hex;
using pursetest::PurseHost;
namespace keys = sim::keys;

namespace {

const char kCard[] =
    "purse pan 6012345678901234\n"
    "purse name SILVA/ANA\n"
    "purse balance 10000\n"
    "purse counter 15\n"
    "purse purse-expiry 271231\n"
    "purse currency 9862\n";

struct Kind {
    const char* name;
    keys::SamKind kind;
    const char* module;
    uint16_t refused;  // the module's answer to a wrong cryptogram
};
const Kind kKinds[] = {
    {"class-01", keys::SamKind::Class01,
     "sam class01\nsam key 0000 2 0102030405060708090A0B0C0D0E0F10\n", 0x6A80},
    {"interindustry", keys::SamKind::Interindustry,
     "sam interindustry\nsam id 3144\nsam master 31 1112131415161718191A1B1C1D1E1F10\n", 0x6300},
};

// The pad with the scenario, the library's session open and the card powered.
struct Session {
    explicit Session(const std::string& scenario) {
        pad.scenario(scenario);
        EXPECT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
    }
    sim::PurseCard& card() { return *dynamic_cast<sim::PurseCard*>(pad.card(0)); }
    sim::SimPad pad;
};

// Identification of the recognition: root, identification file and its 87 bytes.
Bytes Identify(PurseHost& host) {
    Bytes root, id;
    EXPECT_EQ(host.select(0x02, 0xF1, 0x0000, &root), 0x611A);
    EXPECT_EQ(root.size(), 24u);
    EXPECT_EQ(root.at(19) & 0x02, 0x02);  // the card can verify a PIN
    EXPECT_EQ(host.select(0x00, 0xF1, 0x4000, &id), 0x6112);
    EXPECT_EQ(id.at(0), 0xCC);
    EXPECT_GE(id.at(4), 0x6A);
    return host.readBinary(0, 87);
}

// The purse data step: the purse selections and the balance.
uint32_t PurseData(PurseHost& host, uint16_t ai, Bytes* selection) {
    EXPECT_EQ(host.select(0x00, 0xF1, 0x5000) >> 8, 0x61);
    EXPECT_EQ(host.select(0x01, 0xF1, ai) >> 8, 0x61);
    EXPECT_EQ(host.select(0x02, 0xF1, static_cast<uint16_t>(ai + 0x30), selection), 0x6122);
    const Bytes balance = host.readBinary(0, 3);
    return static_cast<uint32_t>(balance.at(0) << 16 | balance.at(1) << 8 | balance.at(2));
}

TEST(PurseCardProper, ReportsItsAnswerBytesAndItsStatusToTheLibrary) {
    struct Case {
        const char* statements;
        const char* answerBytes;
    } cases[] = {{"purse\n", "21504D039000"},
                 {"purse card-status 9200\n", "21504D039200"},
                 {"purse card-status 6284\n", "21504D036284"},
                 {"purse answer-bytes 2100000390000102\n", "2100000390000102"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        Session s(c.statements);
        uint8_t data[32];
        int16_t n = 0;
        ASSERT_EQ(PP_iSCGetCapabilities(0, 770, &n, data), PP_OK);
        EXPECT_EQ(support::HexText(data, static_cast<size_t>(n)), c.answerBytes);
    }
}

TEST(PurseCardProper, IsIdentifiedAndAuthenticatedByEitherModuleKind) {
    for (const Kind& k : kKinds) {
        for (const bool bad : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (bad ? ", wrong cryptogram" : ""));
            Session s(std::string(kCard) + k.module + (bad ? "purse fault bad-cryptogram\n" : ""));
            PurseHost host(k.kind);
            const Bytes file = Identify(host);
            const std::string text(file.begin(), file.begin() + 38);
            EXPECT_EQ(text, "%B6012345678901234^SILVA/ANA^271210100");
            EXPECT_EQ(host.authenticateCard(file), bad ? k.refused : 0x9000);
            // The directory: entry size 3, the purse 52 00 00.
            Bytes dir;
            EXPECT_EQ(host.select(0x00, 0xF1, 0x3000, &dir) >> 8, 0x61);
            EXPECT_EQ(dir.at(3), 3);
            EXPECT_EQ(dir.at(4), 1);
            const Answer entries = host.readRecord(0x01, 0x05, 3);
            EXPECT_EQ(entries.sw, 0x9000);
            EXPECT_EQ(support::ToHex(entries.data), "52 00 00");
        }
    }
}

TEST(PurseCardProper, GivesItsPurseDataBalanceExpiryCurrencyAndCounter) {
    Session s(kCard);
    PurseHost host(keys::SamKind::Class01);
    Identify(host);
    Bytes purse;
    EXPECT_EQ(PurseData(host, 0x5200, &purse), 10000u);
    EXPECT_EQ(purse.at(0), 0xC8);
    // 27-12-31: year 27 in bits 15-9, month 12 in 8-5, day 31 in 4-0.
    EXPECT_EQ(purse.at(20) << 8 | purse.at(21), 27 << 9 | 12 << 5 | 31);
    EXPECT_EQ(support::ToHex(Bytes(purse.begin() + 25, purse.begin() + 27)), "98 62");
    EXPECT_EQ(support::ToHex(Bytes(purse.begin() + 28, purse.begin() + 31)), "00 00 0F");
    // Back to the parent and down again, as after a card application's files.
    EXPECT_EQ(host.select(0x03, 0x00, 0), 0x9000);
    EXPECT_EQ(host.select(0x03, 0x00, 0), 0x9000);
    EXPECT_EQ(PurseData(host, 0x5200, &purse), 10000u);
}

// The debit of a purse card proper as the library sends it (TKR 0, file byte without PIN,
// mode 01), then the proof and the log entry. Returns the status word of the debit.
uint16_t Debit(PurseHost& host, uint32_t amount, uint32_t counter, uint8_t keyNumber,
               bool tamper = false) {
    Bytes keyFile, purse;
    EXPECT_EQ(host.select(0x00, 0xF1, 0x5220, &keyFile) >> 8, 0x61);
    EXPECT_EQ(host.select(0x00, 0xF1, 0x5210, &purse) >> 8, 0x61);
    EXPECT_EQ(purse.at(0), 0xC4);
    const uint8_t k = (keyFile.at(8) >> (purse.at(11) & 7)) & 1 ? (purse.at(11) & 7) : 0xFF;
    EXPECT_EQ(k, keyNumber);
    const Bytes v = {0xC4, purse.at(1), purse.at(2)};
    host.keySetup(0x5200, 0x52, 0x01, k, "6012345678901234");
    Bytes data = {static_cast<uint8_t>(amount >> 16),  static_cast<uint8_t>(amount >> 8),
                  static_cast<uint8_t>(amount),        0x00,
                  static_cast<uint8_t>(counter >> 16), static_cast<uint8_t>(counter >> 8),
                  static_cast<uint8_t>(counter)};
    data.resize(12, 0x00);
    for (size_t i = 0; i < 12; ++i) {
        if (i != 3) data[3] ^= data[i];
    }
    return host.protectedCommand({0xA0, 0xD6, 0x00, 0x00}, v, data, tamper);
}

TEST(PurseCardProper, TakesAProtectedDebitAndItsLogEntryUnderEitherModuleKind) {
    for (const Kind& k : kKinds) {
        for (const char* keyNumber : {"", "purse status 13\npurse key-mask 08\n"}) {
            SCOPED_TRACE(std::string(k.name) + " " + keyNumber);
            Session s(std::string(kCard) + k.module + keyNumber);
            PurseHost host(k.kind);
            host.authenticateCard(Identify(host));
            Bytes purse;
            PurseData(host, 0x5200, &purse);
            host.stopModule();  // the debit starts the module afresh
            ASSERT_EQ(Debit(host, 1500, 16, *keyNumber ? 3 : 0xFF), 0x9000);
            EXPECT_EQ(s.card().balance(), 8500u);
            EXPECT_EQ(s.card().counter(), 16u);
            // Proof: the date, then 24 bytes of which 9 to 24 are the proof.
            EXPECT_EQ(Exchange(0, Hex("A0860000082026031514300000")).sw, 0x9000);
            const Bytes proof = host.readBinary(0, 24);
            EXPECT_EQ(support::ToHex(Bytes(proof.begin(), proof.begin() + 6)), "00 21 34 00 00 10");
            EXPECT_NE(Bytes(proof.begin() + 8, proof.end()), Bytes(16, 0));
            // The log entry: the log file, the key set-up of mode 02 in the same module session.
            EXPECT_EQ(host.select(0x00, 0xF1, 0x5240) >> 8, 0x61);
            host.keySetup(0x5200, 0x52, 0x02, 0xFF, "6012345678901234");
            Bytes entry(24, 0x00);
            entry[1] = 0x10;
            entry[2] = 0x03;
            entry[5] = 0xDC;  // 1500 = 00 05 DC
            entry[4] = 0x05;
            EXPECT_EQ(host.protectedCommand({0xA0, 0xDC, 0x00, 0x02}, Hex("CA5240"), entry),
                      0x9000);
            ASSERT_EQ(s.card().log().size(), 1u);
            EXPECT_EQ(s.card().log()[0], entry);
        }
    }
}

TEST(PurseCardProper, RefusesATamperedDebitAndOneForAnotherCounter) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Session s(std::string(kCard) + k.module);
        PurseHost host(k.kind);
        // Every attempt as after a new card request: the card powered, the module afresh.
        const auto attempt = [&](uint32_t counter, bool tamper) {
            host.stopModule();
            EXPECT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
            Identify(host);
            Bytes purse;
            PurseData(host, 0x5200, &purse);
            return Debit(host, 100, counter, 0xFF, tamper);
        };
        EXPECT_EQ(attempt(16, true), 0x6682);
        EXPECT_EQ(s.card().balance(), 10000u);
        // A MAC made for another counter is refused by the card's own checks.
        EXPECT_EQ(attempt(17, false), 0x6A80);
        EXPECT_EQ(s.card().balance(), 10000u);
        EXPECT_EQ(attempt(16, false), 0x9000);
        EXPECT_EQ(s.card().balance(), 9900u);
    }
}

TEST(PurseCardProper, RefusesCorrectMacsWhenToldTo) {
    Session s(std::string(kCard) + kKinds[0].module + "purse fault refuse-mac\n");
    PurseHost host(keys::SamKind::Class01);
    Identify(host);
    Bytes purse;
    PurseData(host, 0x5200, &purse);
    EXPECT_EQ(Debit(host, 100, 16, 0xFF), 0x6682);
    EXPECT_EQ(s.card().balance(), 10000u);
}

TEST(PurseCardProper, InvalidationClosesThePurse) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Session s(std::string(kCard) + k.module);
        PurseHost host(k.kind);
        Identify(host);
        Bytes purse;
        PurseData(host, 0x5200, &purse);
        EXPECT_EQ(host.select(0x03, 0x00, 0), 0x9000);
        host.keySetup(0x5000, 0x52, 0x00, 0xFF, "6012345678901234");
        EXPECT_EQ(host.protectedCommand({0xA0, 0x04, 0x00, 0x00}, Hex("6E5200"), {}), 0x9000);
        EXPECT_TRUE(s.card().invalidated());
        EXPECT_EQ(host.select(0x02, 0xF1, 0x5230, &purse), 0x6284);
        ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
        uint8_t bytes[16];
        int16_t n = 0;
        ASSERT_EQ(PP_iSCGetCapabilities(0, 770, &n, bytes), PP_OK);
        EXPECT_EQ(support::HexText(bytes + 4, 2), "6284");
    }
}

TEST(PurseCardProper, VerifiesThePinAndBlocksItAfterItsTries) {
    Session s(std::string(kCard) + "purse pin 4321\npurse pin-tries 3\n");
    struct Step {
        const char* typed;
        const char* sw;
    } steps[] = {{"1111", "6302"}, {"4321", "9000"}, {"1111", "6302"},
                 {"2222", "6301"}, {"3333", "6300"}, {"4321", "6300"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.typed);
        s.pad.typeTextAt(s.pad.nowMs() + 500, step.typed);
        uint8_t sw[2] = {0, 0};
        const uint8_t header[4] = {0xA0, 0x20, 0x00, 0x01};
        ASSERT_EQ(PP_iSCVerifyPIN(0, "DIGITE A SENHA\r", 30, header, 0x02, nullptr, sw), PP_OK);
        EXPECT_EQ(support::HexText(sw, 2), step.sw);
    }
    EXPECT_EQ(s.card().pinTriesLeft(), 0);
}

TEST(PurseCardProper, KeepsItsLogEntriesInSlotsReadOneAfterTheOther) {
    const std::string entry3 = "0010030005DC002134" + std::string(30, '0');
    Session s(std::string(kCard) + "purse log " + entry3 + "\npurse log " + std::string(48, '0') +
              "\npurse log " + entry3 + "\npurse log-size 4\n");
    PurseHost host(keys::SamKind::Class01);
    Identify(host);
    Bytes purse, log;
    PurseData(host, 0x5200, &purse);
    EXPECT_EQ(host.select(0x00, 0xF1, 0x5240, &log) >> 8, 0x61);
    EXPECT_EQ(log.at(4), 4);
    const char* kinds[] = {"03", "00", "03", "00"};
    for (const char* kind : kinds) {
        const Answer a = host.readRecord(0x00, 0x02, 24);
        EXPECT_EQ(a.sw, 0x9000);
        EXPECT_EQ(support::HexText(a.data.data() + 2, 1), kind);
    }
    EXPECT_EQ(host.readRecord(0x00, 0x02, 24).sw, 0x6A83);
}

TEST(PurseCardProper, OffersItsCardApplicationsWithLabelRecordsAndDataFiles) {
    Session s(std::string(kCard) +
              "purse application 1010 01 8310 2 CREDITO\n"
              "purse application 2010 02 8320 1 DEBITO\n"
              "purse application-pin 8320\n"
              "purse directory-size 2\n");
    PurseHost host(keys::SamKind::Class01);
    Identify(host);
    Bytes dir;
    EXPECT_EQ(host.select(0x00, 0xF1, 0x3000, &dir) >> 8, 0x61);
    EXPECT_EQ(host.readRecord(0x01, 0x05, static_cast<uint8_t>(dir.at(3) * dir.at(4))).data,
              Hex("52008000"));
    // Labels: 8000, then 8300 down one level; records until the first failure.
    EXPECT_EQ(host.select(0x00, 0xF1, 0x8000) >> 8, 0x61);
    EXPECT_EQ(host.select(0x02, 0xF1, 0x8300) >> 8, 0x61);
    const Answer first = host.readRecord(0x00, 0x02, 16);
    EXPECT_EQ(first.data, Hex("10100183104352454449544F20202002"));
    EXPECT_EQ(host.readRecord(0x00, 0x02, 16).data.at(15), 1);
    EXPECT_EQ(host.readRecord(0x00, 0x02, 16).sw, 0x6A83);
    // The debit application's data file asks for the PIN (selection byte 9).
    Bytes data;
    EXPECT_EQ(host.select(0x00, 0xF1, 0x8320, &data) >> 8, 0x61);
    EXPECT_EQ(data.at(8), 0x80);
    EXPECT_EQ(Exchange(0, {0xA0, 0xB0, 0x00, 0x00, static_cast<uint8_t>(data.at(4) - 19)}).sw,
              0x6982);
    EXPECT_EQ(host.select(0x00, 0xF1, 0x8310, &data) >> 8, 0x61);
    EXPECT_EQ(data.at(8), 0x00);
    const Bytes content = host.readBinary(0, data.at(4) - 19u);
    EXPECT_EQ(support::ToHex(Bytes(content.begin(), content.begin() + 12)),
              "57 0F 60 12 34 56 78 90 12 34 D2 71");
    // Back to the root for the purse.
    EXPECT_EQ(host.select(0x03, 0x00, 0), 0x9000);
    Bytes purse;
    EXPECT_EQ(PurseData(host, 0x5200, &purse), 10000u);
}

TEST(PurseCardProper, RefusesWhatItsSwitchesName) {
    struct Case {
        const char* statement;
        const char* command;
        const char* sw;
    } cases[] = {
        {"purse refuse-select 4000 6A82", "A0A400F1024000", "6A82"},
        {"purse refuse-select 5230 6284", "A0A402F1025230", "6284"},
        {"purse refuse 86 6985", "A0860000082026031514300000", "6985"},
        {"purse refuse B2 6581", "A0B2010503", "6581"},
        {"purse no-purse", "A0A400F1025000", "6A82"},
        {"purse invalidated", "A0A402F1025230", "6284"},
        {"purse", "00A4040007A0000000031010", "6E00"},
        {"purse", "A0E6000300", "6A88"},  // key 3 not offered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Session s(std::string(c.statement) + "\n");
        PurseHost host(keys::SamKind::Class01);
        host.select(0x02, 0xF1, 0x0000);
        host.select(0x01, 0xF1, 0x5200);
        EXPECT_EQ(support::SlotTransmit(0, c.command).substr(0), c.sw);
    }
}

}  // namespace
