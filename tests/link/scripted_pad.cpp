/*
 * Plays the PIN pad's side of the wire: it hooks into the serial peer, acknowledges frames only at
 * a speed it understands, and queues answers built from its public fields. Each understood message
 * is recorded before the custom handler sees it, and the built-in answers run only if that handler
 * declines.
 */
#include "link/scripted_pad.h"

namespace tk_test {

ScriptedPad::ScriptedPad(ScriptedSerial& serial) : serial_(serial) {
    // Both hooks capture this, so the pad must stay in place while the peer can call them.
    serial_.ackFilter = [this](const std::string&) { return speeds.count(serial_.Speed()) > 0; };
    serial_.onMessage = [this](const std::string& message, uint8_t start) {
        OnMessage(message, start);
    };
}

void ScriptedPad::OnMessage(const std::string& message, uint8_t) {
    if (speeds.count(serial_.Speed()) == 0) return;  // not understood at this speed
    received.push_back(message);
    if (custom && custom(message)) return;
    if (message == "130") {
        if (!identification.empty()) serial_.QueueFrame("13" + identification);
    } else if (message.size() == 4 && message.compare(0, 2, "13") == 0 && message[3] == '1' &&
               message[2] >= '1' && message[2] <= '5') {
        static const uint32_t kSpeeds[] = {1200, 2400, 4800, 9600, 19200};
        // '1' selects 1200 and '5' 19200; the old speed stops working at once.
        if (acceptSpeedChange) speeds = {kSpeeds[message[2] - '1']};
    } else if (message == "Z440" || message == "Z441") {
        std::string held;
        // The count has two decimal digits, so further keys stay queued.
        while (!keys.empty() && held.size() < 99) {
            held += keys.front();
            keys.pop_front();
        }
        char count[3] = {static_cast<char>('0' + held.size() / 10),
                         static_cast<char>('0' + held.size() % 10), 0};
        serial_.QueueFrame("Z45" + std::string(count) + held);
    } else if (message.compare(0, 3, "Z42") == 0) {
        char key = '?';
        if (!keys.empty()) {
            key = keys.front();
            keys.pop_front();
        }
        serial_.QueueFrame(std::string("Z43") + key, 300);
    } else if (message.compare(0, 3, "Z50") == 0) {
        serial_.QueueFrame("Z51" + typed, 300);
    } else if (message.compare(0, 2, "Z8") == 0) {
        screens.push_back(message.substr(2));
    }
}

}  // namespace tk_test
