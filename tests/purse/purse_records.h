// Purse parameters matching the simulator's ready purse scenarios: the purse application list,
// the operator record (currency 986, 2 decimals, "R$" before the amount), a purse application
// record of application identifier 5200 (version '0' layout) and of the chip purse AID
// A0000001234501 (version '1'), a product record accepting the card numbers 601234...
#pragma once

#include <cstdio>
#include <string>

#include "config/fake_records.h"

namespace tk_test {

// Version '0' purse application record: application identifier, option flags, PIN mode, grace
// days.
inline std::string PurseAppRecord0(const std::string& appId = "5200",
                                   const std::string& options = "00",
                                   const std::string& pinMode = "01",
                                   const std::string& grace = "030",
                                   const std::string& currency = "986") {
    return "N161"
           "0" +
           appId +
           "001011"
           "  "
           "MOEDEIRO        " +
           options +
           "  "
           "0" +
           currency + pinMode +
           "05000"
           "00"
           "00000"
           "       " +
           grace;
}

// Version '1' (AID form).
inline std::string PurseAppRecord1(const std::string& aid = "A0000001234501",
                                   const std::string& grace = "030") {
    return "N163"
           "1" +
           aid +
           "MOEDEIRO        "
           "00"
           "  "
           "0"
           "986"
           "00"
           "00000"
           "00"
           "00000"
           "       " +
           grace;
}

inline std::string ProductRecord(const std::string& pattern = "601234") {
    std::string body = std::string("P") + "1" + "0A0F" + "0042" + "986" +
                       "00000"
                       "0000000"
                       "00000000"
                       "00" +
                       "XXX" + "L" + "00" + "00" + pattern;
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", body.size());
    return "W" + std::string(length) + body;
}

// The records in the newer layouts (mode 1): list with 'N' 1, the operator record, 'N' 1 and
// the product list with 'W' 1.
inline void PurseRecordsSet(FakeRecords& records, const std::string& appRecord) {
    records.SetMode(1);
    records.Set('L', 0, std::string("LST") + "\x01");
    records.Set('O', 0, std::string("OPR") + "986" + "2" + "," + "R$  " + "." + "1");
    records.Set('N', 1, appRecord);
    records.Set('X', 0, std::string("XLS") + "\x01");
    records.Set('W', 1, ProductRecord());
}

}  // namespace tk_test
