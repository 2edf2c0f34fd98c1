// Settings, scripted events and line faults of the simulated PIN pad.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

struct PadConfig {
    // Text answered to the identification query (from byte 3 of the answer frame on).
    std::string identification = "0206061CHIPV2";
    // Line speeds (bit/s) at which the pad understands the host; empty: every speed.
    // A speed change that the pad accepts replaces this set with the new speed.
    std::set<uint32_t> speeds = {19200};
    // The pad ignores the speed change message and stays at its speed.
    bool refuseSpeedChange = false;
    // After 'Q' '4' '1' outside key-buffer mode the pad sends a 'Q' '4' '1' frame of its own,
    // which the host reads and does not acknowledge.
    bool magOffFrame = true;
    // Master key selection: the pad refuses every key (answers '0' '8' 'R').
    bool refuseMasterKey = false;
    // Master keys (16 bytes, triple DES) by number 0 to 9; a number not listed uses
    // defaultMasterKey.
    std::map<int, std::vector<uint8_t>> masterKeys;
    std::vector<uint8_t> defaultMasterKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                             0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    // Delay between the end of a host frame and the pad's answer frame (ms).
    uint32_t answerDelayMs = 0;
    // How long the pad waits for the host to acknowledge one of its frames (ms). It does not
    // resend after this wait; the host may still read the frame later.
    uint32_t ackWaitMs = 2000;
    // Transmissions of one frame when the host answers NAK (the first one included).
    int maxSends = 5;
    // A host frame whose bytes stop arriving for this long is answered with NAK (ms).
    uint32_t interByteMs = 1000;
};

// Line faults on demand, each counted down as it is applied (-1: for ever).
struct LineFaults {
    int corruptLrc = 0;    // frames the pad sends with a wrong LRC
    int dropByte = 0;      // frames the pad sends without their end byte
    int garbleByte = 0;    // frames the pad sends with their first message byte changed
    int eotForAnswer = 0;  // answer frames replaced by a single EOT
    int silent = 0;        // host frames the pad neither acknowledges nor answers
    int nakHost = 0;       // good host frames answered with NAK (and not carried out)
};

// Something the customer (or the pad) does at a given time, in ms of the pad's clock.
struct PadEvent {
    enum class Kind {
        Key,      // a key pressed: text[0] ('0'-'9', '#' confirm, '*' clear, 'D' cancel,
                  // 'A'-'C' function keys)
        Text,     // a text typed and confirmed at a text entry
        Timeout,  // the pad's own time-out ends the wait in progress
        Swipe,    // a magnetic card swiped: text is the card-swipe message after '8' '1' '.'
        Insert,   // a card inserted into slot `slot` (the card set with SimPad/PinPadDevice)
        Remove,   // the card of slot `slot` taken out
    };
    uint64_t atMs = 0;
    Kind kind = Kind::Key;
    std::string text;
    int slot = 0;
};

}  // namespace sim
