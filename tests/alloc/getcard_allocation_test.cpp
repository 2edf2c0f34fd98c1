// PP_iGetCard makes no heap allocation on the path of a whole EMV transaction: selection with a
// menu, application data, SDA under the 1984-bit CA key, offline PIN, GENERATE AC and the
// security module's ARQC check. A test program of its own (allocation_counter.h counts on the
// library's side only).
#include <gtest/gtest.h>

#include <cstdlib>

#include "alloc/allocation_counter.h"
#include "support/emv_scenario_pad.h"
#include "tornikel.h"

namespace {

struct Case {
    const char* file;
    const char* extra;
    int16_t rc;
};

class GetCardAllocations : public ::testing::TestWithParam<Case> {};

TEST_P(GetCardAllocations, NoneOnTheLibrarysSide) {
    // The menu of two applications, then the 1984-bit CA key of the domestic card.
    // Tracing off: each trace operation opens its file, which the C library gives a buffer.
    support::EmvScenarioPad pad(GetParam().file, GetParam().extra, false);

    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE],
        data[PP_TRACK1_DATA_SIZE];
    char date[] = "20250615";
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 60;
    r.pszDate = date;
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    r.pszTrack1Data = data;
    int16_t rc = 0;
    EXPECT_EQ(tk_alloc::LibrarySideAllocations([&] { rc = PP_iGetCard(&r); }), 0);
    EXPECT_EQ(rc, GetParam().rc);
    EXPECT_EQ(r.wCardType, GetParam().rc == PP_OK ? PP_CARD_EMV : PP_CARD_NONE);
}

// The counting itself works: an allocation on the library's side is seen.
TEST(GetCardAllocationCounter, CountsWhatIsAllocatedWhileOn) {
    int* p = nullptr;
    void* q = nullptr;
    const long n = tk_alloc::AllAllocations([&] {
        p = new int(1);
        q = std::malloc(8);
    });
    delete p;
    std::free(q);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(n, 2);
#else
    EXPECT_EQ(n, 1);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, GetCardAllocations,
    ::testing::Values(Case{"emv-two-apps-menu.txt", "", PP_OK},
                      Case{"emv-domestic-credit.txt",
                           // a menu of two: a debit application beside the credit one
                           "card 0 emv app A0000000043060\ncard 0 emv label DEBITO\n"
                           "card 0 emv priority 2\nafter \"Selecionar\" 600 key confirm\n",
                           PP_OK},
                      Case{"emv-domestic-credit.txt", "card 0 emv tamper-ac", PP_ERR_SAM_REFUSED}));

}  // namespace
