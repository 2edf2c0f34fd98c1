// Reading the parameter records: what the library is asked for, and the buffers they land in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "card/canary_buffer.h"
#include "config/fake_records.h"
#include "config/purse_params.h"
#include "tornikel.h"

namespace tk_test {
namespace {

// The table pairs each function pointer with the request it must produce. A 300-character record
// exceeds these limits, so the text length shows the limit asked for, not the record's own size.
TEST(PurseRecords, EachRecordIsAskedForByItsTypeNumberAndMaximumLength) {
    struct Case {
        int16_t (*read)(char*);
        char type;
        int16_t maxLength;
    } cases[] = {
        {PurseReadAppList, 'L', 20},     {PurseReadOperator, 'O', 15},
        {PurseReadProductList, 'X', 20}, {PurseReadDebitDigits, '?', 20},
        {PurseReadLogText, 'Q', 11},     {PurseReadLogNumber, 'T', 6},
    };
    FakeRecords records;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The record fills the whole buffer and more: the library writes maxLength bytes.
        records.Set(c.type, 0, std::string(300, c.type));
        // Twenty-one bytes hold the longest limit in the table, 20, plus the terminating zero.
        CanaryBuffer<21> buffer;
        ASSERT_EQ(c.read(buffer.text()), 0);
        ASSERT_FALSE(records.Requests().empty());
        EXPECT_EQ(records.Requests().back().type, c.type);
        EXPECT_EQ(records.Requests().back().number, 0);
        EXPECT_EQ(records.Requests().back().maxLength, c.maxLength);
        EXPECT_EQ(std::string(buffer.text()), std::string(c.maxLength, c.type));
        // For 'T', six characters and the zero are written, so 21 - 6 - 1 = 14 bytes must keep
        // their fill.
        EXPECT_EQ(buffer.untouched(), 21 - c.maxLength - 1);
        EXPECT_TRUE(buffer.guardsIntact());
    }

    // Both records are longer than their limits, 100 characters against 70 and 300 against 255, so
    // both texts must come back cut.
    records.Set('N', 200, std::string(100, 'N'));
    records.Set('W', 7, std::string(300, 'W'));
    CanaryBuffer<PURSE_APP_RECORD_MAX + 1> app;
    ASSERT_EQ(PurseReadAppRecord(200, app.text()), 0);
    EXPECT_EQ(records.Requests().back().number, 200);
    EXPECT_EQ(records.Requests().back().maxLength, 70);
    EXPECT_EQ(std::strlen(app.text()), 70u);
    EXPECT_TRUE(app.guardsIntact());
    CanaryBuffer<PURSE_PRODUCT_MAX + 1> product;
    ASSERT_EQ(PurseReadProduct(7, product.text()), 0);
    EXPECT_EQ(records.Requests().back().maxLength, 255);
    EXPECT_EQ(std::strlen(product.text()), 255u);
    EXPECT_TRUE(product.guardsIntact());
}

TEST(PurseRecords, AFailedReadLeavesAnEmptyTextAndGivesTheLibrarysCode) {
    FakeRecords records;
    records.Fail('O', 0, PP_ERR_NO_PURSE_LIBRARY);
    char buffer[PURSE_OPERATOR_MAX + 1];
    // The fill makes sure that zeros found later were written by the call.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(PurseReadOperator(buffer), PP_ERR_NO_PURSE_LIBRARY);
    // Comparing the whole array, not the C string, requires every byte to be cleared, not just the
    // first.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    records.Fail('O', 0, 5);
    EXPECT_EQ(PurseReadOperator(buffer), 5);
    // A maximum length of zero and a null buffer give PP_ERR_PARAM, although the fake is still set
    // to fail this record with 5.
    EXPECT_EQ(PurseReadRecord('O', 0, 0, buffer), PP_ERR_PARAM);
    EXPECT_EQ(PurseReadRecord('O', 0, 15, nullptr), PP_ERR_PARAM);
}

TEST(PurseRecords, TheModeComesFromTheSourceAndTheLibraryIsTheDefault) {
    const PurseRecordSource* library = PurseRecords();
    {
        // Constructing the fake replaces the current source and its destruction puts the library
        // back, so the inner block must end before the last check.
        FakeRecords records;
        EXPECT_NE(PurseRecords(), library);
        records.SetMode(3);
        EXPECT_EQ(PurseRecordMode(), 3);
    }
    EXPECT_EQ(PurseRecords(), library);
}

}  // namespace
}  // namespace tk_test
