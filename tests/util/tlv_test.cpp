// TLV search over card answers and records.
#include <gtest/gtest.h>

#include <vector>

#include "util/tlv.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What one TlvFind call gave. The value is a copy, so it stays usable after the searched data is
// gone.
struct Search {
    bool found;
    int16_t length;
    Bytes value;
};

Search Find(uint16_t tag, const Bytes& data, int16_t occurrence = 0) {
    // The length starts at 12345, which no case expects, so a comparison with 0 or -1 shows that
    // TlvFind set it on a failed search too.
    Search s{false, 12345, {}};
    const uint8_t* value = nullptr;
    s.found =
        TlvFind(tag, occurrence, static_cast<int16_t>(data.size()), data.data(), &s.length, &value);
    // The copy is made after a hit only: after a miss the length may be -1, and value to value +
    // length would be no valid range.
    if (s.found) s.value.assign(value, value + s.length);
    return s;
}

// One search and its expected outcome. Length tells two kinds of miss apart: 0 when the tag is
// absent, -1 when an object on the way is broken.
struct TlvCase {
    const char* name;
    Bytes data;
    uint16_t tag;
    int16_t occurrence;
    bool found;
    int16_t length;
    Bytes value;
};

class TlvFindCases : public testing::TestWithParam<TlvCase> {};

TEST_P(TlvFindCases, reports_found_absent_or_broken) {
    const TlvCase& c = GetParam();
    Search s = Find(c.tag, c.data, c.occurrence);
    EXPECT_EQ(s.found, c.found);
    EXPECT_EQ(s.length, c.length);
    if (c.found) {
        EXPECT_EQ(s.value, c.value);
    }
}

// The value of 9F36 starts at offset 7, after two tag bytes and a length byte at offsets 4 to 6.
const Bytes kAnswer = {0x9F, 0x27, 0x01, 0x80, 0x9F, 0x36, 0x02, 0x00, 0x21};
const Bytes kCutShort = {0x5A, 0x08, 0x12, 0x34};
// Object 50 takes the first five bytes. The zero at offset 5 stops the walk, so the well-formed
// 9F12 behind it counts as absent, not as broken.
const Bytes kZeroEnds = {0x50, 0x03, 0x41, 0x42, 0x43, 0x00, 0x00, 0x9F, 0x12, 0x01, 0x41};
// A directory record with two entries.
const Bytes kDirectory = {0x70, 0x1C, 0x61, 0x0C, 0x4F, 0x07, 0xA0, 0x00, 0x00, 0x00,
                          0x04, 0x10, 0x10, 0x87, 0x01, 0x01, 0x61, 0x0C, 0x4F, 0x07,
                          0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10, 0x87, 0x01, 0x02};

// A search has to step over objects to get further, so a broken one gives -1 even when another tag
// is wanted. In 5A 80 9F 36 01 07 the 80 counts as length zero, so the next object starts right
// behind it and 9F36 is found with the value 07. In 70 82 01 00 the length is 256 while 3 bytes
// follow, so the walk breaks there.
INSTANTIATE_TEST_SUITE_P(
    Tlv, TlvFindCases,
    testing::Values(
        TlvCase{"two_byte_tag_found", kAnswer, 0x9F36, 0, true, 2, {0x00, 0x21}},
        TlvCase{"first_object", kAnswer, 0x9F27, 0, true, 1, {0x80}},
        TlvCase{"absent_tag_gives_length_0", kAnswer, 0x9F26, 0, false, 0, {}},
        TlvCase{"one_byte_tag_does_not_match_two_byte_tag", kAnswer, 0x9F, 0, false, 0, {}},
        TlvCase{"second_occurrence_absent", kAnswer, 0x9F36, 1, false, 0, {}},
        TlvCase{"cut_short_value_broken_for_its_own_tag", kCutShort, 0x5A, 0, false, -1, {}},
        TlvCase{"cut_short_value_broken_for_other_tag", kCutShort, 0x9F36, 0, false, -1, {}},
        TlvCase{"zero_byte_ends_the_data", kZeroEnds, 0x9F12, 0, false, 0, {}},
        TlvCase{"object_before_the_zero_byte", kZeroEnds, 0x50, 0, true, 3, {0x41, 0x42, 0x43}},
        TlvCase{"empty_data", {}, 0x5A, 0, false, 0, {}},
        TlvCase{"tag_second_byte_missing", {0x9F}, 0x9F02, 0, false, -1, {}},
        TlvCase{"length_missing", {0x5A}, 0x5A, 0, false, -1, {}},
        TlvCase{"long_length_byte_missing", {0x5A, 0x81}, 0x5A, 0, false, -1, {}},
        TlvCase{"length_80_is_zero", {0x5A, 0x80, 0x9F, 0x36, 0x01, 0x07}, 0x5A, 0, true, 0, {}},
        TlvCase{
            "after_length_80", {0x5A, 0x80, 0x9F, 0x36, 0x01, 0x07}, 0x9F36, 0, true, 1, {0x07}},
        TlvCase{"three_length_bytes",
                {0x84, 0x83, 0x00, 0x00, 0x02, 0xA1, 0xA2},
                0x84,
                0,
                true,
                2,
                {0xA1, 0xA2}},
        TlvCase{"huge_length_is_broken",
                {0x84, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
                0x84,
                0,
                false,
                -1,
                {}},
        TlvCase{"length_256_cannot_be_held",
                {0x70, 0x82, 0x01, 0x00, 0x5A, 0x01, 0x00},
                0x5A,
                0,
                false,
                -1,
                {}},
        TlvCase{"template_is_not_entered", kDirectory, 0x4F, 0, false, 0, {}},
        TlvCase{"occurrence_0_outside", kDirectory, 0x61, 0, false, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LongLength {
    const char* name;
    Bytes header;  // tag and length field
    // Filler bytes really put behind the header; fewer than the announced length make the object
    // broken.
    size_t valueBytes;
    bool found;
    int16_t length;
};

class TlvLongLengths : public testing::TestWithParam<LongLength> {};

// 81 C8 announces 200 bytes and 82 01 00 announces 1 * 256 + 0 = 256. One byte too few, 199 for
// 200, already gives -1, so a cut value is not handed out shortened.
TEST_P(TlvLongLengths, are_read_big_endian_and_checked_against_the_data) {
    const LongLength& c = GetParam();
    Bytes data = c.header;
    data.resize(c.header.size() + c.valueBytes, 0x33);
    Search s = Find(0x9F10, data);
    EXPECT_EQ(s.found, c.found);
    EXPECT_EQ(s.length, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Tlv, TlvLongLengths,
    testing::Values(
        LongLength{"81_C8_gives_200", {0x9F, 0x10, 0x81, 0xC8}, 200, true, 200},
        LongLength{"81_C8_one_byte_short", {0x9F, 0x10, 0x81, 0xC8}, 199, false, -1},
        LongLength{"82_01_00_gives_256", {0x9F, 0x10, 0x82, 0x01, 0x00}, 256, true, 256},
        LongLength{"82_01_00_in_a_short_answer", {0x9F, 0x10, 0x82, 0x01, 0x00}, 200, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Object 70 spans 0E = 14 bytes: ten for 5A with its header and four for 5F34. The first search
// sees 70 alone, so the caller has to search again inside its value.
TEST(Tlv, a_template_is_searched_and_then_searched_inside) {
    const Bytes record = {0x70, 0x0E, 0x5A, 0x08, 0x47, 0x61, 0x73, 0x90,
                          0x01, 0x01, 0x00, 0x10, 0x5F, 0x34, 0x01, 0x01};
    EXPECT_FALSE(Find(0x5A, record).found);
    EXPECT_EQ(Find(0x5A, record).length, 0);

    Search tmpl = Find(0x70, record);
    ASSERT_TRUE(tmpl.found);
    Search pan = Find(0x5A, tmpl.value);
    EXPECT_TRUE(pan.found);
    EXPECT_EQ(pan.value, (Bytes{0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10}));
}

// Occurrences count from 0, so 1 is the second 61 entry and 2 is past the last one. The searches
// descend one level at a time: 70, then 61, then 4F.
TEST(Tlv, occurrence_1_finds_the_second_directory_entry) {
    Search tmpl = Find(0x70, kDirectory);
    ASSERT_TRUE(tmpl.found);
    Search second = Find(0x61, tmpl.value, 1);
    ASSERT_TRUE(second.found);
    Search aid = Find(0x4F, second.value);
    ASSERT_TRUE(aid.found);
    EXPECT_EQ(aid.value, (Bytes{0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10}));
    EXPECT_FALSE(Find(0x61, tmpl.value, 2).found);
}

TEST(Tlv, either_output_may_be_omitted) {
    int16_t length = 99;
    EXPECT_TRUE(
        TlvFind(0x9F36, 0, static_cast<int16_t>(kAnswer.size()), kAnswer.data(), nullptr, nullptr));
    EXPECT_TRUE(
        TlvFind(0x9F36, 0, static_cast<int16_t>(kAnswer.size()), kAnswer.data(), &length, nullptr));
    EXPECT_EQ(length, 2);
    const uint8_t* value = nullptr;
    EXPECT_TRUE(
        TlvFind(0x9F36, 0, static_cast<int16_t>(kAnswer.size()), kAnswer.data(), nullptr, &value));
    // The output points into the caller's data and is no copy, so it is valid only as long as that
    // data.
    EXPECT_EQ(value, kAnswer.data() + 7);
}

TEST(Tlv, the_search_reads_nothing_beyond_the_given_length) {
    // The object continues past the given length: broken, even though the bytes exist.
    const Bytes data = {0x5A, 0x02, 0x12, 0x34};
    Search s{false, 0, {}};
    EXPECT_FALSE(TlvFind(0x5A, 0, 3, data.data(), &s.length, nullptr));
    EXPECT_EQ(s.length, -1);
}

}  // namespace

namespace {

// The same bytes with the expected reading in both forms. Tag and length are compared only where
// that form is expected to read the header.
struct HeaderCase {
    const char* name;
    std::vector<uint8_t> data;
    bool emvRead;  // EMV form
    uint32_t emvTag;
    int32_t emvLength;
    bool strictRead;  // strict form
    uint32_t strictTag;
    int32_t strictLength;
};

// For DF 81 01 01 AA the EMV form ends the tag after two bytes and reads length 01 and value 01.
// The strict form sees bit 8 set in 81 and adds a third byte: tag DF8101, length 01, value AA. It
// also refuses a lone 80 and the 83 length form but accepts 81.
TEST(TlvNext, EachFormReadsTagsAndLengthsItsOwnWay) {
    const HeaderCase cases[] = {
        {"a two-byte tag", {0x9F, 0x1F, 0x01, 0xAA}, true, 0x9F1F, 1, true, 0x9F1F, 1},
        {"a tag byte with bit 8: three bytes strictly",
         {0xDF, 0x81, 0x01, 0x01, 0xAA},
         true,
         0xDF81,
         1,
         true,
         0xDF8101,
         1},
        {"80 alone", {0x5A, 0x80}, true, 0x5A, 0, false, 0, 0},
        {"three length bytes", {0x5A, 0x83, 0x00, 0x00, 0x01, 0xAA}, true, 0x5A, 1, false, 0, 0},
        {"81 and one byte", {0x5A, 0x81, 0x01, 0xAA}, true, 0x5A, 1, true, 0x5A, 1},
        {"a value longer than the data", {0x5A, 0x02, 0xAA}, false, 0, 0, false, 0, 0},
        {"a tag cut off", {0x9F}, false, 0, 0, false, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        const int32_t end = static_cast<int32_t>(c.data.size());
        TlvObject object{};
        int32_t pos = 0;
        EXPECT_EQ(TlvNext(c.data.data(), end, &pos, TLV_FORM_EMV, &object), c.emvRead) << c.name;
        if (c.emvRead) {
            EXPECT_EQ(object.dwTag, c.emvTag) << c.name;
            EXPECT_EQ(object.lLength, c.emvLength) << c.name;
            // On success the position stands at the start of the value, not behind it, so going on
            // to the next object takes adding lLength.
            EXPECT_EQ(object.lValueAt, pos) << c.name;
        }
        pos = 0;
        EXPECT_EQ(TlvNext(c.data.data(), end, &pos, TLV_FORM_STRICT, &object), c.strictRead)
            << c.name;
        if (c.strictRead) {
            EXPECT_EQ(object.dwTag, c.strictTag) << c.name;
            EXPECT_EQ(object.lLength, c.strictLength) << c.name;
        }
    }
}

}  // namespace
