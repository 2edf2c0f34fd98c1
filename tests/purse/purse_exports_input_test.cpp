// Bad input from the host to the purse exports: the code, and nothing written outside the
// records and buffers (guard bytes on both sides), nothing sent to card or module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/session.h"
#include "card/canary_buffer.h"
#include "purse/purse_script.h"
#include "purse/purse_session.h"
#include "tornikel.h"

using tk_test::PurseScript;

namespace {

// Puts the request between two bands of 8 bytes so that a write just before or just past it shows
// up in intact(). The bands are byte arrays, which need no alignment, so the second one starts
// right where the request ends.
struct GuardedRequest {
    uint8_t before[8];
    PurseDebitRequest request;
    uint8_t after[8];
    GuardedRequest() {
        // The order matters: the pattern goes over the whole object first and the request is
        // zeroed after it. The other way round the request would start as 0xA5 bytes, and fields a
        // case does not set, such as iTimeout, would hold garbage.
        std::memset(this, 0xA5, sizeof *this);
        std::memset(&request, 0, sizeof request);
    }
    bool intact() const {
        for (int i = 0; i < 8; ++i) {
            if (before[i] != 0xA5 || after[i] != 0xA5) return false;
        }
        return true;
    }
};

}  // namespace

TEST(PurseExportsInput, DebitRequestChecksComeInTheirOrderAndWriteNothingOutside) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    EXPECT_EQ(PP_iMPDebit(nullptr), PP_ERR_PARAM);

    // Each row is a valid debit with one thing wrong, except "no purse comes before amount 0",
    // which has two and so fixes which check wins. The rows with filled false are those refused
    // for the size or the output pointer, before anything may be written through the request.
    struct Case {
        const char* name;
        uint16_t size;
        uint32_t amount;
        const char* dateTime;
        bool output;
        bool purse;
        bool open;
        int16_t result;
        bool filled;  // the output filled with spaces, wLogStatus and wReceipt 0
    } cases[] = {
        {"wSize 28", 28, 1000, "20240115103045", true, true, true, PP_ERR_PARAM, false},
        {"wSize 0", 0, 1000, "20240115103045", true, true, true, PP_ERR_PARAM, false},
        {"no output buffer", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, "20240115103045", false, true, true,
         PP_ERR_PARAM, false},
        {"no purse", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, "20240115103045", true, false, true,
         PP_ERR_NO_PURSE_CARD, true},
        {"no purse comes before amount 0", PP_PURSE_DEBIT_REQUEST_SIZE, 0, "20240115103045", true,
         false, true, PP_ERR_NO_PURSE_CARD, true},
        {"amount 0", PP_PURSE_DEBIT_REQUEST_SIZE, 0, "20240115103045", true, true, true,
         PP_ERR_PARAM, true},
        {"no date and time", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, nullptr, true, true, true,
         PP_ERR_PARAM, true},
        {"date and time of 12 digits", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, "202401151030", true,
         true, true, PP_ERR_PARAM, true},
        {"month 13", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, "20241315103045", true, true, true,
         PP_ERR_PARAM, true},
        {"a letter", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, "2024011510304A", true, true, true,
         PP_ERR_PARAM, true},
        {"session closed", PP_PURSE_DEBIT_REQUEST_SIZE, 1000, "20240115103045", true, true, false,
         PP_ERR_NOT_OPEN, true},
        {"amount above the balance", static_cast<uint16_t>(sizeof(PurseDebitRequest)), 10001,
         "20240115103045", true, true, true, PP_ERR_PURSE_AMOUNT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the session for each row, before the flags below change it, because an earlier
        // row may have closed it or removed the purse.
        tk_test::SetPurseCardSession();
        SessionSetOpen(c.open);
        if (!c.purse) g_purseSession.wPurseKind = PURSE_KIND_NONE;
        GuardedRequest g;
        CanaryBuffer<PP_DEBIT_OUTPUT_SIZE> out;
        g.request.wSize = c.size;
        g.request.dwAmount = c.amount;
        g.request.pszDateTime = c.dateTime;
        g.request.pOutput = c.output ? out.data : nullptr;
        // 7 is neither 0 nor a value the call should leave, so the checks below can tell a cleared
        // field from one that was not touched.
        g.request.wReceipt = 7;
        g.request.wLogStatus = 7;
        EXPECT_EQ(PP_iMPDebit(&g.request), c.result);
        EXPECT_TRUE(g.intact());
        EXPECT_TRUE(out.guardsIntact());
        if (c.filled) {
            EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_SIZE), std::string(PP_DEBIT_OUTPUT_SIZE, ' '));
            EXPECT_EQ(g.request.wReceipt, 0);
            EXPECT_EQ(g.request.wLogStatus, 0);
        } else {
            EXPECT_EQ(out.untouched(), PP_DEBIT_OUTPUT_SIZE);
            EXPECT_EQ(g.request.wReceipt, 7);
            EXPECT_EQ(g.request.wLogStatus, 7);
        }
        // Refused before the debit: the purse session stays as it was.
        EXPECT_EQ(g_purseSession.wPurseKind, c.purse ? PURSE_KIND_CARD : PURSE_KIND_NONE);
        EXPECT_TRUE(s.Shown().empty());
    }
    // The script serves all rows, so this one check after the loop covers every call above.
    EXPECT_TRUE(s.Sent().empty());
    // The open state is not part of the script object, so it is set back for whatever runs next,
    // whichever row came last.
    SessionSetOpen(true);
}

// The amount stays 0 from the initialiser. That refusal comes after the output is filled, so the
// length used in mode 1 can be seen without a debit taking place.
TEST(PurseExportsInput, CurrencyModeFillsOneHundredBytes) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    s.records.SetMode(1);
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE_CURRENCY> out;
    PurseDebitRequest r = {};
    r.wSize = PP_PURSE_DEBIT_REQUEST_SIZE;
    r.pszDateTime = "20240115103045";
    r.pOutput = out.data;
    EXPECT_EQ(PP_iMPDebit(&r), PP_ERR_PARAM);  // amount 0
    EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_SIZE_CURRENCY),
              std::string(PP_DEBIT_OUTPUT_SIZE_CURRENCY, ' '));
    EXPECT_TRUE(out.guardsIntact());
}

// All calls share one request, one script and one purse session, so each ending must leave the
// purse usable for the next call.
TEST(PurseExportsInput, DebitsSwitchedOffAndTheCustomerNotConfirmingLeaveThePurse) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE> out;
    PurseDebitRequest r = {};
    r.wSize = PP_PURSE_DEBIT_REQUEST_SIZE;
    r.iTimeout = 0;
    r.dwAmount = 1000;
    r.pszDateTime = "20240115103045";
    r.pOutput = out.data;
    // Bit 0x01 refuses the debit before the question is shown. The options are global and go back
    // to 0 below, or the later calls would stop here too.
    g_purseApp.bOptions = 0x01;
    EXPECT_EQ(PP_iMPDebit(&r), PP_ERR_PURSE_DISABLED);
    g_purseApp.bOptions = 0;

    // The key '1' at the confirmation: 49, the display cleared, nothing sent, purse kept.
    s.keys = {'1'};
    EXPECT_EQ(PP_iMPDebit(&r), '1');
    EXPECT_EQ(s.keyWaits.back(), -1);  // no time-out: wait -1
    // The comparison is with the whole list, so it also proves that the switched-off call showed
    // nothing. The amount 1000 appears as 10,00, with two decimal places.
    EXPECT_EQ(s.Shown(), (std::vector<std::string>{"VALOR A DEBITAR\rR$   10,00   OK?", ""}));
    // Cancel and time-out come back as they are.
    s.keys = {PP_ERR_CANCELLED};
    EXPECT_EQ(PP_iMPDebit(&r), PP_ERR_CANCELLED);
    // No new key is queued after the cancel, so this call ends in the time-out.
    EXPECT_EQ(PP_iMPDebit(&r), PP_ERR_TIMEOUT);
    // A display error at the question is returned without a key wait.
    s.failDisplayOf = "VALOR A DEBITAR\rR$   10,00   OK?";
    // Counted before the call, since reaching the confirmation would add a second wait after the
    // poll.
    size_t waits = s.keyWaits.size();
    EXPECT_EQ(PP_iMPDebit(&r), PP_ERR_COMM);
    EXPECT_EQ(s.keyWaits.size(), waits + 1);  // only the stale-key poll
    EXPECT_TRUE(s.Sent().empty());
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CARD);
    EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_SIZE), std::string(PP_DEBIT_OUTPUT_SIZE, ' '));
}

// The first half runs with the session closed and proves that outputs are cleared even when the
// call is refused, so the host cannot take an old value for an answer. The second half opens the
// session and passes null pointers.
TEST(PurseExportsInput, QueryOutputsAreClearedFirstAndNullBuffersRefused) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    SessionSetOpen(false);
    uint32_t balance = 5;
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NOT_OPEN);
    EXPECT_EQ(balance, 0u);
    balance = 5;
    EXPECT_EQ(PP_iMPCheckPurse("x", &balance), PP_ERR_NOT_OPEN);
    EXPECT_EQ(balance, 0u);
    // This output is preset to 1, not 0 like the balance; starting from 7 shows that the call
    // wrote it.
    uint16_t done = 7;
    EXPECT_EQ(PP_iMPBlackList(&done), PP_ERR_NOT_OPEN);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(PP_iMPShowBalance(), PP_ERR_NOT_OPEN);
    CanaryBuffer<PP_LOG_OUTPUT_SIZE> log;
    EXPECT_EQ(PP_iMPReadLog(log.text()), PP_ERR_NOT_OPEN);
    EXPECT_EQ(log.bytes(PP_LOG_OUTPUT_SIZE), std::string(PP_LOG_OUTPUT_SIZE, ' '));
    EXPECT_TRUE(log.guardsIntact());
    CanaryBuffer<PP_PAN_SIZE> pan;
    CanaryBuffer<PP_NAME_SIZE> name;
    EXPECT_EQ(PP_iMPGetCardInfo(pan.text(), name.text()), PP_ERR_NOT_OPEN);
    // Only the terminator at the start is checked for the two texts; the bytes behind it are not
    // promised to be cleared.
    EXPECT_EQ(pan.data[0], 0);
    EXPECT_EQ(name.data[0], 0);
    CanaryBuffer<PP_SAM_INFO_LEN> sam;
    EXPECT_EQ(PP_iMPGetSamInfo(sam.text()), PP_ERR_NOT_OPEN);
    // Just the first 8 bytes are zeroed on refusal, and the next check holds the call to leaving
    // the rest of the buffer alone.
    EXPECT_EQ(sam.bytes(8), std::string(8, '\0'));
    EXPECT_EQ(sam.untouched(), PP_SAM_INFO_LEN - 8);

    // With the session open, the closed state can no longer be the reason for a refusal, so the
    // code must come from the null pointer.
    SessionSetOpen(true);
    EXPECT_EQ(PP_iMPGetBalance(nullptr), PP_ERR_PARAM);
    EXPECT_EQ(PP_iMPCheckPurse("x", nullptr), PP_ERR_PARAM);
    EXPECT_EQ(PP_iMPReadLog(nullptr), PP_ERR_PARAM);
    // Each pointer is null in turn while the other is valid, so one missing buffer is enough to
    // refuse the call.
    EXPECT_EQ(PP_iMPGetCardInfo(nullptr, name.text()), PP_ERR_PARAM);
    EXPECT_EQ(PP_iMPGetCardInfo(pan.text(), nullptr), PP_ERR_PARAM);
    EXPECT_EQ(PP_iMPGetSamInfo(nullptr), PP_ERR_PARAM);
    EXPECT_TRUE(s.Sent().empty());
    EXPECT_TRUE(s.Shown().empty());
}
