// The purse application record ('N') in its three layouts: the fields, the failures, and what
// the parsed record keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/fake_records.h"
#include "config/purse_params.h"
#include "support/hex.h"
#include "tornikel.h"

namespace tk_test {
namespace {

// Older layout (mode 0), length 57: 61 characters.
const std::string kOlder = std::string("N") + "P" + "57" + "1A2B" + "3C" + "4D" + "5E" + "xy" +
                           "ETIQUETA ANTIGA!" + "28" + "zz" + "7" + "6F" + "12345" + "9A" +
                           "54321" + "#######" + "045";
// Version '0', length 61: 65 characters.
const std::string kVersion0 = std::string("N") + "P" + "61" + "0" + "0202" + "02" + "21" + "22" +
                              "xy" + "CARTEIRA CURTA  " + "81" + "zz" + "2" + "986" + "01" +
                              "10000" + "0B" + "00007" + "#######" + "015";
// Version '1', length 63: 67 characters.
const std::string kVersion1 = std::string("N") + "P" + "63" + "1" + "A0000000041010" +
                              "CARTEIRA CHIP   " + "20" + "zz" + "F" + "840" + "C0" + "  012" +
                              "DE" + "99999" + "#######" + "365";

// One layout's valid text together with the map that the corruption test walks: checkedFields
// lists the stretches where a wrong character must be refused, unexamined the single positions
// where it must not matter. Positions count from the record letter at 0, so {4, 4} in the older
// layout covers "1A2B". The length and version characters are in neither list, because a wrong one
// there gives the length error and not the coding error.
struct Layout {
    const char* name;
    int16_t mode;
    const std::string* text;
    std::vector<std::pair<int, int>> checkedFields;  // position, length
    std::vector<int> unexamined;                     // positions whose content does not matter
};

// The table is built at the first call and then shared by reference. It points at the record
// texts, so a test copies a text before changing it. Of a long free stretch only the two ends are
// listed: 16 and 31 are the first and last label characters of the older layout, 51 and 57 the
// ends of its seven '#'.
const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = {
        {"older",
         0,
         &kOlder,
         {{4, 4},
          {8, 2},
          {10, 2},
          {12, 2},
          {32, 2},
          {36, 1},
          {37, 2},
          {39, 5},
          {44, 2},
          {46, 5},
          {58, 3}},
         {1, 14, 15, 16, 31, 34, 35, 51, 57}},
        {"version 0",
         1,
         &kVersion0,
         {{5, 4},
          {9, 2},
          {11, 2},
          {13, 2},
          {33, 2},
          {37, 1},
          {38, 3},
          {41, 2},
          {43, 5},
          {48, 2},
          {50, 5},
          {62, 3}},
         {1, 15, 16, 17, 32, 35, 36, 55, 61}},
        {"version 1",
         1,
         &kVersion1,
         {{35, 2}, {39, 1}, {40, 3}, {43, 2}, {45, 5}, {50, 2}, {52, 5}, {64, 3}},
         {1, 5, 18, 19, 34, 37, 38, 57, 63}},
    };
    return layouts;
}

// The size includes the terminating zero that c_str() supplies, so the 61 characters of kOlder are
// passed as 62. The layout is no parameter here: it follows the mode of the FakeRecords object in
// place, so a test sets that mode before it calls.
int16_t Parse(const std::string& text, PurseAppRecord* out = nullptr) {
    return PurseAppRecordParse(text.c_str(), static_cast<int16_t>(text.size() + 1), out);
}

// Every field of the parsed record against the expected one.
void ExpectRecord(const PurseAppRecord& got, const PurseAppRecord& want) {
    // Comparing field by field lets a failure name its field. The label comparison also needs a
    // terminator right after the 16 label characters, trailing spaces included.
    EXPECT_EQ(got.bForm, want.bForm);
    EXPECT_EQ(got.wAppId, want.wAppId);
    EXPECT_EQ(support::HexText(got.abAid, 7), support::HexText(want.abAid, 7));
    EXPECT_EQ(got.wCurrency, want.wCurrency);
    EXPECT_EQ(got.bByteA, want.bByteA);
    EXPECT_EQ(got.bFileNoPin, want.bFileNoPin);
    EXPECT_EQ(got.bFilePin, want.bFilePin);
    EXPECT_STREQ(got.szLabel, want.szLabel);
    EXPECT_EQ(got.bOptions, want.bOptions);
    EXPECT_EQ(got.bOptions2, want.bOptions2);
    EXPECT_EQ(got.bPinMode, want.bPinMode);
    EXPECT_EQ(got.dwPinThreshold, want.dwPinThreshold);
    EXPECT_EQ(got.bByteG, want.bByteG);
    EXPECT_EQ(got.dwNumberH, want.dwNumberH);
    EXPECT_EQ(got.wGraceDays, want.wGraceDays);
}

TEST(PurseAppRecord, EachLayoutGivesItsFields) {
    struct Case {
        const char* what;
        int16_t mode;
        const std::string* text;
        size_t length;
        PurseAppRecord expected;  // fields the layout lacks stay 0
    };
    // Hexadecimal fields become their binary value and decimal fields their number: "1A2B" gives
    // 0x1A2B, "045" gives 45, and "00007" of version '0' gives 7. The one-character field is
    // hexadecimal too, so "F" gives 0x0F.
    const Case cases[] = {
        {"older",
         0,
         &kOlder,
         61,
         {PURSE_FORM_SHORT_ID,
          0x1A2B,
          {},
          0,
          0x3C,
          0x4D,
          0x5E,
          "ETIQUETA ANTIGA!",
          0x28,
          7,
          0x6F,
          12345,
          0x9A,
          54321,
          45}},
        {"version 0",
         1,
         &kVersion0,
         65,
         {PURSE_FORM_SHORT_ID,
          0x0202,
          {},
          986,
          0x02,
          0x21,
          0x22,
          "CARTEIRA CURTA  ",
          0x81,
          2,
          0x01,
          10000,
          0x0B,
          7,
          15}},
        // The threshold "  012": spaces before the first digit.
        {"version 1",
         1,
         &kVersion1,
         67,
         {PURSE_FORM_AID,
          0,
          {0xA0, 0x00, 0x00, 0x00, 0x04, 0x10, 0x10},
          840,
          0,
          0,
          0,
          "CARTEIRA CHIP   ",
          0x20,
          0x0F,
          0xC0,
          12,
          0xDE,
          99999,
          365}},
    };
    FakeRecords records;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.SetMode(c.mode);
        // The length field leaves out the first four characters: 57 + 4 = 61, 61 + 4 = 65, 63 + 4
        // = 67.
        ASSERT_EQ(c.text->size(), c.length);
        // The record starts at zero for each case, since the parser does not write the fields a
        // layout lacks and the comparison expects 0 there.
        PurseAppRecord r = {};
        ASSERT_EQ(Parse(*c.text, &r), 0);
        ExpectRecord(r, c.expected);
    }
}

TEST(PurseAppRecord, FieldsTheLayoutDoesNotCarryKeepTheirContents) {
    FakeRecords records;
    PurseAppRecord before;
    // A filler other than 0 also shows a field that was wrongly set to 0.
    std::memset(&before, 0xEE, sizeof before);

    records.SetMode(0);
    PurseAppRecord r = before;
    ASSERT_EQ(Parse(kOlder, &r), 0);
    EXPECT_EQ(r.wCurrency, before.wCurrency);
    EXPECT_EQ(std::memcmp(r.abAid, before.abAid, sizeof r.abAid), 0);

    records.SetMode(1);
    // The filler is put back, otherwise the fields set by the older record would be compared with
    // it.
    r = before;
    ASSERT_EQ(Parse(kVersion1, &r), 0);
    EXPECT_EQ(r.wAppId, before.wAppId);
    EXPECT_EQ(r.bByteA, before.bByteA);
    EXPECT_EQ(r.bFileNoPin, before.bFileNoPin);
    EXPECT_EQ(r.bFilePin, before.bFilePin);

    // The form follows the layout: a version '0' record after a version '1' one.
    ASSERT_EQ(Parse(kVersion0, &r), 0);
    EXPECT_EQ(r.bForm, PURSE_FORM_SHORT_ID);
    // The identifier of the version '1' record parsed just before is still there. A caller that
    // reuses a record must therefore look at bForm before it reads abAid or wAppId.
    EXPECT_EQ(support::HexText(r.abAid, 7), "A0000000041010");
}

TEST(PurseAppRecord, FailuresGiveTheirCodes) {
    struct Case {
        const char* what;
        int16_t mode;
        std::string text;
        int16_t code;
    };
    // Overwrites as many characters as the part has, in a copy, so the text keeps its size and
    // only the named field is wrong.
    auto with = [](std::string text, size_t position, const std::string& part) {
        return text.replace(position, part.size(), part);
    };
    // The code tells how far the parser got. A wrong first letter or no text is a coding error, a
    // length or version that does not fit the mode is a length error, and a bad or cut field after
    // that is a coding error again. For example, kOlder in mode 1 has '1' at position 4, which
    // reads as version '1', but its length 57 is not 63. kOlder cut to 60 characters still has a
    // valid header and fails only in its last field.
    const std::vector<Case> cases = {
        {"not an N record", 0, with(kOlder, 0, "W"), PP_ERR_PURSE_RECORD_CODING},
        {"lower-case n", 0, with(kOlder, 0, "n"), PP_ERR_PURSE_RECORD_CODING},
        {"empty text", 0, "", PP_ERR_PURSE_RECORD_CODING},
        {"older layout, length 58", 0, with(kOlder, 2, "58"), PP_ERR_PURSE_RECORD_LENGTH},
        {"older layout, length 61", 0, with(kOlder, 2, "61"), PP_ERR_PURSE_RECORD_LENGTH},
        {"older layout, length not digits", 0, with(kOlder, 2, "5 "), PP_ERR_PURSE_RECORD_LENGTH},
        {"older record in the newer layouts", 1, kOlder, PP_ERR_PURSE_RECORD_LENGTH},
        {"version 2", 1, with(kVersion0, 4, "2"), PP_ERR_PURSE_RECORD_LENGTH},
        {"version 0 with length 63", 1, with(kVersion0, 2, "63"), PP_ERR_PURSE_RECORD_LENGTH},
        {"version 1 with length 61", 1, with(kVersion1, 2, "61"), PP_ERR_PURSE_RECORD_LENGTH},
        {"version 0 record in the older layout", 0, kVersion0, PP_ERR_PURSE_RECORD_LENGTH},
        {"text ends in the length", 0, "N05", PP_ERR_PURSE_RECORD_LENGTH},
        {"text ends before the version", 1, "NP61", PP_ERR_PURSE_RECORD_LENGTH},
        {"lower-case hexadecimal option flags", 0, with(kOlder, 32, "1f"),
         PP_ERR_PURSE_RECORD_CODING},
        {"lower-case hexadecimal identifier", 1, with(kVersion0, 5, "0a0a"),
         PP_ERR_PURSE_RECORD_CODING},
        {"space inside a decimal field", 1, with(kVersion1, 45, "01 2 "),
         PP_ERR_PURSE_RECORD_CODING},
        {"space in a hexadecimal field", 0, with(kOlder, 8, " 3"), PP_ERR_PURSE_RECORD_CODING},
        {"older text one character short", 0, kOlder.substr(0, 60), PP_ERR_PURSE_RECORD_CODING},
        {"version 1 text one character short", 1, kVersion1.substr(0, 66),
         PP_ERR_PURSE_RECORD_CODING},
        {"version 0 text ending in the label", 1, kVersion0.substr(0, 25),
         PP_ERR_PURSE_RECORD_CODING},
    };
    FakeRecords records;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.SetMode(c.mode);
        PurseAppRecord r;
        // The output must stay byte for byte as it was even when the last field is the bad one, so
        // the parser may not store fields in it before the whole record has passed.
        std::memset(&r, 0x5A, sizeof r);
        const PurseAppRecord before = r;
        EXPECT_EQ(Parse(c.text, &r), c.code);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << "a refused record changed the output";
        // Leaving out the output must not skip any of the checks.
        EXPECT_EQ(Parse(c.text), c.code) << "without an output";
    }
}

TEST(PurseAppRecord, EveryCheckedFieldRefusesABadCharacterAndTheOthersTakeAnything) {
    FakeRecords records;
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        records.SetMode(layout.mode);
        // The unchanged text must pass first, or the refusals below would prove nothing.
        ASSERT_EQ(Parse(*layout.text), 0);
        for (const auto& [position, length] : layout.checkedFields) {
            for (int k = 0; k < length; ++k) {
                std::string text = *layout.text;
                // 'G' comes right after 'F', so it is wrong in hexadecimal and decimal fields
                // alike. Each round spoils one character of a fresh copy; the older layout gives
                // 30 such texts.
                text[static_cast<size_t>(position + k)] = 'G';
                EXPECT_EQ(Parse(text), PP_ERR_PURSE_RECORD_CODING) << "position " << position + k;
            }
        }
        for (int position : layout.unexamined) {
            std::string text = *layout.text;
            // A character that is neither a digit nor a letter, and not zero, because a zero would
            // end the text.
            text[static_cast<size_t>(position)] = '\x7F';
            EXPECT_EQ(Parse(text), 0) << "position " << position;
        }
    }
}

TEST(PurseAppRecord, TheAidDigitsAreConvertedWithoutChecking) {
    FakeRecords records;
    std::string text = kVersion1;
    // "ZZ" counts as 00 and the lower-case "1a" as 1A, while both would be refused in a checked
    // hexadecimal field. The mode stays at the 1 that FakeRecords starts with.
    text.replace(5, 14, "ZZ00000004101a");
    PurseAppRecord r = {};
    ASSERT_EQ(Parse(text, &r), 0);
    EXPECT_EQ(support::HexText(r.abAid, 7), "0000000004101A");
}

TEST(PurseAppRecord, TheTextEndsAtItsSizeEvenWithoutATerminator) {
    FakeRecords records;
    records.SetMode(1);
    // The record fills its buffer exactly; no zero byte follows.
    std::vector<char> exact(kVersion1.begin(), kVersion1.end());
    // A vector is used because a std::string keeps a zero after its last character, which would
    // hide a read past the size. With 67 bytes the record passes; with 66 the last digit of "365"
    // is outside the text.
    EXPECT_EQ(PurseAppRecordParse(exact.data(), static_cast<int16_t>(exact.size()), nullptr), 0);
    EXPECT_EQ(PurseAppRecordParse(exact.data(), static_cast<int16_t>(exact.size() - 1), nullptr),
              PP_ERR_PURSE_RECORD_CODING);
    // A zero byte inside the record ends the text there.
    exact[30] = '\0';
    // Position 30 lies in the label, where other characters are accepted, so only the early end of
    // the text can cause this refusal.
    EXPECT_EQ(PurseAppRecordParse(exact.data(), static_cast<int16_t>(exact.size()), nullptr),
              PP_ERR_PURSE_RECORD_CODING);
    EXPECT_EQ(PurseAppRecordParse(nullptr, 70, nullptr), PP_ERR_PURSE_RECORD_CODING);
    EXPECT_EQ(PurseAppRecordParse(exact.data(), 0, nullptr), PP_ERR_PURSE_RECORD_CODING);
}

TEST(PurseAppRecord, TheLayoutComesFromTheLibrarysMode) {
    FakeRecords records;
    records.SetMode(0);
    EXPECT_EQ(Parse(kOlder), 0);
    EXPECT_EQ(Parse(kVersion1), PP_ERR_PURSE_RECORD_LENGTH);
    // With kOlder the newer layouts fail on the length, and with kVersion1 the older layout does,
    // so the same two texts tell which layout was chosen.
    records.SetMode(-3);  // any value but 0: the newer layouts
    EXPECT_EQ(Parse(kOlder), PP_ERR_PURSE_RECORD_LENGTH);
    EXPECT_EQ(Parse(kVersion1), 0);
}

}  // namespace
}  // namespace tk_test
