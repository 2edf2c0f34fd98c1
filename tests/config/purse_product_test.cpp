// The product record ('W') and the product acceptance check over the product list ('X').
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/fake_records.h"
#include "config/purse_params.h"
#include "tornikel.h"

namespace tk_test {
namespace {

// Builds 'W' record texts from parts. The defaults together with one service code pattern make a
// valid record of the newer layout; a test then changes the part it is about. Nothing is checked
// here, so wrong digits, too many patterns or a missing 'L' go into the text as given, and the
// length field still fits the result.
struct Product {
    bool newer = true;
    std::string productClass = "1";
    std::string notUsedHex = "0A0F";
    std::string code = "0042";
    std::string currency = "986";
    std::string notUsedDigits =
        "00000"
        "0000000"
        "00000000"
        "00";
    // Empty by default: with a single card number pattern the newer layout then has a length of
    // 46, below its minimum of 49, so tests that need a valid record add at least one service code
    // pattern.
    std::vector<std::string> services;
    std::string length1 = "16";
    std::string length2 = "00";
    std::vector<std::string> patterns = {"4XXXXX"};
    bool withL = true;  // the letter that ends the service code patterns
    std::string tail;   // characters after the last pattern

    // The record text with its length field.
    std::string Text() const {
        // The part before the service codes takes 35 characters in the newer layout and 32 in the
        // older one, which lacks the three currency digits.
        std::string body =
            "P" + productClass + notUsedHex + code + (newer ? currency : "") + notUsedDigits;
        // Service code patterns take three characters each and have no count in the record, so the
        // 'L' is what marks their end. Card number patterns take six each and run to the end of
        // the record.
        for (const std::string& s : services) body += s;
        if (withL) body += "L";
        body += length1 + length2;
        for (const std::string& p : patterns) body += p;
        body += tail;
        char length[8];
        std::snprintf(length, sizeof length, "%03zu", body.size());
        // The length is measured after the body is complete and leaves out the 'W' and its own
        // three digits. One service code and one card pattern in the newer layout give 35 + 3 + 1
        // + 4 + 6 = 49, written "049".
        return "W" + std::string(length) + body;
    }
};

// The size counts the terminating zero, and the layout comes from the mode of the FakeRecords
// object. Product::newer and that mode must agree, which the tests arrange themselves.
int16_t Parse(const std::string& text, PurseProductRecord* out = nullptr) {
    return PurseProductParse(text.c_str(), static_cast<int16_t>(text.size() + 1), out);
}

TEST(PurseProductRecord, ParsesTheFieldsOfBothLayouts) {
    FakeRecords records;
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer layout" : "older layout");
        records.SetMode(newer ? 1 : 0);
        Product p;
        p.newer = newer;
        p.productClass = " ";
        p.services = {"2XX", "101"};
        p.length1 = "16";
        p.length2 = "19";
        p.patterns = {"4XXXXX", "510510"};
        PurseProductRecord r;
        // The filler proves that the parser sets what the record does not carry: the currency is 0
        // in the older layout, and the first unused entry of both pattern tables is an empty text.
        std::memset(&r, 0x5A, sizeof r);
        ASSERT_EQ(Parse(p.Text(), &r), 0) << p.Text();
        EXPECT_EQ(r.cClass, ' ');
        EXPECT_EQ(r.wProductCode, 42);
        EXPECT_EQ(r.wCurrency, newer ? 986 : 0);
        ASSERT_EQ(r.bServiceCount, 2);
        EXPECT_STREQ(r.aszServiceCodes[0], "2XX");
        EXPECT_STREQ(r.aszServiceCodes[1], "101");
        EXPECT_STREQ(r.aszServiceCodes[2], "");
        EXPECT_EQ(r.bCardLength1, 16);
        EXPECT_EQ(r.bCardLength2, 19);
        ASSERT_EQ(r.bCardPatternCount, 2);
        EXPECT_STREQ(r.aszCardPatterns[0], "4XXXXX");
        EXPECT_STREQ(r.aszCardPatterns[1], "510510");
        EXPECT_STREQ(r.aszCardPatterns[2], "");
    }
}

TEST(PurseProductRecord, TheLargestAndSmallestRecordsOfEachLayoutParse) {
    FakeRecords records;
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer layout" : "older layout");
        records.SetMode(newer ? 1 : 0);
        Product largest;
        largest.newer = newer;
        largest.services.assign(10, "XXX");
        largest.patterns.assign(30, "XXXXXX");
        const std::string text = largest.Text();
        // Ten service codes and thirty card patterns give 35 + 30 + 1 + 4 + 180 = 250, or 247
        // without the currency. The whole text is four characters longer, 254 at most.
        EXPECT_EQ(text.substr(1, 3), newer ? "250" : "247");
        EXPECT_EQ(Parse(text), 0);

        Product smallest;
        smallest.newer = newer;
        smallest.services = {"XXX"};
        EXPECT_EQ(smallest.Text().substr(1, 3), newer ? "049" : "046");
        EXPECT_EQ(Parse(smallest.Text()), 0);
        // No service code and no card number patterns: a valid record below the bounds.
        smallest.services.clear();
        // Only 40 characters remain in the newer layout and 37 in the older one, so the length
        // check refuses the record before the missing patterns could matter.
        smallest.patterns.clear();
        EXPECT_EQ(Parse(smallest.Text()), PP_ERR_PURSE_RECORD_LENGTH);
    }
}

TEST(PurseProductRecord, FailuresGiveTheirCodes) {
    struct Case {
        const char* what;
        bool newer;
        std::string text;
        int16_t code;
    };
    // A valid record of the smallest length, so that each case below differs from a good one in a
    // single respect.
    auto base = [](bool newer) {
        Product p;
        p.newer = newer;
        p.services = {"2XX"};
        return p;
    };
    // Changes a part before the text is built, so the length field follows the change and the
    // refusal comes from the part itself.
    auto edited = [&](bool newer, auto change) {
        Product p = base(newer);
        change(p);
        return p.Text();
    };
    // Replaces only the three length digits and leaves the body as it was. The bounds are tested
    // first, so a length outside them gives the length error although it does not fit the body
    // either.
    auto withLength = [&](bool newer, const char* length) {
        std::string t = base(newer).Text();
        return t.replace(1, 3, length);
    };
    const std::string good = base(true).Text();
    // The codes divide differently from those of the 'N' record: length characters that are no
    // digits are a coding error here, and only a number outside the layout's bounds is a length
    // error. The oversized cases stay within the bounds on purpose. Eleven service codes give 79
    // and 31 card patterns give 229, so it is the count that is refused and not the length.
    const std::vector<Case> cases = {
        {"not a W record", true, "X" + good.substr(1), PP_ERR_PURSE_RECORD_CODING},
        {"empty text", true, "", PP_ERR_PURSE_RECORD_CODING},
        {"length not three digits", true, withLength(true, "05 "), PP_ERR_PURSE_RECORD_CODING},
        {"length with a letter", true, withLength(true, "0A2"), PP_ERR_PURSE_RECORD_CODING},
        {"text ends in the length", true, "W05", PP_ERR_PURSE_RECORD_CODING},
        {"older layout, length 45", false, withLength(false, "045"), PP_ERR_PURSE_RECORD_LENGTH},
        {"older layout, length 248", false, withLength(false, "248"), PP_ERR_PURSE_RECORD_LENGTH},
        {"newer layout, length 48", true, withLength(true, "048"), PP_ERR_PURSE_RECORD_LENGTH},
        {"newer layout, length 251", true, withLength(true, "251"), PP_ERR_PURSE_RECORD_LENGTH},
        {"product class G", true, edited(true, [](Product& p) { p.productClass = "G"; }),
         PP_ERR_PURSE_RECORD_CODING},
        {"product class lower-case a", false,
         edited(false, [](Product& p) { p.productClass = "a"; }), PP_ERR_PURSE_RECORD_CODING},
        {"lower-case hexadecimal digits", true,
         edited(true, [](Product& p) { p.notUsedHex = "0a0f"; }), PP_ERR_PURSE_RECORD_CODING},
        {"product code not decimal", true, edited(true, [](Product& p) { p.code = "00A1"; }),
         PP_ERR_PURSE_RECORD_CODING},
        {"currency not decimal", true, edited(true, [](Product& p) { p.currency = "9 6"; }),
         PP_ERR_PURSE_RECORD_CODING},
        {"unused digits not decimal", false,
         edited(false, [](Product& p) { p.notUsedDigits[20] = '-'; }), PP_ERR_PURSE_RECORD_CODING},
        {"eleven service code patterns", true,
         edited(true, [](Product& p) { p.services.assign(11, "1XX"); }),
         PP_ERR_PURSE_RECORD_CODING},
        {"no L before the end", true,
         edited(true,
                [](Product& p) {
                    // Six service codes bring the length to 35 + 18 = 53. With fewer than five the
                    // record would fall below 49 and fail on its length before the search for the
                    // 'L' began.
                    p.services.assign(6, "1XX");
                    p.withL = false;
                    p.patterns.clear();
                    p.length1 = p.length2 = "";
                }),
         PP_ERR_PURSE_RECORD_CODING},
        {"card number length not decimal", true, edited(true, [](Product& p) { p.length2 = "1A"; }),
         PP_ERR_PURSE_RECORD_CODING},
        {"31 card number patterns", true,
         edited(true, [](Product& p) { p.patterns.assign(31, "4XXXXX"); }),
         PP_ERR_PURSE_RECORD_CODING},
        {"characters after the last pattern", true, edited(true, [](Product& p) { p.tail = "12"; }),
         PP_ERR_PURSE_RECORD_CODING},
        {"text shorter than its length", true, good.substr(0, good.size() - 1),
         PP_ERR_PURSE_RECORD_CODING},
    };
    FakeRecords records;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.SetMode(c.newer ? 1 : 0);
        EXPECT_EQ(Parse(c.text), c.code) << c.text;
    }
}

TEST(PurseProductRecord, LengthsRunningPastTheRecordAreRefused) {
    FakeRecords records;
    records.SetMode(0);
    // 'L' is the record's last character but one: only one character is left for the lengths.
    Product p;
    p.newer = false;
    // Five service codes give 32 + 15 + 1 + 1 = 49, which is within the bounds of the older
    // layout, so the parser does get as far as the cut length fields.
    p.services.assign(5, "1XX");
    p.patterns.clear();
    p.length1 = "1";
    p.length2 = "";
    const std::string text = p.Text();
    ASSERT_EQ(text.substr(1, 3), "049");
    EXPECT_EQ(Parse(text), PP_ERR_PURSE_RECORD_CODING);
}

TEST(PurseProductRecord, ARefusedHeaderLeavesTheOutputAndALaterFailureClearsIt) {
    FakeRecords records;
    PurseProductRecord r;
    std::memset(&r, 0x5A, sizeof r);
    const PurseProductRecord before = r;
    // The first letter is already wrong, so the output is not touched.
    EXPECT_EQ(Parse("Q", &r), PP_ERR_PURSE_RECORD_CODING);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);

    Product p;
    p.services = {"2XX"};
    // One leftover character makes the length 50. The header passes and the class, code and
    // patterns are valid, so the failure comes only at the very end.
    p.tail = "1";
    EXPECT_EQ(Parse(p.Text(), &r), PP_ERR_PURSE_RECORD_CODING);
    const PurseProductRecord cleared = {};
    // Fields parsed before the failure are wiped as well. This differs from PurseAppRecordParse,
    // which leaves the output as it was on any refusal, so a caller cannot count on old contents
    // here.
    EXPECT_EQ(std::memcmp(&r, &cleared, sizeof r), 0);
}

TEST(PurseProductRecord, TheTextEndsAtItsSizeEvenWithoutATerminator) {
    FakeRecords records;
    Product p;
    p.services = {"2XX"};
    const std::string text = p.Text();
    std::vector<char> exact(text.begin(), text.end());
    EXPECT_EQ(PurseProductParse(exact.data(), static_cast<int16_t>(exact.size()), nullptr), 0);
    // One byte less cuts the last card pattern, and the 48 characters left after the header no
    // longer reach the stated length of 49.
    EXPECT_EQ(PurseProductParse(exact.data(), static_cast<int16_t>(exact.size() - 1), nullptr),
              PP_ERR_PURSE_RECORD_CODING);
    EXPECT_EQ(PurseProductParse(nullptr, 255, nullptr), PP_ERR_PURSE_RECORD_CODING);
}

// Product acceptance ---------------------------------------------------------------------------

class ProductAcceptance : public ::testing::Test {
   protected:
    // The product list names these record numbers.
    void List(const std::string& numbers) { records_.Set('X', 0, "XPR" + numbers); }
    // Runs the check with both outputs set to marker values first, so a test can tell a refused
    // card, which leaves the markers, from an accepted one. By default no service code and no
    // currency are given, which leaves both out of the decision.
    bool Accepted(const char* card, const char* service = nullptr, uint16_t currency = 0) {
        number_ = 0xEE;
        code_ = 0xEEEE;
        return PurseProductAccepted(card, service, currency, &number_, &code_);
    }

    // A member, so each test starts with its own empty source in mode 1, and the source is removed
    // again when the test ends.
    FakeRecords records_;
    uint8_t number_ = 0;
    uint16_t code_ = 0;
};

TEST_F(ProductAcceptance, APatternOfXAcceptsEveryCardNumberWithItsFirstDigitAndLength) {
    Product p;
    p.services = {"2XX"};
    p.length1 = "16";
    p.length2 = "00";
    records_.Set('W', 1, p.Text());
    List("\x01");
    // A zero as the second length does not open the record to other lengths as long as the first
    // one is set: the cards of 15 and 19 digits are refused although their first digit fits.
    struct Case {
        const char* card;
        bool accepted;
    } cases[] = {
        {"4761739001010010", true}, {"4000000000000000", true},     {"5761739001010010", false},
        {"476173900101001", false}, {"4761739001010010123", false}, {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Accepted(c.card), c.accepted) << c.card;
        if (c.accepted) {
            EXPECT_EQ(number_, 1);
            EXPECT_EQ(code_, 42);
        } else {
            EXPECT_EQ(number_, 0xEE) << "outputs written for a refused card";
            EXPECT_EQ(code_, 0xEEEE);
        }
    }
}

TEST_F(ProductAcceptance, LengthsOfZeroAcceptAnyLengthAndTwoLengthsEitherOne) {
    Product any;
    any.services = {"XXX"};
    any.length1 = "00";
    any.length2 = "00";
    any.patterns = {"6XXXXX"};
    Product two = any;
    // Two set lengths are alternatives and not a range: 13 and 19 digits are accepted, 16 is not.
    two.length1 = "13";
    two.length2 = "19";
    two.patterns = {"5XXXXX"};
    records_.Set('W', 1, any.Text());
    records_.Set('W', 2, two.Text());
    List("\x01\x02");
    EXPECT_TRUE(Accepted("600000"));
    EXPECT_TRUE(Accepted("6000000000000000000000"));
    EXPECT_TRUE(Accepted("5000000000000"));
    EXPECT_TRUE(Accepted("5000000000000000000"));
    EXPECT_FALSE(Accepted("5000000000000000"));
    // Shorter than the 6 characters of a pattern: never matched.
    EXPECT_FALSE(Accepted("6XXXX"));
}

TEST_F(ProductAcceptance, TheServiceCodeMustMatchAPatternWhenGiven) {
    Product p;
    p.services = {"2XX"};
    records_.Set('W', 1, p.Text());
    List("\x01");
    const char* card = "4761739001010010";
    EXPECT_TRUE(Accepted(card, "201"));
    EXPECT_TRUE(Accepted(card, "226"));
    EXPECT_FALSE(Accepted(card, "101"));
    // The '2' fits the first character of "2XX", but an X needs a character to stand for.
    EXPECT_FALSE(Accepted(card, "2"));  // shorter than the pattern
    EXPECT_TRUE(Accepted(card, nullptr));
    EXPECT_TRUE(Accepted(card, ""));  // an empty text is no service code

    // Patterns are tried in order; without any pattern a given service code is refused.
    p.services = {"1X1", "22X", "X06"};
    // This replaces record 1, and the next call must already see the new text, so the check may
    // not keep parsed records between calls. "102" then fails all three patterns: its last
    // character against "1X1", its first against "22X" and its last against "X06".
    records_.Set('W', 1, p.Text());
    EXPECT_TRUE(Accepted(card, "101"));
    EXPECT_TRUE(Accepted(card, "229"));
    EXPECT_TRUE(Accepted(card, "906"));
    EXPECT_FALSE(Accepted(card, "102"));
    p.services.clear();
    // A second card pattern makes up for the missing service code: 35 + 1 + 4 + 12 = 52. With one
    // pattern the length would be 46, and the record would be passed over as unreadable instead of
    // being tested for its service codes.
    p.patterns.push_back("4XXXXX");
    records_.Set('W', 1, p.Text());
    EXPECT_FALSE(Accepted(card, "201"));
    EXPECT_TRUE(Accepted(card));
}

TEST_F(ProductAcceptance, TheCurrencyCountsOnlyInTheNewerLayoutAndWhenGiven) {
    Product p;
    p.services = {"XXX"};
    p.currency = "986";
    records_.Set('W', 1, p.Text());
    List("\x01");
    const char* card = "4761739001010010";
    records_.SetMode(1);
    EXPECT_TRUE(Accepted(card, nullptr, 986));
    EXPECT_FALSE(Accepted(card, nullptr, 840));
    // Currency 0 means that none was given, so the record's 986 is not compared.
    EXPECT_TRUE(Accepted(card, nullptr, 0));

    p.newer = false;
    records_.Set('W', 1, p.Text());
    records_.SetMode(0);
    // The older record has no currency to compare, so the 840 refused above is accepted here.
    EXPECT_TRUE(Accepted(card, nullptr, 840));
}

TEST_F(ProductAcceptance, RecordsThatCannotBeReadOrParsedArePassedOver) {
    Product broken;
    broken.productClass = "G";
    Product other;
    other.services = {"XXX"};
    other.code = "0777";
    // Three kinds of record in one list: the first cannot be read, the second is read but fails to
    // parse on its class, the third is good. Neither failure may end the search.
    records_.Fail('W', 1, -220);
    records_.Set('W', 2, broken.Text());
    records_.Set('W', 200, other.Text());  // a list byte above 127
    // The byte C8 must be taken as unsigned. As a signed character it would ask for record -56
    // instead of 200.
    List("\x01\x02\xC8");
    EXPECT_TRUE(Accepted("4761739001010010"));
    EXPECT_EQ(number_, 200);
    EXPECT_EQ(code_, 777);
    // The records were asked for by the list's bytes, each with 255 characters at most.
    std::vector<int16_t> asked;
    for (const auto& request : records_.Requests()) {
        if (request.type != 'W') continue;
        asked.push_back(request.number);
        // The longest valid text has 254 characters, so 255 leaves room for the terminating zero
        // that FakeRecords adds to a shorter record.
        EXPECT_EQ(request.maxLength, 255);
    }
    EXPECT_EQ(asked, (std::vector<int16_t>{1, 2, 200}));
}

TEST_F(ProductAcceptance, TheFirstAcceptingRecordOfTheListGivesItsNumberAndCode) {
    Product first;
    first.services = {"XXX"};
    first.code = "0001";
    first.patterns = {"5XXXXX"};
    Product second = first;
    second.code = "0002";
    second.patterns = {"4XXXXX"};
    Product third = second;
    third.code = "0003";
    records_.Set('W', 7, first.Text());
    records_.Set('W', 8, second.Text());
    records_.Set('W', 9, third.Text());
    List("\x07\x08\x09");
    // Record 7 wants a first digit 5, while 8 and 9 both fit the card. The order of the list
    // decides, so the search has to stop at 8.
    EXPECT_TRUE(Accepted("4761739001010010"));
    EXPECT_EQ(number_, 8);
    EXPECT_EQ(code_, 2);
    // Outputs may be omitted.
    EXPECT_TRUE(PurseProductAccepted("4761739001010010", nullptr, 0, nullptr, nullptr));
}

TEST_F(ProductAcceptance, NoListOrAnEmptyListAcceptsNothing) {
    Product p;
    p.services = {"XXX"};
    records_.Set('W', 1, p.Text());
    EXPECT_FALSE(Accepted("4761739001010010"));  // no 'X' record
    // A code set with Fail comes before the stored records, and setting it again replaces the one
    // before, so each step tests one answer of the library.
    records_.Fail('X', 0, PP_ERR_NO_PURSE_LIBRARY);
    EXPECT_FALSE(Accepted("4761739001010010"));
    records_.Fail('X', 0, PP_ERR_NO_LIBRARY_FUNCTION);
    EXPECT_FALSE(Accepted("4761739001010010"));
    // With an answer of 0 the check goes on to look at its buffer, which FakeRecords has left
    // untouched. It must not find record numbers there.
    records_.Fail('X', 0, 0);  // the library answers 0 and writes nothing
    EXPECT_FALSE(Accepted("4761739001010010"));
    EXPECT_FALSE(PurseProductAccepted(nullptr, nullptr, 0, nullptr, nullptr));
}

TEST_F(ProductAcceptance, AListFillingItsWholeBufferEndsThere) {
    Product p;
    p.services = {"XXX"};
    // 20 bytes without a terminator: 17 record numbers, the last one 17.
    std::string list = "XPR";
    // Three letters and 17 numbers fill the 20 bytes exactly. FakeRecords adds a zero only to a
    // shorter record, so the check has to stop by the size of its buffer.
    for (int n = 1; n <= 17; ++n) list += static_cast<char>(n);
    list += "\x12\x13";  // beyond the 20 bytes: never read
    records_.Set('X', 0, list);
    // Records 1 to 16 do not exist and are passed over, which leads the search to the last byte in
    // the buffer.
    records_.Set('W', 17, p.Text());
    records_.Set('W', 18, p.Text());
    EXPECT_TRUE(Accepted("4761739001010010"));
    EXPECT_EQ(number_, 17);
    // A length of 000 is below the minimum, so record 17 is now passed over. Record 18 would
    // accept this card, so a refusal shows that the number after the 20th byte was not used.
    records_.Set('W', 17, "W000");
    EXPECT_FALSE(Accepted("4761739001010010"));
}

}  // namespace
}  // namespace tk_test
