// The card reader of the scripted PIN pad for the slot export tests: the chip interface
// reset, presence, power-on, card commands and the PIN pad's own PIN verification, answered
// from settings the test changes. Every other message goes to the scripted pad's built-ins.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/scripted_pad.h"
#include "support/scripted_serial.h"

namespace tk_test {

struct CardReaderPad {
    CardReaderPad(ScriptedSerial& serial, ScriptedPad& pad) : serial(serial), pad(pad) {
        pad.custom = [this](const std::string& m) { return OnMessage(m); };
    }

    bool OnMessage(const std::string& m) {
        if (m == "I00") {
            serial.QueueByte(0x04);
            return true;
        }
        if (m.compare(0, 3, "I05") == 0) {
            ++presenceRequests;
            bool present = !presence.empty() ? presence.front() : false;
            if (presence.size() > 1) presence.pop_front();
            serial.QueueFrame(std::string("I05") + (present ? '1' : '0'));
            return true;
        }
        if (m.compare(0, 3, "I03") == 0) {
            serial.QueueFrame("I030" + atr + "\x1C" + atr);
            return true;
        }
        if (m.compare(0, 3, "I04") == 0 || m.compare(0, 3, "I14") == 0) {
            commands.push_back(m);
            serial.QueueFrame(cardAnswer);
            return true;
        }
        if (m.compare(0, 3, "I07") == 0) {
            serial.QueueFrame(verifyAnswer, 2000);
            return true;
        }
        return false;
    }

    ScriptedSerial& serial;
    ScriptedPad& pad;
    std::string atr = "3B6500002000";
    // Presence answers in turn; the last one stays.
    std::deque<bool> presence = {false};
    int presenceRequests = 0;
    std::string cardAnswer = std::string("I0409000") + "\x1C";
    std::string verifyAnswer = "I0709000";
    std::vector<std::string> commands;
};

}  // namespace tk_test
