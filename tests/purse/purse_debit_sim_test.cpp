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
    EXPECT_EQ(log.bytes(PP_LOG_OUTPUT_SIZE_CURRENCY).substr(0, 26),
              "0001603    1000    9000   ");
    EXPECT_TRUE(log.guardsIntact());
}
