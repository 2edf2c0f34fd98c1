// A simulated PIN pad with a security module in its module slot, opened by the library and the
// module powered, for tests that send the library's module command sequences through
// PP_iSCTransmit.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cards/sam.h"
#include "core/scenario.h"
#include "support/hex.h"
#include "support/slot_exchange.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace samtest {

using support::Bytes;
using support::Hex;

// Bytes joined: Join({a, b, c}).
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}
// The bytes with one bit of the byte at `at` changed.
inline Bytes Flip(Bytes b, size_t at) {
    b.at(at) ^= 0x01;
    return b;
}
// A command: header bytes, then Lc and the data.
inline Bytes Cmd(const char* headerHex, const Bytes& data) {
    Bytes c = Hex(headerHex);
    c.push_back(static_cast<uint8_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

class ModuleSession {
   public:
    explicit ModuleSession(const std::string& scenarioText) {
        pad_.scenario(scenarioText);
        std::string error;
        EXPECT_TRUE(sim::ScenarioParse(scenarioText, &scenario_, &error)) << error;
        EXPECT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
    }
    // One command to the module; its answer in hexadecimal.
    std::string operator()(const Bytes& command) { return support::SlotTransmit(1, command); }
    std::string operator()(const std::string& hex) { return support::SlotTransmit(1, hex); }
    const sim::keys::SamKeys& keys() const { return sim::SamSpec::Of(scenario_)->keys; }
    sim::SimPad& pad() { return pad_; }

   private:
    sim::SimPad pad_;
    sim::Scenario scenario_;
};

// The answer-to-reset bytes the library reads from the module slot (request 770).
inline std::string ModuleAnswerBytes() {
    uint8_t data[64];
    int16_t length = 0;
    if (PP_iSCGetCapabilities(1, 770, &length, data) != PP_OK) return "error";
    return support::HexText(data, static_cast<size_t>(length));
}

}  // namespace samtest
