// The chip purse applications of the working table: taken from the purse parameters only in
// currency mode and for modes 0 and 3, from the records of the AID form in the operator's
// currency, at positions that give their kinds, up to ten entries in all; and the chosen purse
// application's record parsed again into the record in use.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/config.h"
#include "config/fake_records.h"
#include "config/purse_params.h"
#include "emv/selection.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace tk_test {
namespace {

// A purse application record of the AID form (version '1', length 63).
std::string AidRecord(const std::string& aid, const std::string& label,
                      const std::string& currency) {
    // Pads or cuts the label to exactly 16 characters. With a 14-digit aid and a 3-digit currency,
    // the characters after "63" add up to 63 (1+14+16+2+2+1+3+2+5+2+5+7+3), so a different
    // argument width would make the stated length wrong.
    std::string padded = label;
    padded.resize(16, ' ');
    return std::string("N") + "P" + "63" + "1" + aid + padded + "20" + "zz" + "F" + currency +
           "C0" + "  012" + "DE" + "99999" + "#######" + "365";
}

// A record of the short identifier form (version '0', length 61).
const std::string kShortForm = std::string("N") + "P" + "61" + "0" + "0202" + "02" + "21" + "22" +
                               "xy" + "CARTEIRA CURTA  " + "81" + "zz" + "2" + "986" + "01" +
                               "10000" + "0B" + "00007" + "#######" + "015";

class SelectionPurseAppsTest : public ::testing::Test {
   protected:
    // The ini entry is set before PP_iOpen so that it is in the terminal's table. That credit
    // application takes entry 0, so purse applications start at entry 1.
    void SetUp() override {
        pad.ini("EMV", "AID01", "C,CREDITO,A0000000041010");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        // List: header, then the record numbers 5, 6, 7, 8 (kinds 0 to 3).
        records.Set('L', 0, std::string("LST") + "\x05\x06\x07\x08");
        // Currency 986 is what records 5 and 7 carry. Record 6 is left out by its currency 840,
        // record 7 only by its form.
        records.Set('O', 0, std::string("OPR") + "986" + "2,R$  .1");
        records.Set('N', 5, AidRecord("A0000000991010", "CARTEIRA", "986"));
        records.Set('N', 6, AidRecord("A0000000992020", "OUTRA MOEDA", "840"));
        records.Set('N', 7, kShortForm);
        // record 8 cannot be read
        records.Fail('N', 8, -220);
    }
    sim::SimPad pad;
    FakeRecords records;
    SelectionTable table{};
};

TEST_F(SelectionPurseAppsTest, RecordsOfTheAidFormInTheOperatorsCurrencyAreAppended) {
    ASSERT_EQ(SelectionBuildTable(PP_MODE_ANY, &table), PP_OK);
    ASSERT_EQ(table.wCount, 2);
    const SelectionApp& purse = table.aApps[1];
    EXPECT_EQ(purse.bKind, 0);  // the first record number of the list
    EXPECT_EQ(purse.bPurseRecord, 5);
    EXPECT_EQ(purse.bAidLen, 7);
    // The length 7 is given explicitly because the AID holds zero bytes. Without it the string
    // would end after "\xA0".
    EXPECT_EQ(std::string(purse.abAid, purse.abAid + 7),
              std::string("\xA0\x00\x00\x00\x99\x10\x10", 7));
    EXPECT_STREQ(purse.szLabel, "CARTEIRA        ");
    EXPECT_EQ(purse.bSwipe, 0);
    for (uint16_t mode : {PP_MODE_ANY, PP_MODE_PURSE})
        EXPECT_TRUE(SelectionKindAllowed(&purse, mode));
    for (uint16_t mode : {PP_MODE_CREDIT, PP_MODE_DEBIT}) {
        EXPECT_FALSE(SelectionKindAllowed(&purse, mode));
    }
}

// Record 6 is still skipped for its currency but keeps its place in the list. Record 7 is
// therefore table entry 2 after the credit entry and record 5, and has kind 2 because it stands
// third in the list.
TEST_F(SelectionPurseAppsTest, TheKindIsThePositionInTheList) {
    records.Set('N', 7, AidRecord("A0000000993030", "TERCEIRA", "986"));
    ASSERT_EQ(SelectionBuildTable(PP_MODE_PURSE, &table), PP_OK);
    ASSERT_EQ(table.wCount, 3);
    EXPECT_EQ(table.aApps[2].bKind, 2);
    EXPECT_EQ(table.aApps[2].bPurseRecord, 7);
}

TEST_F(SelectionPurseAppsTest, NothingIsAddedInBasicModeOrForCreditAndDebitRequests) {
    records.SetMode(0);
    ASSERT_EQ(SelectionBuildTable(PP_MODE_ANY, &table), PP_OK);
    EXPECT_EQ(table.wCount, 1);
    // Back in currency mode, the request's mode alone has to keep the purse applications out.
    records.SetMode(1);
    for (uint16_t mode : {PP_MODE_CREDIT, PP_MODE_DEBIT}) {
        ASSERT_EQ(SelectionBuildTable(mode, &table), PP_OK);
        EXPECT_EQ(table.wCount, 1);
    }
    // Covers all three builds above: not even the list is requested when no purse application can
    // be added.
    EXPECT_TRUE(records.Requests().empty());
}

TEST_F(SelectionPurseAppsTest, WithoutAListNothingIsAddedAndTheOperatorRecordIsNotRead) {
    records.Fail('L', 0, -220);
    ASSERT_EQ(SelectionBuildTable(PP_MODE_ANY, &table), PP_OK);
    EXPECT_EQ(table.wCount, 1);
    ASSERT_EQ(records.Requests().size(), 1u);
    EXPECT_EQ(records.Requests()[0].type, 'L');
    EXPECT_EQ(records.Requests()[0].maxLength, 20);
}

TEST_F(SelectionPurseAppsTest, AnOperatorRecordThatCannotBeReadEndsWithItsCode) {
    records.Fail('O', 0, PP_ERR_NO_LIBRARY_FUNCTION);
    EXPECT_EQ(SelectionBuildTable(PP_MODE_ANY, &table), PP_ERR_NO_LIBRARY_FUNCTION);
}

// Nine terminal entries leave one free place, which record 5 takes. Record 6 is given the
// operator's currency so that it would qualify, and the request log shows that it is not even
// read.
TEST_F(SelectionPurseAppsTest, TheWorkingTableHoldsTenEntriesAtMost) {
    for (int n = 1; n <= 9; ++n) {
        char key[8];
        std::snprintf(key, sizeof key, "AID%02d", n);
        pad.ini("EMV", key, "C,APP,A00000000410" + std::to_string(10 + n));
    }
    // The pad is opened again so that the nine ini entries are in AppTable.
    PP_iClose();
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(AppTable.wAppCount, 9);
    records.Set('N', 6, AidRecord("A0000000992020", "SEGUNDA", "986"));
    ASSERT_EQ(SelectionBuildTable(PP_MODE_ANY, &table), PP_OK);
    EXPECT_EQ(table.wCount, 10);
    EXPECT_EQ(table.aApps[9].bPurseRecord, 5);
    for (const auto& r : records.Requests()) EXPECT_NE(r.number, 6) << "read past the tenth entry";
}

TEST_F(SelectionPurseAppsTest, TheChosenPurseApplicationsRecordBecomesTheRecordInUse) {
    ASSERT_EQ(SelectionBuildTable(PP_MODE_ANY, &table), PP_OK);
    // Cleared first, so the values checked below can only come from the load.
    g_purseApp = PurseAppRecord{};
    ASSERT_EQ(SelectionLoadPurseApp(&table.aApps[1]), PP_OK);
    EXPECT_EQ(g_purseApp.bForm, PURSE_FORM_AID);
    EXPECT_EQ(g_purseApp.wCurrency, 986);
    EXPECT_STREQ(g_purseApp.szLabel, "CARTEIRA        ");
    EXPECT_EQ(g_purseApp.wGraceDays, 365);

    // The load reads the record again by its number, so a record that was readable when the table
    // was built can still fail here, and the read's code is returned.
    records.Fail('N', 5, -220);
    EXPECT_EQ(SelectionLoadPurseApp(&table.aApps[1]), -220);
    // A copy pointing at record 9, which can be read but not parsed. The load must then return a
    // negative code.
    SelectionApp broken = table.aApps[1];
    broken.bPurseRecord = 9;
    records.Set('N', 9, "N?99");
    EXPECT_LT(SelectionLoadPurseApp(&broken), 0);
}

}  // namespace
}  // namespace tk_test
