// What the live simulator shares between its pad loop and the person's side (standard input,
// the web page): the commands waiting to be carried out, and a picture of the pad (display,
// wait, slots, the log) that the loop renews and the page reads. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/pinpad_device.h"
#include "live/live_commands.h"

namespace sim {

class LiveBoard {
   public:
    // ---- commands (any thread) -> the loop --------------------------------------------------
    // Queues a command; the future gets its result once the loop has carried it out.
    std::future<LiveResult> post(const std::string& line);
    // The loop takes the next command; false when none waits.
    struct Command {
        std::string line;
        std::promise<LiveResult> result;
    };
    bool take(Command* out);

    // ---- the loop -> readers ----------------------------------------------------------------
    // Renews the picture from the pad (call after every turn of the loop). `fresh`: the pad
    // was made anew, its log starts again. Key and text lines logged while the pad collected
    // a PIN show '*' for their digits.
    void update(const PinPadDevice& pad, bool lineOpen, bool fresh);
    // The picture as JSON: {"line1","line2","screens","wait","lineOpen","slots":[..],
    // "log":[lines after `since`],"next"}.
    std::string stateJson(uint64_t since) const;

   private:
    mutable std::mutex mutex_;
    std::deque<Command> commands_;
    std::string line1_, line2_;
    uint64_t screens_ = 0;
    std::string wait_ = "none";
    bool lineOpen_ = false;
    bool slotHeld_[2] = {false, false};
    bool slotIn_[2] = {false, false};
    std::vector<std::string> log_;  // the last kLogKeep lines
    uint64_t logTotal_ = 0;         // lines ever added
    uint64_t padLogSeen_ = 0;       // of the pad's log
    bool pinWait_ = false;          // the pad collected a PIN at the last update
};

// Text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace sim
