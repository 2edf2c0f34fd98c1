// The byte layouts of a purse debit: debit data, the card log entry, the chip purse log
// record and the debit output records of both purse kinds, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/canary_buffer.h"
#include "purse/purse_debit_record.h"
#include "support/hex.h"
#include "tornikel.h"

using support::Hex;
using support::ToHex;

namespace {

// Built from iterators, not from a C string, so zero bytes inside a packed field are kept when it
// is joined with plain text fields.
std::string Text(const support::Bytes& b) {
    return std::string(b.begin(), b.end());
}

const char kOperator[] = "O009862,R$  .1";
// The outputs show this moment in two forms: as packed digits with the day first, 15 01 24 10 30
// 45, and in the logs as 28 bits without the seconds, 789851E.
const char kDateTime[] = "20240115103045";

}  // namespace

TEST(PurseDebitRecord, DebitDataCarriesAmountCheckByteAndCounter) {
    uint8_t data[PURSE_DEBIT_DATA_LEN];
    // The fourth byte is the exclusive or of the three amount and three counter bytes: 64 ^ 10 =
    // 74.
    PurseDebitData(100, 16, data);
    EXPECT_EQ(ToHex({data, data + sizeof data}), "00 00 64 74 00 00 10 00 00 00 00 00");
    // With all six bytes set, 12 ^ 34 ^ 56 = 70 and AB ^ CD ^ EF = 89, which together give F9. The
    // bytes behind the counter stay zero.
    PurseDebitData(0x123456, 0xABCDEF, data);
    EXPECT_EQ(ToHex({data, data + sizeof data}), "12 34 56 F9 AB CD EF 00 00 00 00 00");
}

TEST(PurseDebitRecord, DateTimeMustBeFourteenDigitsOfAValidMoment) {
    // Besides length and non-digits, the rows step just outside each range: month 13, day 00, hour
    // 24, minute 60, second 60. 29 February 2024 must pass as a leap day.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"20240115103045", true},
        {"20240229235959", true},
        {"2024011510304", false},
        {"202401151030450", false},
        {"2024011510304X", false},
        {"20241315103045", false},
        {"20240100103045", false},
        {"20240115243045", false},
        {"20240115106045", false},
        {"20240115103060", false},
        {"", false},
        {" 2024011510304", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PurseDateTimeValid(c.text), c.valid) << c.text;
    EXPECT_FALSE(PurseDateTimeValid(nullptr));
}

TEST(PurseDebitRecord, CardLogEntryOfADebit) {
    PurseLogEntryFacts f = {};
    // Only the low two bytes of the counter fit the entry, so 0x010010 appears as 00 10.
    f.dwCounter = 0x010010;
    f.bKind = PURSE_LOG_KIND_DEBIT;
    f.dwAmount = 1500;
    // This is the balance before the debit; the entry holds the one after it, 10000 - 1500 = 8500
    // or 0x2134.
    f.dwBalance = 10000;
    // The first character is skipped and the next eleven digits are read as one number:
    // 00123456789 becomes 07 5B CD 15.
    f.debitDigits = "?00123456789012345";
    f.logNumber = "T0007";
    f.logText = "Q00LOJAABCD";
    f.bProductRecord = '3';
    // The last six packed bytes share nibbles: the product digit 3, the transaction number 1234,
    // then the 28 bits of the date, giving 31 23 47 89 85 1E.
    f.wTransNo = 0x1234;
    f.pszDateTime = kDateTime;
    uint8_t entry[PURSE_CARD_LOG_ENTRY_LEN];
    PurseCardLogEntry(&f, entry);
    // PackDateTime("202401151030"): 15 << 23 | 1 << 19 | 24 << 12 | 10 << 7 | 30 = 0x789851E.
    EXPECT_EQ(ToHex({entry, entry + 20}),
              "00 10 03 00 05 DC 00 21 34 07 5B CD 15 07 31 23 47 89 85 1E");
    // Four characters from index 6 of the log text; the final D is not taken.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry) + 20, 4), "AABC");
}

TEST(PurseDebitRecord, CardLogEntryWithoutTheQRecordEndsInSpacesAndOtherKindsAdd) {
    PurseLogEntryFacts f = {};
    f.bKind = 1;
    f.dwAmount = 200;
    f.dwBalance = 800;
    f.debitDigits = "?00000000001";
    f.logNumber = "T0099";
    f.logText = nullptr;
    f.pszDateTime = kDateTime;
    uint8_t entry[PURSE_CARD_LOG_ENTRY_LEN];
    PurseCardLogEntry(&f, entry);
    // This kind adds the amount to the balance, 800 + 200 = 1000 or 0x3E8; the digits give 1 and
    // the log number 99 gives 63.
    EXPECT_EQ(ToHex({entry + 6, entry + 14}), "00 03 E8 00 00 00 01 63");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry) + 20, 4), "    ");
}

TEST(PurseDebitRecord, ChipPurseLogRecord) {
    uint8_t record[CHIP_PURSE_LOG_RECORD_LEN];
    // The new balance is 10000 - 1000 = 9000, or 0x2328. Fifteen digits follow from behind the
    // leading 00, then the transaction number without its top digit A, so that 0123 sits between
    // the digit 5 and the date.
    ChipPurseLogRecord(1000, 8, 10000, "?00123456789012345678", 0xA123, kDateTime, record);
    EXPECT_EQ(ToHex({record, record + sizeof record}),
              "00 00 03 E8 00 08 00 00 00 00 00 00 08 00 08 03 00 00 03 E8 00 00 23 28 "
              "12 34 56 78 90 12 34 50 12 37 89 85 1E");
}

TEST(PurseDebitRecord, PurseCardOutputRecordBasicMode) {
    const uint8_t proof[PURSE_PROOF_LEN] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    PurseCardDebitFacts f = {};
    f.wTransNo = 1234;
    f.pszDateTime = kDateTime;
    f.dwAmount = 1000;
    f.operatorRecord = kOperator;
    f.bProductRecord = '1';
    f.pan = "6012345678901234";
    f.expiry = "2712";
    f.serviceCode = "101";
    f.cardDate = "240115";
    f.wProductCode = 42;
    f.dwCounter = 16;
    f.wPurseFile = 0x5211;
    f.dwNewBalance = 9000;
    f.proof = proof;
    f.wAtrStatus = 0x9000;
    // The guards around the buffer reveal a write outside the record, which comparing the contents
    // alone would miss.
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE> out;
    PurseCardDebitOutput(&f, out.data);
    // Two encodings alternate: amounts, dates and the card number are packed digits, filled with B
    // where digits run out, while purse file, proof and status are hex digits written as text, two
    // characters per byte.
    std::string expected = Text(Hex("001234")) + "1H" + Text(Hex("150124103045 00001000")) + "1" +
                           "000000" + Text(Hex("60123456789012 34BBBB 2712 101B 150124 0042")) +
                           Text(Hex("00000016 00000000")) + "0000" + "5211" +
                           Text(Hex("00009000")) + "000102030405060708090A0B0C0D0E0F" + "9000" +
                           "\r";
    ASSERT_EQ(expected.size(), static_cast<size_t>(PP_DEBIT_OUTPUT_SIZE));
    EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_SIZE), expected);
    EXPECT_TRUE(out.guardsIntact());

    f.currencyMode = true;
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE_CURRENCY> wide;
    PurseCardDebitOutput(&f, wide.data);
    // Currency mode puts two bytes behind the amount, at 3 + 2 + 6 + 4 = 15, and moves all that
    // follows, so the closing carriage return goes from index 97 to 99.
    expected.insert(15, Text(Hex("986B")));
    ASSERT_EQ(expected.size(), static_cast<size_t>(PP_DEBIT_OUTPUT_SIZE_CURRENCY));
    EXPECT_EQ(wide.bytes(PP_DEBIT_OUTPUT_SIZE_CURRENCY), expected);
    EXPECT_EQ(wide.data[15], 0x98);
    EXPECT_EQ(wide.data[99], '\r');
    EXPECT_TRUE(wide.guardsIntact());
}

TEST(PurseDebitRecord, ChipPurseOutputRecordWithAllObjects) {
    const uint8_t number[10] = {0x60, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x7F};
    const uint8_t expiry[3] = {0x27, 0x12, 0x31};
    const uint8_t effective[3] = {0x20, 0x01, 0x01};
    const uint8_t answer[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    ChipPurseDebitFacts f = {};
    f.wTransNo = 77;
    f.pszDateTime = kDateTime;
    f.dwAmount = 1000;
    f.operatorRecord = kOperator;
    f.number = number;
    f.numberLength = 10;
    f.expiry = expiry;
    f.expiryLength = 3;
    f.effective = effective;
    f.effectiveLength = 3;
    f.wProductCode = 7;
    f.wSequence = 8;
    f.dwNewBalance = 9000;
    f.answer = answer;
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE> out;
    // The chip record is shorter than the buffer; filling it with spaces first lets the test see
    // that the bytes behind the record are left alone.
    std::memset(out.data, ' ', PP_DEBIT_OUTPUT_SIZE);
    EXPECT_EQ(ChipPurseDebitOutput(&f, out.data), PP_DEBIT_OUTPUT_CHIP_LEN);
    // Unlike the purse card record, the amount takes five bytes and 98 6B is present without a
    // mode being set. The sequence 8 appears twice, packed as 00 00 08 and as text at the start of
    // sixteen characters.
    std::string expected = Text(Hex("000077")) + "4H" +
                           Text(Hex("150124103045 0000001000 986B 6012345678901234567F")) +
                           Text(Hex("271231 200101 0007 000008 0000009000")) + "0008000000000000" +
                           "A1A2A3A4A5A6A7A8" + "\r";
    ASSERT_EQ(expected.size(), static_cast<size_t>(PP_DEBIT_OUTPUT_CHIP_LEN));
    EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_CHIP_LEN), expected);
    EXPECT_EQ(out.bytes(PP_DEBIT_OUTPUT_SIZE).substr(PP_DEBIT_OUTPUT_CHIP_LEN),
              std::string(PP_DEBIT_OUTPUT_SIZE - PP_DEBIT_OUTPUT_CHIP_LEN, ' '));
    EXPECT_TRUE(out.guardsIntact());
}

TEST(PurseDebitRecord, ChipPurseOutputRecordMovesUpForMissingObjectsAndCapsLongOnes) {
    const uint8_t longNumber[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t answer[8] = {};
    // The zeroed facts leave expiry and effective date null with length 0, which is how an absent
    // object is given.
    ChipPurseDebitFacts f = {};
    f.pszDateTime = kDateTime;
    f.operatorRecord = kOperator;
    f.number = longNumber;
    f.numberLength = 12;
    f.wSequence = 1;
    f.answer = answer;
    uint8_t out[PP_DEBIT_OUTPUT_SIZE];
    std::memset(out, ' ', sizeof out);
    // Number capped at 10 bytes, no expiry, no effective date: 6 bytes fewer than 77.
    EXPECT_EQ(ChipPurseDebitOutput(&f, out), PP_DEBIT_OUTPUT_CHIP_LEN - 6);
    EXPECT_EQ(ToHex({out + 18, out + 28}), "01 02 03 04 05 06 07 08 09 0A");
    // Behind the number ending at 28 come product code 2, sequence 3 and balance 5, so the text
    // starts at 38. If missing dates left gaps, it would start at 44.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 28 + 10, 16), "0001000000000000");
    // The record is 71 bytes long, so its carriage return is at index 70, and the space at 71
    // shows that nothing was written after it.
    EXPECT_EQ(out[PP_DEBIT_OUTPUT_CHIP_LEN - 7], '\r');
    EXPECT_EQ(out[PP_DEBIT_OUTPUT_CHIP_LEN - 6], ' ');
}
