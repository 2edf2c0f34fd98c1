// Test support for the EMV flow steps: the terminal settings they read, the terminal data set
// up in the EMV data store and card objects added beside them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "support/temp_dir.h"

namespace emvtest {

struct CardObject {
    uint16_t tag;
    const char* hex;  // the value
};

// Country 0076, version 0084, VerifyExp on; the terminal objects for `date` (may be null), then
// the card objects; the AIP (82) is written in place when `aip` is given.
void SetUpTerminal(const char* date, const std::vector<CardObject>& card = {},
                   const char* aip = nullptr);

// The first five/two bytes of the TVR/TSI as hexadecimal text "00 00 00 00 00".
std::string Tvr();
std::string Tsi();
// The value of a stored object as "AA BB", or "absent".
std::string Stored(uint16_t tag);

// Switches the trace log on into a temporary file for its lifetime.
class TraceCapture {
   public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    std::string Text() const;

   private:
    tk_test::TempDir dir_{"tk_emv"};
};

}  // namespace emvtest
