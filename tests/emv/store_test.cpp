// The EMV data store.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emv/store.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the filled part of the store, so a test can compare later contents with the bytes as they
// were at the time of the call.
Bytes StoreBytes() {
    return Bytes(StoreBuffer(), StoreBuffer() + StoreLength());
}

class Store : public testing::Test {
   protected:
    // The store is shared by all tests in the process, so it is emptied before and after each one;
    // objects left behind would change the expected lengths and make a repeated tag fail.
    void SetUp() override { StoreClear(); }
    void TearDown() override { StoreClear(); }
};

TEST_F(Store, objects_are_written_with_the_shortest_coding) {
    const uint8_t pan[] = {0x47, 0x61, 0x73, 0x90};
    const uint8_t amount[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(StoreAdd(0x5A, 4, pan, nullptr), 0);
    EXPECT_EQ(StoreAdd(0x9F02, 6, amount, nullptr), 0);
    EXPECT_EQ(StoreAdd(0x9F10, 0, nullptr, nullptr), 0);
    EXPECT_EQ(StoreBytes(), (Bytes{0x5A, 0x04, 0x47, 0x61, 0x73, 0x90, 0x9F, 0x02, 0x06, 0x00, 0x00,
                                   0x00, 0x01, 0x00, 0x00, 0x9F, 0x10, 0x00}));
}

TEST_F(Store, a_length_above_127_is_preceded_by_81) {
    uint8_t value[200];
    std::memset(value, 0x5C, sizeof value);
    EXPECT_EQ(StoreAdd(0x90, 128, value, nullptr), 0);
    // The header takes three bytes here: the one-byte tag, 81 and the length byte 80 (128).
    ASSERT_EQ(StoreLength(), 3 + 128);
    EXPECT_EQ(StoreBuffer()[0], 0x90);
    EXPECT_EQ(StoreBuffer()[1], 0x81);
    EXPECT_EQ(StoreBuffer()[2], 0x80);
    // 127 is the longest value whose length still fits in one byte, so the three header bytes are
    // 9F, 46 and 7F.
    EXPECT_EQ(StoreAdd(0x9F46, 127, value, nullptr), 0);
    EXPECT_EQ(StoreLength(), 3 + 128 + 3 + 127);
}

TEST_F(Store, a_second_add_of_5A_gives_48_and_leaves_the_store_unchanged) {
    const uint8_t pan[] = {0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10};
    const uint8_t other[] = {0x55, 0x55};
    ASSERT_EQ(StoreAdd(0x5A, 8, pan, nullptr), 0);
    Bytes before = StoreBytes();
    uint8_t* out = nullptr;
    // The second value differs in both length and content, so the refusal rests on the tag alone.
    EXPECT_EQ(StoreAdd(0x5A, 2, other, &out), -48);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(StoreBytes(), before);
}

TEST_F(Store, the_value_pointer_stays_valid_and_values_change_in_place) {
    const uint8_t tvr[5] = {0, 0, 0, 0, 0};
    uint8_t* stored = nullptr;
    ASSERT_EQ(StoreAdd(0x95, 5, tvr, &stored), 0);
    ASSERT_NE(stored, nullptr);
    const uint8_t tsi[2] = {0, 0};
    ASSERT_EQ(StoreAdd(0x9B, 2, tsi, nullptr), 0);
    // Writes through the pointer after another object was appended, which shows that an append
    // does not move earlier values.
    stored[0] |= 0x20;

    int16_t length = 0;
    uint8_t* found = nullptr;
    ASSERT_TRUE(StoreFind(0x95, &length, &found));
    EXPECT_EQ(found, stored);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(found[0], 0x20);
}

struct RefusedAdd {
    const char* name;
    int16_t length;
};

class StoreRefusesLength : public testing::TestWithParam<RefusedAdd> {};

// This fixture does not derive from Store, so the test has to empty the store itself.
TEST_P(StoreRefusesLength, with_7_and_nothing_written) {
    StoreClear();
    // The buffer covers the 256 case but not 32767, so that length must be refused before the
    // value is read.
    uint8_t value[300] = {};
    EXPECT_EQ(StoreAdd(0x9F4E, GetParam().length, value, nullptr), -7);
    EXPECT_EQ(StoreLength(), 0);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreRefusesLength,
                         testing::Values(RefusedAdd{"negative", -1}, RefusedAdd{"above_255", 256},
                                         RefusedAdd{"far_above", 32767}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, a_tag_that_would_not_read_back_gives_7) {
    const uint8_t value[] = {0x01};
    // 9F and 1F have their low five bits set, which announces a second tag byte that is not there.
    // 5A and 01 are complete in one byte, so 5A01 would read back as tag 5A with length 01.
    for (uint16_t tag : {0x00, 0x9F, 0x1F, 0x5A01, 0x0101}) {
        EXPECT_EQ(StoreAdd(tag, 1, value, nullptr), -7) << std::hex << tag;
    }
    EXPECT_EQ(StoreLength(), 0);
    // BF and DF announce a second byte, and 0C and 5D, both below 80, end the tag there.
    EXPECT_EQ(StoreAdd(0xBF0C, 1, value, nullptr), 0);
    EXPECT_EQ(StoreAdd(0xDF5D, 1, value, nullptr), 0);
    EXPECT_EQ(StoreAdd(0x01, 1, value, nullptr), 0);
}

TEST_F(Store, an_object_that_does_not_fit_gives_7) {
    uint8_t value[255] = {};
    // Three objects of 258 bytes (tag, 81, length, 255 value bytes) fill 774 bytes.
    ASSERT_EQ(StoreAdd(0xC1, 255, value, nullptr), 0);
    ASSERT_EQ(StoreAdd(0xC2, 255, value, nullptr), 0);
    ASSERT_EQ(StoreAdd(0xC3, 255, value, nullptr), 0);
    // 226 bytes remain: a value of 224 with tag and 81-length is 227 bytes.
    EXPECT_EQ(StoreAdd(0xC4, 224, value, nullptr), -7);
    EXPECT_EQ(StoreLength(), 774);
    // 223 bytes make exactly 1000.
    EXPECT_EQ(StoreAdd(0xC4, 223, value, nullptr), 0);
    EXPECT_EQ(StoreLength(), STORE_CAPACITY);
    // Even an empty object needs its tag and length byte, so a full store refuses it.
    EXPECT_EQ(StoreAdd(0xC5, 0, nullptr, nullptr), -7);
}

TEST_F(Store, emptying_forgets_every_object) {
    const uint8_t v[] = {1};
    ASSERT_EQ(StoreAdd(0x5A, 1, v, nullptr), 0);
    StoreClear();
    EXPECT_EQ(StoreLength(), 0);
    // Starts at 5 so that the 0 checked below can only come from StoreFind, which clears the
    // length on a miss.
    int16_t length = 5;
    EXPECT_FALSE(StoreFind(0x5A, &length, nullptr));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(StoreAdd(0x5A, 1, v, nullptr), 0);
}

TEST_F(Store, filled_directly_the_store_is_searched_over_the_given_length) {
    const uint8_t raw[] = {0xDF, 0x5D, 0x02, 0x12, 0x34, 0x5F, 0x20, 0x01, 0x41};
    std::memcpy(StoreBuffer(), raw, sizeof raw);
    // Five bytes cover exactly DF 5D 02 12 34, so the 5F20 object behind them is in the buffer but
    // outside the search.
    ASSERT_EQ(StoreSetLength(5), 0);
    int16_t length = 0;
    EXPECT_TRUE(StoreFind(0xDF5D, &length, nullptr));
    EXPECT_FALSE(StoreFind(0x5F20, &length, nullptr));
    // A refused length, too long or negative, leaves the earlier length of 5 in force.
    EXPECT_EQ(StoreSetLength(STORE_CAPACITY + 1), -7);
    EXPECT_EQ(StoreSetLength(-1), -7);
    EXPECT_EQ(StoreLength(), 5);
}

}  // namespace
