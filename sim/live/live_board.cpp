/*
 * Passes commands to the pad's loop and the pad's state back to viewers, with one mutex over
 * everything shared. post() queues a line and hands out a future; whoever gets the command from
 * take() owns the promise and has to fulfil it. update() copies the pad's display, wait, slots and
 * new log lines, so stateJson() works from the copy and does not touch the pad. Digits entered
 * during a PIN wait are masked before they enter the copied log.
 */
#include "live/live_board.h"

#include <cstdio>

namespace sim {
namespace {

const size_t kLogKeep = 2000;

// "12345 key 7" -> "12345 key *" (the line's time stays).
std::string MaskDigits(const std::string& line) {
    // The time may be padded with spaces, so the search for its end starts at the first non-space:
    // in "  500 key 7" masking begins at index 5.
    const size_t at = line.find_first_not_of(' ');
    const size_t space = at == std::string::npos ? std::string::npos : line.find(' ', at);
    if (space == std::string::npos) return line;
    std::string out = line;
    for (size_t i = space; i < out.size(); ++i) {
        if (out[i] >= '0' && out[i] <= '9') out[i] = '*';
    }
    return out;
}

bool IsKeyOrText(const std::string& line) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return false;
    const size_t word = line.find(' ', at);
    if (word == std::string::npos) return false;
    return line.compare(word + 1, 4, "key ") == 0 || line.compare(word + 1, 5, "text ") == 0;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: as a negative char, byte 0xE9 would count as below 0x20 and print
    // with its sign extended. Here it becomes the escape for 00E9, six characters plus the
    // terminator in the buffer of eight.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", ch);
            out += escaped;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

std::future<LiveResult> LiveBoard::post(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(Command{line, {}});
    // The future is taken under the lock, before take() can move the command away.
    return commands_.back().result.get_future();
}

bool LiveBoard::take(Command* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (commands_.empty()) return false;
    *out = std::move(commands_.front());
    commands_.pop_front();
    return true;
}

void LiveBoard::update(const PinPadDevice& pad, bool lineOpen, bool fresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new pad counts its log from 0 again; with the old mark kept, the unsigned subtraction
    // below could wrap.
    if (fresh) padLogSeen_ = 0;
    line1_ = pad.screen().line(0);
    line2_ = pad.screen().line(1);
    screens_ = pad.screen().history().size();
    switch (pad.wait().kind) {
        case PinPadDevice::WaitKind::Key:
            wait_ = "key";
            break;
        case PinPadDevice::WaitKind::Text:
            wait_ = pad.wait().echo ? "text" : "hidden text";
            break;
        case PinPadDevice::WaitKind::Custom:
            wait_ = "pin";
            break;
        default:
            wait_ = "none";
    }
    lineOpen_ = lineOpen;
    for (int s = 0; s < 2; ++s) {
        slotHeld_[s] = pad.holdsCard(s);
        slotIn_[s] = pad.card(s) != nullptr;
    }
    // New lines of the pad's log (lines it dropped meanwhile are gone for us too).
    const std::vector<std::string>& padLog = pad.log();
    const uint64_t total = pad.logCount();
    // With 120 lines logged and 100 seen, 20 are new; if the pad still holds only 15, those 15 are
    // copied.
    uint64_t freshLines = total - padLogSeen_;
    if (freshLines > padLog.size()) freshLines = padLog.size();
    // A key typed into a PIN entry is logged when it reaches the entry; the entry may have
    // ended with it, so the wait before the turn counts as well.
    const bool pin = pinWait_ || pad.wait().kind == PinPadDevice::WaitKind::Custom;
    // One `pin` value covers the whole batch, so key and text lines from just before or after the
    // entry are masked as well.
    for (size_t i = padLog.size() - freshLines; i < padLog.size(); ++i) {
        log_.push_back(pin && IsKeyOrText(padLog[i]) ? MaskDigits(padLog[i]) : padLog[i]);
        ++logTotal_;
    }
    // logTotal_ is not reduced by trimming, so a line keeps its number for stateJson().
    if (log_.size() > kLogKeep) log_.erase(log_.begin(), log_.end() - kLogKeep);
    padLogSeen_ = total;
    pinWait_ = pad.wait().kind == PinPadDevice::WaitKind::Custom;
}

std::string LiveBoard::stateJson(uint64_t since) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "{\"line1\":" + JsonString(line1_) + ",\"line2\":" + JsonString(line2_) +
                      ",\"screens\":" + std::to_string(screens_) +
                      ",\"wait\":" + JsonString(wait_) +
                      ",\"lineOpen\":" + (lineOpen_ ? "true" : "false") + ",\"slots\":[";
    for (int s = 0; s < 2; ++s) {
        if (s > 0) out += ",";
        out += std::string("{\"held\":") + (slotHeld_[s] ? "true" : "false") +
               ",\"in\":" + (slotIn_[s] ? "true" : "false") + "}";
    }
    out += "],\"log\":[";
    // Number of the oldest line kept: with 2500 logged and 2000 held it is 500. A request since
    // 100 is raised to 500, and one since 2500 gets an empty list.
    const uint64_t first = logTotal_ - log_.size();
    if (since < first) since = first;
    for (uint64_t i = since; i < logTotal_; ++i) {
        if (i > since) out += ",";
        out += JsonString(log_[static_cast<size_t>(i - first)]);
    }
    // The caller passes this number as `since` next time to get only later lines.
    out += "],\"next\":" + std::to_string(logTotal_) + "}";
    return out;
}

}  // namespace sim
