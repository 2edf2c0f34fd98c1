// A minimal PIN pad on the scripted serial peer: enough of the message catalogue for the
// session, display and key tests. Tests change its answers or add their own on top.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_serial.h"

namespace tk_test {

class ScriptedPad {
   public:
    explicit ScriptedPad(ScriptedSerial& serial);

    // Speeds at which the pad understands the host (frames are acknowledged only there).
    std::set<uint32_t> speeds = {19200};
    // Answer to '1' '3' '0': STX '1' '3' identification ETX. Empty: no answer at all.
    std::string identification = "0206061CHIPV2";
    bool acceptSpeedChange = true;
    // Keys the pad holds (key buffer) or answers to a key wait; '?' answers: none pressed.
    std::deque<char> keys;
    // Answer text to a read text request; "?" is the pad's time-out.
    std::string typed = "1234";
    // When set, answers the message instead of the built-in behaviour (return true).
    std::function<bool(const std::string& message)> custom;

    // Messages received, in order.
    std::vector<std::string> received;
    // Display screens received ('Z' '8' messages without the code).
    std::vector<std::string> screens;

   private:
    void OnMessage(const std::string& message, uint8_t start);
    ScriptedSerial& serial_;
};

}  // namespace tk_test
