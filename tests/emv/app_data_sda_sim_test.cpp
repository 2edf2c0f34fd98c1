// The application data step and SDA against the simulator's virtual EMV card in the pad's
// slot, signed for real, through the card-slot service and its exchange trace: a card that
// passes, and the checks its switches spoil, with the trace message and the TVR they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cards/emv_sda.h"
#include "cards/test_keys.h"
#include "config/trace.h"
#include "core/scenario.h"
#include "emv/app_data.h"
#include "emv/sda.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "support/hex.h"
#include "support/read_file.h"
#include "support/temp_dir.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const uint8_t kAid[] = {0xA0, 0x00, 0x00, 0x00, 0x04, 0x10, 0x10};

// The CA test key in the pad's PPTUKO.INI, as the simulator's tool prints it.
void WriteCaKey(sim::SimPad& pad, const char* name, const char* section) {
    const sim::keys::RsaKeyPair* key = sim::keys::TestRsaKey(name);
    ASSERT_NE(key, nullptr);
    pad.ini(section, "Exp", support::HexText(key->exponent.data(), key->exponent.size()));
    for (size_t at = 0, k = 0; at < key->modulus.size(); at += 32, ++k) {
        char piece[8];
        std::snprintf(piece, sizeof piece, "Mod%02zu", k);
        pad.ini(section, piece,
                support::HexText(key->modulus.data() + at,
                                 std::min<size_t>(32, key->modulus.size() - at)));
    }
}

struct CardRun {
    int16_t appData;
    int16_t sda;
    uint8_t tvr;
    uint8_t tsi;
    std::string trace;
};

CardRun RunCard(const std::string& statements) {
    sim::SimPad pad;
    pad.identification("0206061CHIPV2");  // binary card data: records of 254 bytes
    tk_test::TempDir dir("tk-emv-sim");
    const std::string tracePath = dir.Path("trace.log");
    WriteCaKey(pad, "ca-1984", "A000000004F3");
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ScenarioParse(
        "card 0 emv app A0000000041010\ncard 0 emv ca-key ca-1984\n" + statements, &scenario,
        &error))
        << error;
    sim::ScenarioApply(scenario, pad.device(), 0);
    CardRun run = {};
    EXPECT_EQ(PP_iOpen(), PP_OK);
    TraceSetFileName(tracePath.c_str());
    EXPECT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), PP_OK);
    EmvTerminalDataSetUp("20250601");
    run.appData = EmvReadAppData(kAid, sizeof kAid);
    run.sda = run.appData == PP_OK ? EmvSda(kAid, sizeof kAid, "20250601") : PP_OK;
    run.tvr = EmvTvr()[0];
    run.tsi = EmvTsi()[0];
    PP_iClose();
    TraceSetFileName("");
    run.trace = support::ReadFile(tracePath);
    StoreClear();
    return run;
}

TEST(EmvAppDataAndSdaInThePad, a_signed_virtual_card_passes_and_each_spoilt_check_is_caught) {
    struct Row {
        const char* statements;
        const char* message;  // "" for a card that passes
        uint8_t tvr;
    };
    const Row rows[] = {
        {"", "", 0x00},
        {"card 0 emv issuer-key issuer-1984\n", "", 0x00},  // with a remainder
        {"card 0 emv sda off\n", "*** SDA not supported", 0x80},
        {"card 0 emv sda-break ca-key-missing\n", "*** CAPK ausente", 0x40},
        {"card 0 emv sda-break cert-hash\n", "*** 1o hash invalido", 0x40},
        {"card 0 emv issuer-key issuer-1984\ncard 0 emv sda-break remainder-missing\n",
         "*** IssPKRem ausente", 0x60},
        {"card 0 emv sda-break issuer-id-short\n", "*** PAN invalido no certificado", 0x40},
        {"card 0 emv sda-break cert-expired\n", "*** Certificado expirado", 0x40},
        {"card 0 emv sda-break ssad-hash\n", "*** 2o hash invalido", 0x40},
        {"card 0 emv sda-break record-data\n", "*** 2o hash invalido", 0x40},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.statements);
        const CardRun run = RunCard(row.statements);
        EXPECT_EQ(run.appData, PP_OK);
        EXPECT_EQ(run.sda, PP_OK);
        EXPECT_EQ(run.tvr, row.tvr);
        EXPECT_EQ(run.tsi, row.tvr == 0x80 ? 0x00 : 0x80);
        // The step headings, then the exchanges of the final SELECT, GET PROCESSING OPTIONS
        // and the five records.
        const size_t gpo = run.trace.find("\n\n-- EMV: Get Processing Options\n\nEXCHANGE (0)");
        const size_t read = run.trace.find("\n\n-- EMV: Read Application Data\n\nEXCHANGE (0)");
        EXPECT_NE(gpo, std::string::npos);
        EXPECT_NE(read, std::string::npos);
        EXPECT_LT(gpo, read);
        size_t exchanges = 0;
        for (size_t at = run.trace.find("EXCHANGE"); at != std::string::npos;
             at = run.trace.find("EXCHANGE", at + 1)) {
            ++exchanges;
        }
        EXPECT_EQ(exchanges, 7u);
        const size_t message = run.trace.find("\n\n***");
        if (row.message[0] == '\0') {
            EXPECT_EQ(message, std::string::npos);
        } else {
            EXPECT_NE(run.trace.find(std::string("\n\n") + row.message), std::string::npos);
        }
    }
}

}  // namespace
