// The purse makes no heap allocation on the library's side: PP_iGetCard recognising a purse
// card proper (identification, authentication with the class-01 module, directory, the purse
// chosen, its data, the balance shown), PP_iMPDebit with the confirmation and the PIN (the
// module prepared with the card's keys, the protected debit, the proof, the log entry), and
// PP_iMPReadLog. A test program of its own (allocation_counter.h counts on the library's side
// only). The purse parameters come from a fixed table.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc/allocation_counter.h"
#include "config/purse_params.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

// The purse parameters of sim/scenarios/purse_params.txt, as a fixed table.
struct Record {
    char type;
    int16_t number;
    const char* text;
};
const Record kRecords[] = {
    {'L', 0, "LST\x01\x02"},
    {'O', 0, "OPR9862,R$  .1"},
    {'N', 1, "N16105200001011  MOEDEIRO        00  098602050000000000       030"},
    {'X', 0, "XPR\x01"},
    {'W', 1, "W049PA0000000298600000000000000000000001XXL16196XXXXX"},
    {'?', 0, "DBT123456789012345"},
    {'Q', 0, "LOG001ABCD"},
    {'T', 0, "TRN07"},
};

int16_t ReadParameter(char type, int16_t number, int16_t maxLength, char* buffer) {
    for (const Record& r : kRecords) {
        if (r.type != type || r.number != number) continue;
        const size_t n = std::strlen(r.text);
        const size_t max = static_cast<size_t>(maxLength);
        std::memcpy(buffer, r.text, n < max ? n : max);
        if (n < max) buffer[n] = '\0';
        return 0;
    }
    return -220;
}
int16_t Mode() {
    return 1;
}
const PurseRecordSource kRecordSource = {ReadParameter, Mode};

std::string Scenario() {
    std::ifstream in(std::string(TK_SOURCE_DIR) + "/sim/scenarios/purse_balance.txt");
    std::stringstream text;
    text << in.rdbuf()
         << "purse log 000E03000BB80061A8075BCD150710041531948F41424344\n"
            "after \"VALOR A DEBITAR\" 300 key confirm\n"
            "after \"DIGITE A SENHA\" 300 text 9999\n"
            "after \"DIGITE A SENHA\" 300 text 1234\n";
    return text.str();
}

TEST(PurseAllocations, NoneForTheRecognitionTheDebitAndTheLog) {
    sim::SimPad pad;
    pad.scenario(Scenario());
    PurseSetRecords(&kRecordSource);
    ASSERT_EQ(PP_iOpen(), PP_OK);

    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE];
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 60;
    r.pszDate = "20250615";
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    int16_t rc = -9999;
    EXPECT_EQ(tk_alloc::LibrarySideAllocations([&] { rc = PP_iGetCard(&r); }), 0) << "PP_iGetCard";
    ASSERT_EQ(rc, PP_OK);
    ASSERT_EQ(r.wCardType, PP_CARD_PURSE);

    uint8_t out[PP_DEBIT_OUTPUT_SIZE_CURRENCY];
    PurseDebitRequest d{};
    d.wSize = sizeof(PurseDebitRequest);
    d.iTimeout = 30;
    d.dwAmount = 1000;
    d.wTransNo = 42;
    d.pszDateTime = "20250615143005";
    d.pOutput = out;
    EXPECT_EQ(tk_alloc::LibrarySideAllocations([&] { rc = PP_iMPDebit(&d); }), 0) << "PP_iMPDebit";
    ASSERT_EQ(rc, PP_OK);
    EXPECT_EQ(d.wLogStatus, PP_LOG_DONE);
    EXPECT_EQ(out[PP_DEBIT_OUTPUT_SIZE_CURRENCY - 1], '\r');

    // The card read again, and its log of two entries (the debit and an earlier one).
    r.wMode = PP_MODE_PURSE;
    ASSERT_EQ(PP_iGetCard(&r), PP_OK);
    char record[PP_LOG_OUTPUT_SIZE_CURRENCY];
    int16_t codes[3] = {};
    EXPECT_EQ(tk_alloc::LibrarySideAllocations([&] {
                  for (int16_t& c : codes) c = PP_iMPReadLog(record);
              }),
              0)
        << "PP_iMPReadLog";
    EXPECT_EQ(codes[0], PP_OK);
    EXPECT_EQ(codes[1], PP_OK);
    EXPECT_EQ(codes[2], PP_ERR_PURSE_LOG_END);

    EXPECT_EQ(PP_iClose(), PP_OK);
    PurseSetRecords(nullptr);
}

}  // namespace
