// Table rows for the security module command tests: the call, the exchanges the scripted
// module expects with its answers, the result and the output bytes wanted.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace sam_test {

struct Exchange {
    std::string command;
    std::string answer;  // data and status word
    int16_t slotCode;    // non-zero: the slot fails with it
};

struct CommandCase {
    const char* name;
    std::function<int16_t(uint8_t* output, int16_t* length)> call;
    std::vector<Exchange> script;
    int16_t expected;
    std::string output;  // expected output bytes (checked when not empty)
};

inline void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

// Scripts a module with the row's exchanges, makes the call and checks the result, that
// exactly the scripted commands were sent, and the output.
void RunCommandCase(const CommandCase& c);

}  // namespace sam_test
