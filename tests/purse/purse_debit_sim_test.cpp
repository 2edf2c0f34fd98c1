// PP_iMPDebit end to end: the purse card read with PP_iGetCard from the simulated PIN pad, the
// customer confirming and keying the PIN there, the simulated card checking every MAC with the
// module's keys and taking the debit; and the line or the card failing at each step after the
// debit command went out.
#include <gtest/gtest.h>

#include <string>

#include "card/canary_buffer.h"
#include "cards/purse_card.h"
#include "purse/purse_sim_bench.h"
#include "purse/purse_session.h"
#include "tornikel.h"

using tk_test::PurseSimBench;

namespace {

const char kDateTime[] = "20240115103045";

struct Debit {
    PurseDebitRequest request = {};
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE_CURRENCY> out;
    explicit Debit(uint32_t amount) {
        request.wSize = sizeof(PurseDebitRequest);
        request.iTimeout = 30;
        request.dwAmount = amount;
        request.wTransNo = 77;
        request.pszDateTime = kDateTime;
        request.pOutput = out.data;
    }
};

sim::PurseCard* Card(PurseSimBench& b) {
    return dynamic_cast<sim::PurseCard*>(b.pad.card(0));
}

bool Shown(PurseSimBench& b, const std::string& line1, const std::string& line2) {
    for (const auto& s : b.pad.screens()) {
        if (s.line1 == line1 && s.line2 == line2) return true;
    }
    return false;
}

}  // namespace

TEST(PurseDebitSim, ConfirmedDebitIsTakenByTheCardAndItsLogHoldsTheEntry) {
    PurseSimBench b("purse_balance.txt", "after \"VALOR A DEBITAR\" 300 key #\n");
    ASSERT_EQ(b.ReadCard(), PP_OK);
    ASSERT_EQ(b.request.wCardType, PP_CARD_PURSE);
    uint32_t balance = 0;
    ASSERT_EQ(PP_iMPGetBalance(&balance), PP_OK);
    EXPECT_EQ(balance, 10000u);

    Debit d(1000);
    ASSERT_EQ(PP_iMPDebit(&d.request), PP_OK);
    EXPECT_EQ(d.request.wLogStatus, PP_LOG_DONE);
    EXPECT_TRUE(d.out.guardsIntact());
    EXPECT_EQ(d.out.data[PP_DEBIT_OUTPUT_SIZE_CURRENCY - 1], '\r');
    sim::PurseCard* card = Card(b);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->balance(), 9000u);
    EXPECT_EQ(card->counter(), 16u);
    ASSERT_FALSE(card->log().empty());
    EXPECT_EQ(card->log().front()[2], 0x03);
    EXPECT_TRUE(Shown(b, "VALOR A DEBITAR ", "R$   10,00   OK?"));
    EXPECT_TRUE(Shown(b, "SALDO DISPONIVEL", "R$   90,00      "));
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NO_PURSE_CARD);

    // Read again: the new balance, and the log's newest entry is this debit.
    ASSERT_EQ(b.ReadAgain(), PP_OK);
    ASSERT_EQ(PP_iMPGetBalance(&balance), PP_OK);
    EXPECT_EQ(balance, 9000u);
    CanaryBuffer<PP_LOG_OUTPUT_SIZE_CURRENCY> log;
    ASSERT_EQ(PP_iMPReadLog(log.text()), PP_OK);
    EXPECT_EQ(log.bytes(PP_LOG_OUTPUT_SIZE_CURRENCY).substr(0, 26), "0001603    1000    9000   ");
    EXPECT_TRUE(log.guardsIntact());
}

// The line or the card failing at each step after the debit command went out: the code and
// wLogStatus tell the host what happened, and the card shows it.
TEST(PurseDebitSim, EachWindowAfterTheDebitCommandIsToldExactly) {
    struct Case {
        const char* name;
        uint8_t ins;
        int occurrence;
        bool taken;
        int16_t result;
        uint16_t logStatus;
        uint32_t cardBalance;
        bool logged;
    } cases[] = {
        {"debit command lost before the card", 0xD6, 0, false, PP_ERR_COMM, PP_LOG_DEBIT_UNKNOWN,
         10000, false},
        {"debit taken, its answer lost", 0xD6, 0, true, PP_ERR_COMM, PP_LOG_DEBIT_UNKNOWN, 9000,
         false},
        {"card gone at the proof's date", 0x86, 0, false, PP_OK, PP_LOG_NO_PROOF, 9000, false},
        {"card gone at the proof's read", 0xB0, 0, false, PP_OK, PP_LOG_NO_PROOF, 9000, false},
        // The selections after the cut is set: key file, purse file, then the log file.
        {"card gone at the log file", 0xA4, 2, false, PP_OK, PP_LOG_FAILED, 9000, false},
        {"log entry taken, its answer lost", 0xDC, 0, true, PP_OK, PP_LOG_FAILED, 9000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PurseSimBench b("purse_balance.txt", "after \"VALOR A DEBITAR\" 300 key #\n");
        tk_test::CutCard* card = b.Cutting();
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(b.ReadCard(), PP_OK);
        sim::PurseCard* purse = dynamic_cast<sim::PurseCard*>(card->inner());
        ASSERT_NE(purse, nullptr);
        card->cutAt(c.ins, c.occurrence, c.taken);
        size_t logBefore = purse->log().size();
        std::vector<uint8_t> newest =
            purse->log().empty() ? std::vector<uint8_t>{} : purse->log().front();

        Debit d(1000);
        EXPECT_EQ(PP_iMPDebit(&d.request), c.result);
        EXPECT_TRUE(card->cut());
        EXPECT_EQ(d.request.wLogStatus, c.logStatus);
        EXPECT_EQ(purse->balance(), c.cardBalance);
        bool logged = purse->log().size() > logBefore ||
                      (!purse->log().empty() && purse->log().front() != newest);
        EXPECT_EQ(logged, c.logged);
        if (c.result == PP_OK) {
            EXPECT_EQ(d.out.data[PP_DEBIT_OUTPUT_SIZE_CURRENCY - 1], '\r');
            std::string proof = d.out.bytes(PP_DEBIT_OUTPUT_SIZE_CURRENCY).substr(18 + 45, 32);
            EXPECT_EQ(proof == std::string(32, '0'), c.logStatus == PP_LOG_NO_PROOF) << proof;
        } else {
            EXPECT_EQ(d.out.bytes(PP_DEBIT_OUTPUT_SIZE_CURRENCY),
                      std::string(PP_DEBIT_OUTPUT_SIZE_CURRENCY, ' '));
        }
        EXPECT_TRUE(d.out.guardsIntact());
        uint32_t balance = 1;
        EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NO_PURSE_CARD);
    }
}

// From the threshold on the purse application asks for the PIN: the file with PIN, mode 04,
// the PIN keyed at the PIN pad; a wrong PIN first is told and asked again.
TEST(PurseDebitSim, PinFromTheThresholdOnWithAWrongPinFirst) {
    PurseSimBench b("purse_balance.txt",
                    "after \"VALOR A DEBITAR\" 300 key #\n"
                    "after \"DIGITE A SENHA\" 500 text 9999\n"
                    "after \"DIGITE A SENHA\" 500 text 1234\n");
    ASSERT_EQ(b.ReadCard(), PP_OK);
    Debit d(5000);
    ASSERT_EQ(PP_iMPDebit(&d.request), PP_OK);
    EXPECT_EQ(d.request.wLogStatus, PP_LOG_DONE);
    EXPECT_EQ(Card(b)->balance(), 5000u);
    EXPECT_TRUE(Shown(b, "SENHA INCORRETA!", "Tente novamente."));
    // The purse file with PIN (5211) in the record.
    EXPECT_EQ(d.out.bytes(PP_DEBIT_OUTPUT_SIZE_CURRENCY).substr(18 + 37, 4), "5211");
}

// The PIN blocked during the debit: -41, nothing debited, and with option flags 2 bit 0x01 the
// purse invalidated on the card.
TEST(PurseDebitSim, PinBlockedInvalidatesThePurseWhenTheParametersSaySo) {
    for (bool invalidate : {false, true}) {
        SCOPED_TRACE(invalidate);
        PurseSimBench b("purse_balance.txt",
                        "purse pin-tries 1\n"
                        "after \"VALOR A DEBITAR\" 300 key #\n"
                        "after \"DIGITE A SENHA\" 500 text 9999\n");
        if (invalidate) {
            b.records.Set('N', 1,
                          "N16105200001011  MOEDEIRO        00  198601050000000000       030");
        }
        ASSERT_EQ(b.ReadCard(), PP_OK);
        Debit d(5000);
        EXPECT_EQ(PP_iMPDebit(&d.request), PP_ERR_PIN_BLOCKED);
        EXPECT_EQ(Card(b)->balance(), 10000u);
        EXPECT_TRUE(Shown(b, "SENHA INCORRETA!", "Senha bloqueada."));
        EXPECT_EQ(b.pad.screenLine(0), std::string(16, ' '));
        // An invalidated purse answers its selection 62 84 at the next card request.
        EXPECT_EQ(b.ReadAgain(), invalidate ? PP_ERR_CARD_BLOCKED : PP_OK);
    }
}

// A chip purse application: balance and expiry from the card, the debit key, the counter, the
// appended record (the debit), and the output record of 77 bytes.
TEST(PurseDebitSim, ChipPurseDebitAppendsTheRecordAndTheCardTakesIt) {
    PurseSimBench b("chip_purse.txt", "after \"VALOR A DEBITAR\" 300 key #\n");
    b.records.Set('N', 1, "N1631A0000001234501MOEDEIRO        00  098600000000000000       030");
    ASSERT_EQ(b.ReadCard(), PP_OK);
    ASSERT_EQ(b.request.wCardType, PP_CARD_PURSE);
    ASSERT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CHIP);
    Debit d(1000);
    ASSERT_EQ(PP_iMPDebit(&d.request), PP_OK);
    EXPECT_EQ(d.request.wLogStatus, PP_LOG_DONE);
    std::string out = d.out.bytes(PP_DEBIT_OUTPUT_SIZE_CURRENCY);
    EXPECT_EQ(out[3], '4');
    EXPECT_EQ(out[PP_DEBIT_OUTPUT_CHIP_LEN - 1], '\r');
    EXPECT_EQ(out.substr(PP_DEBIT_OUTPUT_CHIP_LEN),
              std::string(PP_DEBIT_OUTPUT_SIZE_CURRENCY - PP_DEBIT_OUTPUT_CHIP_LEN, ' '));
    // Sequence 7 + 1 as 16 hexadecimal characters, then the card's 8-byte answer.
    EXPECT_EQ(out.substr(44, 16), "0008000000000000");
    EXPECT_NE(out.substr(60, 16), std::string(16, '0'));
    EXPECT_TRUE(d.out.guardsIntact());
    uint32_t balance = 0;
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NO_PURSE_CARD);

    ASSERT_EQ(b.ReadAgain(), PP_OK);
    ASSERT_EQ(PP_iMPGetBalance(&balance), PP_OK);
    EXPECT_EQ(balance, 9000u);
}
