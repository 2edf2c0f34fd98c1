// The commands of a person playing the customer at the simulated PIN pad: typed on standard
// input (pinpad-sim --interactive) or sent by the page of pinpad-sim --web.
//
//   key 5 | key confirm | key 1 2 3 confirm   keys (names as in scenarios)
//   text 1234                                  a text typed and confirmed
//   swipe mag-credit | swipe T2|T1|00|00|      a swipe of a named card, or raw fields
//   insert 0 emv-credit | insert 0 | insert 1  a named chip card into slot 0, or the card
//                                              the slot last held back in
//   remove 0                                   the card of the slot taken out
//   timeout                                    the pad's own time-out
//   cards | screen | help | quit
#pragma once

#include <cstdint>
#include <string>

#include "core/pinpad_device.h"
#include "core/scenario.h"

namespace sim {

struct LiveResult {
    bool ok = true;
    std::string reply;  // one or more lines, no final line feed
    bool quit = false;
};

// Carries out one command line at the pad's time `now`.
LiveResult LiveCommand(PinPadDevice& pad, const Scenario& scenario, uint64_t now,
                       const std::string& line);

// The list of commands, for "help".
std::string LiveHelp();

// A screen in a 16 x 2 frame:
//   +----------------+
//   |OLA             |
//   |MUNDO           |
//   +----------------+
std::string LiveScreenFrame(const std::string& line1, const std::string& line2);

}  // namespace sim
