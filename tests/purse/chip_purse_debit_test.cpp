// PP_iMPDebit on a chip purse application: the card's purse data (E5 with the balance C4 and
// the expiry 5F24) judged before the module is set up for the debit.
#include <gtest/gtest.h>

#include <string>

#include "card/canary_buffer.h"
#include "config/config.h"
#include "purse/purse_script.h"
#include "purse/purse_session.h"
#include "tornikel.h"

using tk_test::PurseScript;

namespace {

const char kDateTime[] = "20240115103045";

}  // namespace

// The purse data come with GET DATA 01 28 (class-01 module); a refusal there ends the debit
// before anything goes to the module, and the purse session is over.
TEST(ChipPurseDebit, PurseDataAreJudgedBeforeTheDebitKey) {
    struct Case {
        const char* name;
        const char* answer;  // the answer to 00 CA 01 28 00
        int16_t result;
    } cases[] = {
        {"no E5", "E6 05 5F 24 02 27 12 90 00", PP_ERR_CARD_DATA},
        {"no C4", "E5 06 5F 24 03 27 12 31 90 00", PP_ERR_CARD_DATA},
        {"balance below the amount", "E5 0A C4 02 03 E7 5F 24 03 27 12 31 90 00",
         PP_ERR_PURSE_CARD_AMOUNT},
        {"an empty balance reads as 0", "E5 08 C4 00 5F 24 03 27 12 31 90 00",
         PP_ERR_PURSE_CARD_AMOUNT},
        {"no 5F24", "E5 04 C4 02 27 10 90 00", PP_ERR_CARD_DATA},
        {"5F24 not decimal", "E5 0A C4 02 27 10 5F 24 03 27 1A 31 90 00", PP_ERR_CARD_DATA},
        {"expired", "E5 0A C4 02 27 10 5F 24 03 23 12 31 90 00", PP_ERR_PURSE_EXPIRED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PurseScript s;
        tk_test::SetChipPurseSession();
        g_terminalSettings.bDebConf = 0;
        s.Card("00 CA 01 28 00", c.answer);
        CanaryBuffer<PP_DEBIT_OUTPUT_SIZE> out;
        PurseDebitRequest d = {};
        d.wSize = sizeof d;
        d.dwAmount = 1000;
        d.wTransNo = 1234;
        d.pszDateTime = kDateTime;
        d.pOutput = out.data;
        EXPECT_EQ(PP_iMPDebit(&d), c.result);
        EXPECT_TRUE(s.Finished()) << s.Left();
        EXPECT_TRUE(s.SamPower().empty());
        EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_SIZE), std::string(PP_DEBIT_OUTPUT_SIZE, ' '));
        EXPECT_TRUE(out.guardsIntact());
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
        EXPECT_EQ(g_purseSession.dwBalance, 10000u);
    }
}
