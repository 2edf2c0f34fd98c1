// Building DOL data from the EMV data store.
#include <gtest/gtest.h>

#include <vector>

#include "emv/dol.h"
#include "emv/store.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An object put in the store before the DOL is built. An empty value still makes a stored object,
// which is a different case from a tag that is absent.
struct Stored {
    uint16_t tag;
    Bytes value;
};

// `dol` holds tag and length pairs, and `expected` the values joined in that order, without tags
// or lengths. An empty `store` makes each requested tag absent.
struct DolCase {
    const char* name;
    std::vector<Stored> store;
    Bytes dol;
    Bytes expected;
};

class DolPadding : public testing::TestWithParam<DolCase> {};

TEST_P(DolPadding, gives_the_expected_bytes) {
    const DolCase& c = GetParam();
    StoreClear();
    for (const Stored& s : c.store) {
        // The add must succeed, or the tag would count as absent and the row would compare zeros
        // for the wrong reason.
        ASSERT_EQ(StoreAdd(s.tag, static_cast<int16_t>(s.value.size()), s.value.data(), nullptr),
                  0);
    }
    uint8_t out[64];
    // DolBuild has to set the length itself: a build that added to the old value would come out 5
    // short.
    int16_t length = -5;
    EXPECT_EQ(DolBuild(c.dol.data(), static_cast<int16_t>(c.dol.size()), sizeof out, out, &length),
              0);
    EXPECT_EQ(Bytes(out, out + length), c.expected);
}

const Bytes kPan = {0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10};
// Rising values show which end is cut: 1 2 3 4 means the tail was dropped.
const Bytes kEight = {1, 2, 3, 4, 5, 6, 7, 8};

// Numeric values are right-aligned: 00 01 00 00 asked for as 6 bytes gains two zeros in front, and
// 00 00 09 86 asked for as 2 gives 09 86. Other values are left-aligned and cut or padded at the
// end, with FF for 5A and 9F20 and with 00 for 9F4E. An absent tag gives zeros even where a stored
// value would be padded with FF.
INSTANTIATE_TEST_SUITE_P(
    Dol, DolPadding,
    testing::Values(
        DolCase{"amount_stored_with_the_same_length",
                {{0x9F02, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}}},
                {0x9F, 0x02, 0x06},
                {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        DolCase{"numeric_shorter_is_padded_in_front",
                {{0x9F02, {0x00, 0x01, 0x00, 0x00}}},
                {0x9F, 0x02, 0x06},
                {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
        DolCase{"absent_tag_gives_zeros", {}, {0x5F, 0x2A, 0x02}, {0x00, 0x00}},
        DolCase{"absent_pan_gives_zeros_too", {}, {0x5A, 0x02}, {0x00, 0x00}},
        DolCase{"pan_shorter_is_padded_with_FF_after",
                {{0x5A, kPan}},
                {0x5A, 0x0A},
                {0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10, 0xFF, 0xFF}},
        DolCase{"9F20_is_padded_with_FF_after",
                {{0x9F20, {0x12, 0x34}}},
                {0x9F, 0x20, 0x04},
                {0x12, 0x34, 0xFF, 0xFF}},
        DolCase{"other_shorter_is_padded_with_00_after",
                {{0x9F4E, {0x41, 0x42}}},
                {0x9F, 0x4E, 0x04},
                {0x41, 0x42, 0x00, 0x00}},
        DolCase{"other_longer_gives_the_first_bytes",
                {{0x9F4E, kEight}},
                {0x9F, 0x4E, 0x04},
                {1, 2, 3, 4}},
        DolCase{"numeric_longer_gives_the_last_bytes",
                {{0x9F1A, {0x00, 0x00, 0x09, 0x86}}},
                {0x9F, 0x1A, 0x02},
                {0x09, 0x86}},
        DolCase{
            "one_byte_numeric_tag_9A", {{0x9A, {0x26, 0x12}}}, {0x9A, 0x03}, {0x00, 0x26, 0x12}},
        DolCase{"one_byte_numeric_tag_9C", {{0x9C, {0x00, 0x01}}}, {0x9C, 0x01}, {0x01}},
        DolCase{"pan_longer_gives_the_first_bytes",
                {{0x5A, kPan}},
                {0x5A, 0x04},
                {0x47, 0x61, 0x73, 0x90}},
        DolCase{"length_0_adds_nothing",
                {{0x9F02, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00}}},
                {0x9F, 0x02, 0x00, 0x95, 0x01},
                {0x00}},
        DolCase{"length_81_form", {{0x9F4E, {0x41}}}, {0x9F, 0x4E, 0x81, 0x02}, {0x41, 0x00}},
        DolCase{"empty_stored_numeric_value", {{0x9F03, {}}}, {0x9F, 0x03, 0x02}, {0x00, 0x00}},
        DolCase{
            "several_entries_concatenate",
            {{0x9F02, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00}}, {0x9F37, {0xDE, 0xAD, 0xBE, 0xEF}}},
            {0x9F, 0x02, 0x06, 0x9F, 0x37, 0x04, 0x95, 0x05},
            {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dol, the_numeric_table_holds_the_25_format_n_tags) {
    const uint16_t numeric[] = {0x9F01, 0x9F02, 0x9F03, 0x9F42, 0x9F44, 0x5F25, 0x5F24,
                                0x5F34, 0x9F3B, 0x9F43, 0x9F11, 0x5F28, 0x9F15, 0x9F39,
                                0x5F30, 0x9F1A, 0x9F35, 0x5F2A, 0x5F36, 0x9A,   0x9F3C,
                                0x9F3D, 0x9F41, 0x9F21, 0x9C};
    for (uint16_t tag : numeric) EXPECT_TRUE(DolIsNumericTag(tag)) << std::hex << tag;
    // 5A and 9F20 are padded at the end with FF in the rows above, so they must not count as
    // numeric.
    for (uint16_t tag : {0x5A, 0x9F20, 0x9F37, 0x95, 0x9F4E, 0x57, 0x8A}) {
        EXPECT_FALSE(DolIsNumericTag(tag)) << std::hex << tag;
    }
}

struct BrokenDol {
    const char* name;
    Bytes dol;
    int16_t maximum;
    int16_t result;
};

class DolRefuses : public testing::TestWithParam<BrokenDol> {};

// With the store empty a well-formed entry would give zeros, so a refusal comes from the DOL
// coding or the maximum alone.
TEST_P(DolRefuses, with_the_expected_code) {
    StoreClear();
    const BrokenDol& c = GetParam();
    uint8_t out[80];
    int16_t length = 0;
    EXPECT_EQ(DolBuild(c.dol.data(), static_cast<int16_t>(c.dol.size()), c.maximum, out, &length),
              c.result);
    EXPECT_LE(length, c.maximum);
}

// -48 stands for an entry that cannot be decoded, -7 for output beyond the maximum: 6 + 3 = 9
// bytes against 8, or length 81 51, which is 81 bytes, against 80. A sound first entry does not
// rescue a broken second one.
INSTANTIATE_TEST_SUITE_P(
    Dol, DolRefuses,
    testing::Values(BrokenDol{"tag_second_byte_cut_off", {0x9F}, 80, -48},
                    BrokenDol{"length_cut_off", {0x9F, 0x02}, 80, -48},
                    BrokenDol{"length_81_byte_cut_off", {0x9F, 0x02, 0x81}, 80, -48},
                    BrokenDol{"length_82_form", {0x9F, 0x02, 0x82, 0x00, 0x06}, 80, -48},
                    BrokenDol{"length_80_form", {0x9F, 0x02, 0x80}, 80, -48},
                    BrokenDol{"broken_after_a_good_entry", {0x9A, 0x03, 0x9C}, 80, -48},
                    BrokenDol{"more_than_the_maximum", {0x9F, 0x02, 0x06, 0x9A, 0x03}, 8, -7},
                    BrokenDol{"one_entry_too_long", {0x9F, 0x4E, 0x81, 0x51}, 80, -7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dol, an_entry_filling_the_maximum_exactly_is_accepted) {
    StoreClear();
    const uint8_t dol[] = {0x9F, 0x02, 0x06, 0x9A, 0x03};
    uint8_t out[10];
    // Absent tags are filled with zeros, so a zero in the guard byte could hide an overrun; EE
    // shows one.
    std::fill(std::begin(out), std::end(out), 0xEE);
    int16_t length = 0;
    // The two entries need 6 + 3 = 9 bytes, exactly the maximum given, while the array has a tenth
    // byte behind them.
    EXPECT_EQ(DolBuild(dol, sizeof dol, 9, out, &length), 0);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(out[9], 0xEE);
}

}  // namespace
