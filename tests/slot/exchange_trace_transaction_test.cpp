// The trace of a whole EMV transaction through PP_iGetCard, read from its file: every exchange
// of both slots is there, and no PIN, no clear card number, track 2 equivalent data, cardholder
// name or track 1 discretionary data -- also where the card number travels on to the security
// module, and where the card's CDOL1 asks for the cardholder data.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/emv_scenario_pad.h"
#include "tornikel.h"

namespace {

// A card number whose hidden digits (7 to 12) are easy to tell from other data.
const char kPan[] = "5067219876543212";
const char kHidden[] = "987654";
const char kName[] = "SILVA/JOAO CARLOS";

struct TraceCase {
    const char* name;
    const char* extra;
    int moduleExchanges;
};

void PrintTo(const TraceCase& c, std::ostream* os) {
    *os << c.name;
}

const TraceCase kCases[] = {
    {"a second-generation pad builds VERIFY; the module checks the ARQC", "", 8},
    {"the library builds VERIFY from the typed PIN", "id 0206061CHIPV2", 8},
    {"CDOL1 asks for the PAN, track 2 and the name", "card 0 emv tag 8C 5A0857135F20119505", 8},
};

// The hexadecimal digits of every dump line ("Cmd >> ...", "Rsp >> ..."), one string a line.
std::vector<std::string> DumpDigits(const std::string& trace) {
    std::vector<std::string> out;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Cmd >>", 0) != 0 && line.rfind("Rsp >>", 0) != 0) continue;
        std::string digits;
        for (char c : line.substr(6)) {
            if (c != ' ') digits += c;
        }
        out.push_back(digits);
    }
    return out;
}

std::string AsciiHex(const std::string& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
    }
    return out;
}

class TransactionTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TransactionTrace, HoldsNoPinAndNoClearCardholderData) {
    const TraceCase& c = GetParam();
    support::EmvScenarioPad pad(
        "emv-domestic-credit.txt",
        std::string("card 0 emv pan ") + kPan + "\ncard 0 emv name " + kName + "\n" + c.extra);
    char track2[PP_TRACK2_SIZE] = "", pan[PP_PAN_SIZE] = "", name[PP_NAME_SIZE] = "";
    char date[] = "20250615";
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 60;
    r.pszDate = date;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    ASSERT_EQ(PP_iGetCard(&r), PP_OK);
    ASSERT_STREQ(pan, kPan);  // the host gets the card data in the clear
    ASSERT_STREQ(name, kName);

    const std::string trace = pad.Trace();
    // Every exchange is traced, those of the module slot too.
    size_t module = 0;
    for (size_t at = trace.find("EXCHANGE (1)"); at != std::string::npos;
         at = trace.find("EXCHANGE (1)", at + 1)) {
        ++module;
    }
    EXPECT_EQ(module, static_cast<size_t>(c.moduleExchanges));
    EXPECT_NE(trace.find("EXCHANGE (0)"), std::string::npos);

    // No text of the card data.
    EXPECT_EQ(trace.find(kPan), std::string::npos);
    EXPECT_EQ(trace.find(kName), std::string::npos);
    EXPECT_EQ(trace.find(track2), std::string::npos);
    for (const std::string& digits : DumpDigits(trace)) {
        SCOPED_TRACE(digits);
        // The hidden digits of the number in no nibble alignment; its first six and last four
        // digits may stand (they are what a receipt shows).
        EXPECT_EQ(digits.find(kHidden), std::string::npos);
        // Neither the cardholder name nor the track 1 discretionary data as bytes.
        EXPECT_EQ(digits.find(AsciiHex("SILVA")), std::string::npos);
        EXPECT_EQ(digits.find(AsciiHex("JOAO CARLOS")), std::string::npos);
        EXPECT_EQ(digits.find(AsciiHex("123456789012")), std::string::npos);
        // No PIN: neither its format 2 block nor its digits as characters.
        EXPECT_EQ(digits.find("241234"), std::string::npos);
        EXPECT_EQ(digits.find(AsciiHex("1234")), std::string::npos);
    }
    // The masked forms are there: the number with its first six and last four digits.
    EXPECT_NE(trace.find("5A 08 50 67 21 FF FF FF 32 12"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transactions, TransactionTrace, ::testing::ValuesIn(kCases));

}  // namespace
