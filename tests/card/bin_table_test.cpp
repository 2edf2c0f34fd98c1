/*
 * Exercises the BIN range table from file to lookup. Tests build record bytes with a check value,
 * write them to the file named in a temporary configuration, load the table and look up card
 * numbers by their first six digits. The loaded table is global and is kept once loaded, so it has
 * to be reset before another file can take effect. A count of -1 means that no table is loaded,
 * which differs from a loaded table with 0 records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "card/bin_table.h"
#include "support/temp_config.h"
#include "tornikel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each bound holds six digits packed two to a byte, and both bounds belong to the range. With the
// flags a record takes 7 bytes.
struct Range {
    uint8_t low[3];
    uint8_t high[3];
    uint8_t flags;
};

// Records followed by their check value, most significant byte first.
Bytes TableFile(const std::vector<Range>& ranges) {
    Bytes file;
    for (const Range& r : ranges) {
        file.insert(file.end(), r.low, r.low + 3);
        file.insert(file.end(), r.high, r.high + 3);
        file.push_back(r.flags);
    }
    const uint16_t check = BinCheckValue(file.data(), static_cast<int16_t>(file.size()));
    file.push_back(static_cast<uint8_t>(check >> 8));
    file.push_back(static_cast<uint8_t>(check & 0xFF));
    return file;
}

// A working directory whose PPTUKO.INI names bins.dat in it.
class BinTable : public ::testing::Test {
   protected:
    // The configuration starts empty because the path to bins.dat needs the directory that config_
    // creates; it is then rewritten with that path.
    BinTable() : config_("") {
        config_.Write("[General]\nBINFile=" + Path() + "\n");
        BinTableResetForTests();
    }
    ~BinTable() override { BinTableResetForTests(); }

    std::string Path() const { return config_.Dir() + "/bins.dat"; }
    // Returns void because ASSERT_NE needs it. A failed assertion leaves only this helper, not the
    // test that called it.
    void WriteFile(const Bytes& bytes) {
        std::FILE* f = std::fopen(Path().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Nothing is written for an empty vector, but opening has already created the file, which
        // gives the zero-length case.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    tk_test::TempConfig config_;
};

const Range kMiddle = {{0x45, 0x12, 0x00}, {0x47, 0x80, 0x99}, BIN_CHIP};

}  // namespace

TEST(BinCheckValue, GivesTheReferenceValues) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(BinCheckValue(abc, 3), 0xF56A);
    // The record of the built-in range, 400000 to 499999 with flags 06.
    const uint8_t builtIn[] = {0x40, 0x00, 0x00, 0x49, 0x99, 0x99, 0x06};
    EXPECT_EQ(BinCheckValue(builtIn, 7), 0x14D4);
    // No bytes give the value 0, which is why a file of just two zero bytes is a valid empty
    // table.
    EXPECT_EQ(BinCheckValue(abc, 0), 0x0000);
}

TEST_F(BinTable, WithoutAConfiguredFileTheBuiltInRangeIsUsed) {
    config_.Write("[General]\nHwLib=\n");
    ASSERT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 1);
    // 499999 and 400000 are the two ends of the built-in range; 500000 and 399999 below lie just
    // outside it.
    EXPECT_EQ(BinTableLookup("4999991234567890"), 0x06);
    EXPECT_EQ(BinTableLookup("4000000000000002"), 0x06);
    EXPECT_EQ(BinTableLookup("5000001234567890"), 0);
    EXPECT_EQ(BinTableLookup("3999991234567890"), 0);
}

TEST_F(BinTable, AFileThatCannotBeOpenedGivesTheBuiltInRange) {
    ASSERT_EQ(BinTableLoad(), PP_OK);  // bins.dat was never written
    EXPECT_EQ(BinTableCount(), 1);
    EXPECT_EQ(BinTableLookup("4111111111111111"), 0x06);
}

TEST_F(BinTable, TwoBytesOfZeroLoadAnEmptyTable) {
    WriteFile({0x00, 0x00});
    ASSERT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 0);
    EXPECT_EQ(BinTableLookup("4111111111111111"), 0);
}

TEST_F(BinTable, OnlySizesOfSevenNPlusTwoLoad) {
    const Bytes one = TableFile({kMiddle});
    ASSERT_EQ(one.size(), 9u);
    struct Case {
        Bytes file;
        int16_t result;
        int16_t count;
    } cases[] = {
        {one, PP_OK, 1},
        {Bytes(one.begin(), one.end() - 1), PP_ERR_BIN_TABLE, -1},  // 8 bytes
        {[&] {
             Bytes b = one;
             b.push_back(0);
             return b;
         }(),
         PP_ERR_BIN_TABLE, -1},  // 10 bytes
        {Bytes(), PP_ERR_BIN_TABLE, -1},
        {Bytes{0x00}, PP_ERR_BIN_TABLE, -1},
    };
    for (const Case& c : cases) {
        // Without the reset, the table loaded by the first case would be kept and the bad files
        // after it would never be read.
        BinTableResetForTests();
        WriteFile(c.file);
        EXPECT_EQ(BinTableLoad(), c.result) << c.file.size() << " bytes";
        EXPECT_EQ(BinTableCount(), c.count) << c.file.size() << " bytes";
    }
}

TEST_F(BinTable, AWrongCheckValueFailsTheLoad) {
    Bytes file = TableFile({kMiddle});
    // Byte 8 is the low half of the check value, after 7 record bytes and the high half, so the
    // record itself stays intact.
    file[8] ^= 0x01;
    WriteFile(file);
    EXPECT_EQ(BinTableLoad(), PP_ERR_BIN_TABLE);
    EXPECT_EQ(BinTableCount(), -1);
    // 461234 lies inside the record's range, so 0 shows that nothing of the refused file is used.
    EXPECT_EQ(BinTableLookup("4612345678901234"), 0);
}

TEST_F(BinTable, AFailedLoadIsTriedAgainAndALoadedTableIsKept) {
    WriteFile({0x01, 0x02, 0x03});
    EXPECT_EQ(BinTableLoad(), PP_ERR_BIN_TABLE);
    // The second failure shows that a failed load is not remembered as done; the good file written
    // next is picked up without a reset.
    EXPECT_EQ(BinTableLoad(), PP_ERR_BIN_TABLE);
    WriteFile(TableFile({kMiddle}));
    ASSERT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 1);
    // Changing the file has no effect on the loaded table.
    WriteFile({0x00, 0x00});
    // Succeeds from the table in memory; the new file would have given a count of 0.
    EXPECT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 1);
    EXPECT_EQ(BinTableLookup("4612345678901234"), BIN_CHIP);
}

TEST_F(BinTable, ComparesTheBoundsByteByByte) {
    WriteFile(TableFile({kMiddle}));
    ASSERT_EQ(BinTableLoad(), PP_OK);
    // 46 lies in 45 to 47, 12 in 12 to 80 and 34 in 00 to 99, so all three bytes pass.
    EXPECT_EQ(BinTableLookup("4612345678901234"), BIN_CHIP);
    // 45 90 00 lies between the bounds as a number, but 90 is above the middle byte 80.
    EXPECT_EQ(BinTableLookup("4590001234567890"), 0);
    EXPECT_EQ(BinTableLookup("451200"), BIN_CHIP);
    EXPECT_EQ(BinTableLookup("478099"), BIN_CHIP);
    EXPECT_EQ(BinTableLookup("451199"), 0);
    EXPECT_EQ(BinTableLookup("478100"), 0);
}

TEST_F(BinTable, TheFirstOfOverlappingRecordsDecides) {
    WriteFile(TableFile({{{0x40, 0x00, 0x00}, {0x44, 0x99, 0x99}, BIN_CHIP},
                         {{0x42, 0x00, 0x00}, {0x49, 0x99, 0x99}, BIN_CHIP_BY_SERVICE}}));
    ASSERT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 2);
    // 430000 fits both records and gets the first one's flags; 460000 is above the first and falls
    // to the second.
    EXPECT_EQ(BinTableLookup("4300001234567890"), BIN_CHIP);
    EXPECT_EQ(BinTableLookup("4600001234567890"), BIN_CHIP_BY_SERVICE);
    EXPECT_EQ(BinTableLookup("5100001234567890"), 0);
}

TEST_F(BinTable, TwentyRecordsLoadAndALongerFileIsReadOnlyTo142Bytes) {
    std::vector<Range> ranges;
    for (uint8_t i = 0; i < 20; ++i) {
        // Packs the counter as two decimal digits: 19 becomes 0x19, so the last record covers
        // 501900 to 501999.
        const uint8_t bcd = static_cast<uint8_t>(((i / 10) << 4) | (i % 10));
        // The flags are the record's number from 1, so a lookup tells which record matched: 501900
        // gives 20.
        ranges.push_back({{0x50, bcd, 0x00}, {0x50, bcd, 0x99}, static_cast<uint8_t>(i + 1)});
    }
    Bytes file = TableFile(ranges);
    // 20 records of 7 bytes plus the 2 check bytes.
    ASSERT_EQ(file.size(), 142u);
    file.push_back(0x55);  // beyond 142 bytes: not read
    WriteFile(file);
    ASSERT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 20);
    EXPECT_EQ(BinTableLookup("501900"), 20);

    BinTableResetForTests();
    // With 21 records, bytes 141 and 142 are the 60 00 that begins the last record. They are taken
    // for the check value of the first 20 and do not match.
    ranges.push_back({{0x60, 0x00, 0x00}, {0x60, 0x99, 0x99}, 0x01});
    WriteFile(TableFile(ranges));  // 21 records: the first 142 bytes do not form a table
    EXPECT_EQ(BinTableLoad(), PP_ERR_BIN_TABLE);
}

TEST_F(BinTable, AShortPanIsLookedUpAsIfZerosFollowedIt) {
    config_.Write("[General]\n");
    ASSERT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableLookup("4"), 0x06);      // 400000
    EXPECT_EQ(BinTableLookup("49999"), 0x06);  // 499990
    // The first byte 00 is below the range's 40, so an empty number finds nothing; a null pointer
    // gives the same result.
    EXPECT_EQ(BinTableLookup(""), 0);          // 000000
    EXPECT_EQ(BinTableLookup(nullptr), 0);
}

TEST(BinTableLookup, FindsNothingBeforeATableIsLoaded) {
    // This test has no fixture to clear the global table, so it does so itself.
    BinTableResetForTests();
    EXPECT_EQ(BinTableCount(), -1);
    EXPECT_EQ(BinTableLookup("4111111111111111"), 0);
}
