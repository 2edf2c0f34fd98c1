// The virtual EMV card answers the commands a terminal sends it, row by row: selection of the
// payment system directory and its records, nested directories, the list of AIDs with partial
// names and next occurrence, blocked applications, GET PROCESSING OPTIONS in both formats with
// a PDOL, a card without it read through its fixed record, PIN try counter and VERIFY, GENERATE
// AC, and status words and answers given by statement.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/emv_card.h"

namespace {

// One exchange with the card: the command goes out in hexadecimal, and the answer is compared with
// what comes back, status word included. Both texts may hold spaces, which NoSpaces takes out
// before use, so that a row can set templates, values and status words apart.
struct Step {
    const char* command;
    // The whole answer in hexadecimal, or a beginning and an end around a '*'.
    const char* answer;
};

// A dialogue with one card. The statements describe the card and the steps run on it in order, so
// what a step expects can depend on those before it: in the first row the second GENERATE AC with
// the same data as the last one answers 6985.
struct Case {
    const char* name;
    const char* statements;
    std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// without it a failed case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Only the first '*' is a wildcard, and it may stand for nothing. For "7035*9000" the head is 7035
// and the tail 9000, so 70359000 matches as well as any longer text with these ends.
bool Matches(const std::string& expected, const std::string& actual) {
    const size_t star = expected.find('*');
    if (star == std::string::npos) return expected == actual;
    const std::string head = expected.substr(0, star), tail = expected.substr(star + 1);
    // The length is tested first: it keeps head and tail from sharing digits, and it keeps the
    // unsigned subtraction below from wrapping round when the answer is shorter than the tail.
    return actual.size() >= head.size() + tail.size() &&
           actual.compare(0, head.size(), head) == 0 &&
           actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0;
}

std::string NoSpaces(const char* text) {
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p != ' ') out += *p;
    }
    return out;
}

const char kSelectPse[] = "00A404000E315041592E5359532E444446303100";
const char kTwoApps[] =
    "app A0000000041010\n label CREDITO\n priority 1\n"
    "app A0000000043060\n label DEBITO\n priority 2 confirm\n";
// Lc 1D is 29 bytes, hence 58 zero digits, and the last 00 is Le. kCases keeps pointers into this
// string and the next, so both must be defined above it, stay unchanged and live as long as the
// tests.
const std::string kCdol1Zeros = "80AE80001D" + std::string(58, '0') + "00";
// Lc 1F is 31 bytes, hence 62 zero digits.
const std::string kCdol2Zeros = "80AE40001F" + std::string(62, '0') + "00";

// P2 of READ RECORD is the SFI times 8 plus 4, so 0C, 14 and 1C name SFI 1, 2 and 3. In the first
// row the processing options end with the file locator 08010202 10010300: records 1 to 2 of SFI 1
// and 1 to 3 of SFI 2. Record 3 of SFI 1 therefore answers 6A83 and SFI 3 answers 6A82. Lengths
// count bytes: 6F15 covers 16 bytes for 840E with its name and 5 for A503880101, 21 in all.
const Case kCases[] = {
    {"directory method, two applications, a whole transaction",
     kTwoApps,
     {{kSelectPse, "6F15840E315041592E5359532E4444463031A503880101 9000"},
      {"00B2010C00",
       "702D 6115 4F07A0000000041010 5007435245444954 4F 870101"
       " 6114 4F07A0000000043060 5006444542 49544F 870182 9000"},
      {"00B2020C00", "6A83"},
      {"00A4040007A000000004101000", "6F178407A0000000041010A50C5007435245444954 4F870101 9000"},
      {"80A8000002830000", "800A5C000801020210010300 9000"},
      {"00B2010C00", "7035 5711 5067210000000012D30122010000000000*9000"},
      {"00B2030C00", "6A83"},
      {"00B2031C00", "6A82"},
      {"80CA9F1700", "9F170103 9000"},
      {"0020008008241234FFFFFFFFFF", "9000"},
      {kCdol1Zeros.c_str(), "8012 80 0002*06010C03A40000 9000"},
      {kCdol2Zeros.c_str(), "8012 40 0002*06010C03640000 9000"},
      {kCdol2Zeros.c_str(), "6985"}}},
    {"list method: a partial AID selects each occurrence in turn",
     "no-pse\napp A0000000031010\n label VISA CREDITO\napp A0000000032010\n label VISA DEBITO\n",
     {{kSelectPse, "6A82"},
      {"00A4040005A00000000300", "6F198407A0000000031010*9000"},
      {"00A4040205A00000000300", "6F188407A0000000032010*9000"},
      {"00A4040205A00000000300", "6A82"},
      {"00A4040007A000000003101000", "6F198407A0000000031010*9000"},
      {"00A4040007A000000003301000", "6A82"}}},
    {"nested directory below the payment system directory",
     "ddf DDF.BR.01 2\napp A0000000041010\n in DDF.BR.01\n label CREDITO\n",
     {{kSelectPse, "6F15840E315041592E5359532E4444463031A503880101 9000"},
      {"00B2010C00", "700D 610B 9D09 4444462E42522E3031 9000"},
      {"00A4040009 4444462E42522E3031 00", "6F10 8409 4444462E42522E3031 A503880102 9000"},
      {"00B2011400", "7014 6112 4F07A0000000041010 5007435245444954 4F 9000"},
      {"00B2021400", "6A83"}}},
    {"a blocked application answers its FCI with 62 83 and again to GET RESPONSE",
     "app A0000000041010\n blocked\n",
     {{"00A4040007A000000004101000", "6F0B8407A0000000041010A500 6283"},
      {"00C0000000", "6F0B8407A0000000041010A500 9000"}}},
    {"a blocked application of a T=0 card gives 62 83 alone and its FCI to GET RESPONSE",
     "card 0 t0-procedure\napp A0000000041010\n blocked\n",
     {{"00A4040007A0000000041010", "6283"},
      {"00C0000000", "6C0D"},
      {"00C000000D", "6F0B8407A0000000041010A500 9000"}}},
    {"a T=0 card announces response data with 61 xx and asks for Le with 6C xx",
     "card 0 t0-procedure\napp A0000000041010\n",
     {{"00A4040007A0000000041010", "610D"},
      {"00C000000D", "6F0B8407A0000000041010A500 9000"},
      {"80A8000002 8300", "610C"},
      {"00C000000C", "800A5C000801020210010300 9000"},
      {"00B2010C00", "6C37"},
      {"00B2010C37", "7035*9000"}}},
    {"format 2 processing options with a PDOL; data of the wrong length are refused",
     "app A0000000041010\n pdol 9F1A029F3704\n gpo format 2\n",
     {{"00A4040007A000000004101000", "6F148407A0000000041010A5099F38069F1A029F3704 9000"},
      {"80A80000028300 00", "6700"},
      {"80A8000008 8306 0076 11223344 00", "770E 82025C00 9408 0801020210010300 9000"},
      {"80A8000008 8306 0076 11223344 00", "6985"}}},
    {"a card without GET PROCESSING OPTIONS is read through its fixed record",
     "no-pse\napp A0000000041010\n no-gpo\n",
     {{"00A4040007A000000004101000", "6F0B*9000"},
      {"80A80000028300 00", "6D00"},
      {"00B2010C00",
       "7035 5711 5067210000000012D30122010000000000 5F2010 43415254414F2054455354452F454D56"
       " 9F1F0C 313233343536373839303132 9000"},
      {kCdol1Zeros.c_str(), "6D00"}}},
    {"wrong PINs count the try counter down to a blocked PIN",
     "app A0000000041010\npin 4321\n",
     {{"00A4040007A000000004101000", "6F*9000"},
      {"0020008008241234FFFFFFFFFF", "63C2"},
      {"80CA9F1700", "9F170102 9000"},
      {"0020008008241234FFFFFFFFFF", "63C1"},
      {"0020008008241234FFFFFFFFFF", "63C0"},
      {"80CA9F1700", "9F170100 9000"},
      {"0020008008244321FFFFFFFFFF", "6983"}}},
    {"the right PIN restores the try counter; a block not of format 2 is refused",
     "app A0000000041010\npin-tries 1\n",
     {{"0020008008041234FFFFFFFFFF", "6A80"},
      {"00200080082412F4FFFFFFFFFF", "6A80"},
      {"0020008007241234FFFFFFFF", "6700"},
      {"0020008408241234FFFFFFFFFF", "6A86"},
      {"0020008808241234FFFFFFFFFF", "9000"},
      {"80CA9F1700", "9F170103 9000"}}},
    {"a card without a try counter or a PIN",
     "app A0000000041010\nno-pin-try-counter\nget-data 9F4F 9F02065F2A02\n",
     {{"80CA9F1700", "6A88"},
      {"80CA9F4F00", "9F4F069F02065F2A02 9000"},
      {"80CA9F3600", "9F36020001 9000"},
      {"80CADF0100", "6A88"}}},
    {"status words by step and by instruction, counted",
     "app A0000000041010\n label CREDITO\n priority 1\n"
     "app A0000000043060\n label DEBITO\n priority 2 confirm\n"
     "status B2 6A82 2\nstatus gpo 6985\nstatus select 6A81 2\n",
     {{kSelectPse, "6F15*9000"},
      {"00B2010C00", "702D*9000"},
      {"00B2020C00", "6A82"},
      {"00B2030C00", "6A83"},
      {"00A4040007A000000004101000", "6F17*9000"},
      {"00A4040007A000000004101000", "6A81"},
      {"80A8000002830000", "6985"}}},
    {"answers given byte for byte come before the card's own",
     "app A0000000041010\nanswer 00A4040007A0000000041010* 6F038401009000\n"
     "answer 00B2010C00 70055A08129000\n",
     {{"00A4040007A000000004101000", "6F038401009000"},
      {"00B2010C00", "70055A08129000"},
      {"80CA9F1700", "9F1701039000"}}},
    {"objects of any value and records of any content",
     "app A0000000041010 bare\n record 1 1 5F24 57\n tag 5F24 2512\n tag 5A "
     "1122334455667788990011\n"
     " raw-record 2 1 7081\n aip 1800\n afl 0801010010010100\n",
     {{"00A4040007A000000004101000", "6F0B*9000"},
      {"80A8000002830000", "800A18000801010010010100 9000"},
      {"00B2010C00", "7012 5F24022512 5A0B1122334455667788990011 9000"},
      {"00B2011400", "7081 9000"},
      {"00B2012400", "6A82"}}},
};

class EmvCardAnswers : public testing::TestWithParam<Case> {};

// Each case builds its own card, so counters, selection and PIN tries never pass from one row to
// another. A mismatch doesn't stop the dialogue; later steps may then fail only because an earlier
// one did, so read the first reported step first.
TEST_P(EmvCardAnswers, EveryCommandGetsItsAnswer) {
    const Case& c = GetParam();
    auto card = support::EmvCardFrom(c.statements);
    // A statement text that yields no card ends the test here, before the pointer is used.
    ASSERT_TRUE(card);
    // The T=0 rows spell out GET RESPONSE and the repeated command as steps of their own. After
    // 6C37 the row sends READ RECORD again with Le 37: 55 bytes, which are tag and length plus the
    // 53 (35) of content.
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const std::string command = NoSpaces(c.steps[i].command);
        const std::string answer = support::Send(*card, command);
        EXPECT_TRUE(Matches(NoSpaces(c.steps[i].answer), answer))
            << "step " << i + 1 << ": " << command << " answered " << answer << ", expected "
            << c.steps[i].answer;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmvCardAnswers, testing::ValuesIn(kCases));

// The texts are compared whole, so rewording a message means changing its row here. Line numbers
// start at 1 within the statement text. The issuer key row names the card instead of a line, since
// the fault lies in two statements together: 1984 bits under a CA key of 1024.
TEST(EmvCardStatements, MistakesAreReportedWithTheirLine) {
    struct Bad {
        const char* text;
        const char* error;
    } kBad[] = {
        {"label CREDITO", "line 1: unknown emv statement 'label' (or it needs an \"app\" first)"},
        {"app A00000", "line 1: an AID is 5 to 16 bytes"},
        {"app A0000000041010\nsda-break cert-hashh", "line 2: unknown SDA break 'cert-hashh'"},
        {"app A0000000041010\nca-key ca-512", "line 2: unknown key 'ca-512'"},
        {"app A0000000041010\ncvm plain-pin+next@03 sign", "line 2: unknown CVM 'sign'"},
        {"app A0000000041010\nstatus verify 63",
         "line 2: status needs a command and a status "
         "word (4 hexadecimal digits)"},
        {"app A0000000041010\nca-key ca-1024\nissuer-key issuer-1984",
         "card 0: the issuer key must not be longer than the CA key"},
        {"card 0 on 00A4* 9000\napp A0000000041010", "line 2: card 0 is a scripted card"},
    };
    for (const Bad& b : kBad) EXPECT_EQ(support::EmvCardError(b.text), b.error) << b.text;
}

// The counter starts at 00FF so that one step also carries into the high byte. GET PROCESSING
// OPTIONS is what raises it, to 0100.
TEST(EmvCardStatements, PinTriesAndTheAtcSurviveAPowerCycle) {
    auto card = support::EmvCardFrom("app A0000000041010\natc 00FF\n");
    ASSERT_TRUE(card);
    EXPECT_EQ(support::Send(*card, "00A4040007A000000004101000").substr(0, 2), "6F");
    EXPECT_EQ(support::Send(*card, "80A8000002830000").substr(0, 4), "800A");
    // 1234 is the PIN of a card without a pin statement, so 9999 costs one of its three tries.
    EXPECT_EQ(support::Send(*card, "0020008008249999FFFFFFFFFF"), "63C2");
    // Power on drops the selection but keeps the two counters. The refused GET PROCESSING OPTIONS
    // that follows must not raise the transaction counter again, or the last line would read 0101.
    card->powerOn();
    EXPECT_EQ(support::Send(*card, "80A8000002830000"), "6985");  // nothing selected
    EXPECT_EQ(support::Send(*card, "80CA9F1700"), "9F1701029000");
    EXPECT_EQ(support::Send(*card, "80CA9F3600"), "9F360201009000");
}

TEST(EmvCardStatements, AnOverLongObjectIsServedAsFarAsTheAnswerAllows) {
    // A name of 300 bytes: the record's lengths use 82; Le 00 cuts the answer at 256 bytes.
    auto card =
        support::EmvCardFrom("app A0000000041010\ntag 5F20 " + std::string(600, 'A') + "\n");
    ASSERT_TRUE(card);
    support::Send(*card, "00A4040007A000000004101000");
    const std::string answer = support::Send(*card, "00B2010C00");
    // The length 0153 is 339 bytes: 19 for tag 57, 305 for 5F20 (2 of tag, 3 of length, 300 of
    // name) and 15 for 9F1F. The template announces its full size although the answer is cut.
    EXPECT_EQ(answer.substr(0, 8), "70820153");
    // 256 bytes of data and 2 of status word, at two digits a byte.
    EXPECT_EQ(answer.size(), 2 * 258u);
    EXPECT_EQ(answer.substr(answer.size() - 4), "9000");
    // Only the start of the name can be checked, as its end lies beyond the cut.
    EXPECT_NE(answer.find("5F2082012CAAAA"), std::string::npos);
}

}  // namespace
