// The log output record of PP_iMPReadLog in its three forms, character for character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/canary_buffer.h"
#include "purse/purse_log_record.h"
#include "support/hex.h"
#include "tornikel.h"

using support::Hex;

namespace {

// A debit of 1500 leaving 8500: counter 16, '?' number 123456789, 'T' number 7, product
// character '3', transaction 4660, 15 January 2024 10:30, trailing characters AABC.
support::Bytes DebitEntry() {
    support::Bytes entry = Hex("00 10 03 00 05 DC 00 21 34 07 5B CD 15 07 31 23 47 89 85 1E");
    for (char c : std::string("AABC")) entry.push_back(static_cast<uint8_t>(c));
    return entry;
}

}  // namespace

// The 24 bytes are read high byte first: 00 10 becomes 00016, kind 03 follows, 00 05 DC is 1500
// and 00 21 34 is 8500. The bytes 31 23 47 are split at half bytes, so 3 is the product character
// and 1234 hexadecimal the transaction 4660.
TEST(PurseLogRecord, DebitEntryOfAPurseCardProper) {
    support::Bytes entry = DebitEntry();
    CanaryBuffer<PP_LOG_OUTPUT_SIZE> out;
    PurseLogOutput(entry.data(), false, out.text());
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE),
              "0001603    1500    8500123456789073046602401151030AABC");
    // Counter and kind take 7 characters, then amount and balance take 8 each, right-aligned. The
    // amount field is therefore 7 to 14 with its digits from 11, and the balance field 15 to 22
    // with its digits from 19.
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE).substr(11, 4), "1500");
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE).substr(19, 4), "8500");
    EXPECT_TRUE(out.guardsIntact());
}

TEST(PurseLogRecord, CurrencyModeAddsThreeSpacesAfterTheBalance) {
    support::Bytes entry = DebitEntry();
    CanaryBuffer<PP_LOG_OUTPUT_SIZE_CURRENCY> out;
    PurseLogOutput(entry.data(), true, out.text());
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE_CURRENCY),
              "0001603    1500    8500   123456789073046602401151030AABC");
    EXPECT_TRUE(out.guardsIntact());
}

TEST(PurseLogRecord, ShiftedKindsReadFourBytesLaterAndEndInSpaces) {
    for (uint8_t kind : {2, 4, 5, 6}) {
        support::Bytes debit = DebitEntry();
        uint8_t entry[PURSE_LOG_RECORD_LEN] = {0x00, 0x10, kind, 0xEE, 0xEE, 0xEE, 0xEE};
        // The 17 bytes from the amount to the time fill the entry to its end, so AABC has no room
        // and four spaces must stand in its place. The EE filler would show as a wrong amount if
        // the shift were missed.
        std::memcpy(entry + 7, debit.data() + 3, 17);
        CanaryBuffer<PP_LOG_OUTPUT_SIZE> out;
        PurseLogOutput(entry, false, out.text());
        std::string expected =
            "000160" + std::to_string(kind) + "    1500    8500123456789073046602401151030    ";
        EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE), expected) << int(kind);
        EXPECT_TRUE(out.guardsIntact());
    }
    EXPECT_FALSE(PurseLogKindShifted(3));
    EXPECT_FALSE(PurseLogKindShifted(1));
}

TEST(PurseLogRecord, ZeroAmountsAreASingleDigitInTheirField) {
    uint8_t entry[PURSE_LOG_RECORD_LEN] = {0xFF, 0xFF, 0x03};
    char out[PP_LOG_OUTPUT_SIZE];
    // The counter FF FF is 65535, the largest value, and still fits its five digits. The 23
    // characters compared are 7 + 8 + 8, up to the end of the balance.
    PurseLogOutput(entry, false, out);
    EXPECT_EQ(std::string(out, 23), "6553503       0       0");
}

TEST(PurseLogRecord, ChipPurseRecord) {
    uint8_t record[CHIP_PURSE_LOG_READ_MAX] = {};
    support::Bytes bytes =
        Hex("00 09 03 00 00 03 E8 07 5B CD 15 12 34 56 78 90 12 34 50 12 37 89 85 1E");
    std::memcpy(record, bytes.data(), bytes.size());
    CanaryBuffer<PP_LOG_OUTPUT_CHIP_LEN> out;
    ChipPurseLogOutput(record, out.text());
    // The balance 123456789 keeps its low 8 digits in its 8 characters.
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_CHIP_LEN),
              "0000903    100023456789123456789012345002912401151030");
    EXPECT_TRUE(out.guardsIntact());
}
