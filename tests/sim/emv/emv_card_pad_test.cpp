// The virtual EMV card in the simulated pad's slot, reached by the library's own card command
// layer over both card-data forms and both protocols, the offline PIN typed on the pad (the pad
// builds VERIFY); and the ready scenario files with their terminal configuration.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cards/emv_sda.h"
#include "core/scenario.h"
#include "emv/card_commands.h"
#include "support/emv_card.h"
#include "support/read_file.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The identification goes to the simulated pad, and the card text is put before the emv statements
// of the scenario, so it has to be a complete statement line without its line end.
struct Form {
    const char* name;
    const char* identification;
    const char* card;  // card statements (answer to reset, procedure)
};

void PrintTo(const Form& f, std::ostream* os) {
    *os << f.name;
}

const Form kForms[] = {
    {"binary form, T=0 with procedure answers", "0206061CHIPV2", "card 0 t0-procedure"},
    {"binary form, T=1", "0206061CHIPV2", "card 0 atr 3BE900008131FE45454D5620202020200000"},
};

class EmvCardInThePad : public testing::TestWithParam<Form> {};

// The calls follow the order of a real transaction, and each builds on the state the card was left
// in by the one before. Most are ASSERTs because n and out hold a usable answer only after a call
// that succeeded.
TEST_P(EmvCardInThePad, TheLibrarysCommandLayerRunsATransaction) {
    sim::SimPad pad;
    pad.identification(GetParam().identification);
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(
        sim::ScenarioParse(std::string(GetParam().card) +
                               "\ncard 0 emv app A0000000041010\ncard 0 emv label CREDITO\n"
                               "card 0 emv ca-key ca-1984\ncard 0 emv issuer-key issuer-1984\n",
                           &scenario, &error))
        << error;
    sim::ScenarioApply(scenario, pad.device(), 0);
    // Two PIN entries wait for the two VERIFY calls below: 1111 is wrong and 1234 right. Their
    // order decides the expected status words.
    pad.typeTextAt(5000, "1111").typeTextAt(9000, "1234");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
    uint8_t out[300];
    int16_t n = 0;
    const Bytes pse = sim::emv::PseName();
    ASSERT_EQ(CardSelect(0x00, pse.data(), 14, 100, true, &n, out), 0);
    // The command layer hands over the content of the template without its tag and length: the
    // card itself answers 6F15 before these bytes.
    EXPECT_EQ(sim::BytesHex({out, out + n}), "840E315041592E5359532E4444463031A503880101");
    ASSERT_EQ(CardReadRecord(1, 1, 100, true, &n, out), 0);
    EXPECT_EQ(sim::BytesHex({out, out + n}), "61124F07A000000004101050074352454449544F");
    // The directory has one record for the single application, and the card's 6A83 comes back as a
    // library error.
    EXPECT_EQ(CardReadRecord(1, 2, 100, true, &n, out), PP_ERR_RECORD_NOT_FOUND);
    const Bytes aid = sim::HexBytes("A0000000041010");
    ASSERT_EQ(CardSelect(0x00, aid.data(), 7, 255, true, &n, out), 0);
    ASSERT_EQ(CardGetProcessingOptions(0, nullptr, 255, &n, out), 0);
    // Here too the wrapper is gone: the card sends 800A before the two bytes of the interchange
    // profile, 5C00, and the file locator.
    EXPECT_EQ(sim::BytesHex({out, out + n}), "5C000801020210010300");
    // The certificate and the signed data are records of 254 bytes: two answer frames.
    const uint8_t records[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}};
    for (const auto& r : records) {
        // With false as the fifth argument the 70 template stays in the output, whereas the
        // directory record read with true began at 61.
        ASSERT_EQ(CardReadRecord(r[0], r[1], 255, false, &n, out), 0);
        EXPECT_EQ(out[0], 0x70);
    }
    // This is the length of the last record read, number 3 of SFI 2; the loop leaves the others
    // unmeasured.
    EXPECT_EQ(n, 254);
    ASSERT_EQ(CardGetData(0x9F17, 5, &n, out), 0);
    EXPECT_EQ(sim::BytesHex({out, out + n}), "03");
    // CLA, INS, P1 and P2 of VERIFY for a plaintext PIN. The pad adds the PIN block from the typed
    // digits, so the test never holds it.
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    uint8_t sw[2] = {0, 0};
    // A wrong PIN is still PP_OK, because the exchange itself worked; the card's verdict is in sw,
    // where 63C2 leaves two tries.
    ASSERT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "DIGITE A SENHA", 30, header, 2, nullptr, sw), PP_OK);
    EXPECT_EQ(sim::BytesHex({sw, sw + 2}), "63C2");
    ASSERT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "DIGITE A SENHA", 30, header, 2, nullptr, sw), PP_OK);
    EXPECT_EQ(sim::BytesHex({sw, sw + 2}), "9000");
    const Bytes cdol1(29, 0x00);
    ASSERT_EQ(CardGenerateAc(0x80, 29, cdol1.data(), 64, &n, out), 0);
    // The 18 bytes are 1 of cryptogram information, 2 of transaction counter, 8 of cryptogram and
    // 7 of issuer data, which therefore start at offset 11.
    ASSERT_EQ(n, 18);
    EXPECT_EQ(out[0], 0x80);
    // The issuer application data: length 06, key index, version 0C, CVR (offline PIN done).
    EXPECT_EQ(sim::BytesHex({out + 11, out + 18}), "06010C03A40000");
}

INSTANTIATE_TEST_SUITE_P(Forms, EmvCardInThePad, testing::ValuesIn(kForms));

// ---- the ready scenario files ---------------------------------------------------------------

const std::string kScenarios = std::string(TK_SOURCE_DIR) + "/sim/scenarios/";

// The sections of an INI text: section -> key -> value.
std::map<std::string, std::map<std::string, std::string>> Ini(const std::string& text) {
    std::map<std::string, std::map<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        // getline stops at the line feed, so a file with CRLF ends would leave a carriage return
        // on each value and spoil the hexadecimal read from it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            // The split is at the first '=', so a value may contain others. A repeated key keeps
            // its last value, and a section that appears twice is merged.
            out[section][line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}

TEST(EmvScenarioFiles, TheTestConfigurationHoldsTheCaKeysOfTheCards) {
    const std::string ini = support::ReadFile(kScenarios + "PPTUKO-test.ini");
    // The generated sections are looked for as one unbroken text, so a changed order or line end
    // in the file fails as well as a changed key.
    EXPECT_NE(ini.find(sim::emv::TestCaKeySections()), std::string::npos)
        << "run emv-ca-ini to renew the CA sections";
}

struct ScenarioFile {
    const char* file;
    std::vector<const char*> aids;
    const char* pdolData;
};

void PrintTo(const ScenarioFile& f, std::ostream* os) {
    *os << f.file;
}

class EmvScenarioFile : public testing::TestWithParam<ScenarioFile> {};

TEST_P(EmvScenarioFile, ItsApplicationsAreInTheTableAndTheirSdaDataVerify) {
    const ScenarioFile& f = GetParam();
    sim::Scenario scenario;
    std::string error;
    ASSERT_TRUE(sim::ScenarioLoad(kScenarios + f.file, &scenario, &error)) << error;
    ASSERT_TRUE(scenario.cards[0].builder);
    EXPECT_FALSE(scenario.cards[0].inserted);
    auto ini = Ini(support::ReadFile(kScenarios + "PPTUKO-test.ini"));
    std::string table;
    // The line end keeps the digits of one value from running into the next and forming an AID
    // that no entry holds.
    for (const auto& [key, value] : ini["EMV"]) table += value + "\n";
    for (const char* aid : f.aids) {
        EXPECT_NE(table.find(aid), std::string::npos) << aid;
        // A fresh card is built for each AID. The cast isn't checked at run time, so a file listed
        // here must describe an EMV card in slot 0.
        auto card = std::static_pointer_cast<sim::emv::EmvCard>(
            scenario.cards[0].builder->build(sim::HexBytes(scenario.cards[0].atrHex), &error));
        ASSERT_TRUE(card) << error;
        card->powerOn();
        const support::ReadCard read = support::ReadApplication(*card, aid, f.pdolData);
        ASSERT_EQ(read.failure, "");
        ASSERT_NE(read.find(0x8F), nullptr);
        // A section is named by the first 5 bytes of the AID and the CA key index in tag 8F, such
        // as A000000004 and F1. A missing section comes out empty here and shows up later as
        // failed checks.
        const auto& section = ini[std::string(aid).substr(0, 10) + sim::BytesHex(*read.find(0x8F))];
        std::string modulus;
        // The map runs through its keys in sorted order, so Mod00, Mod01 and the rest join into
        // the modulus correctly as long as their numbers have two digits.
        for (const auto& [key, value] : section) {
            if (key.rfind("Mod", 0) == 0) modulus += value;
        }
        const Bytes n = sim::HexBytes(modulus),
                    e = sim::HexBytes(section.count("Exp") ? section.at("Exp") : "");
        EXPECT_EQ(support::SdaFailures(read, &n, &e, "20250601"), std::set<std::string>{}) << aid;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EmvScenarioFile,
    testing::Values(ScenarioFile{"emv-domestic-credit.txt", {"A0000000041010"}, ""},
                    ScenarioFile{"emv-international-debit.txt", {"A0000000032010"}, "084000000000"},
                    ScenarioFile{"emv-two-apps-menu.txt", {"A0000000041010", "A0000000043060"}, ""},
                    ScenarioFile{"emv-declined.txt", {"A0000000041010"}, ""}));

}  // namespace
