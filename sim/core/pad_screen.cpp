/*
 * Keeps the two current lines and a growing list of the screens shown. Both lines pass through Fit
 * before they are stored, so current lines and history entries have exactly kWidth characters.
 */
#include "core/pad_screen.h"

#include <cstdio>

namespace sim {
namespace {

std::string Fit(const std::string& text) {
    std::string line = text.substr(0, PadScreen::kWidth);
    line.resize(PadScreen::kWidth, ' ');
    return line;
}

}  // namespace

PadScreen::PadScreen() : line1_(kWidth, ' '), line2_(kWidth, ' ') {}

void PadScreen::show(uint64_t atMs, const std::string& line1, const std::string& line2) {
    line1_ = Fit(line1);
    line2_ = Fit(line2);
    history_.push_back({atMs, line1_, line2_});
}

std::string PadScreen::historyText() const {
    std::string out;
    char ms[24];
    for (const Shown& s : history_) {
        // Times below 100000000 ms line up in eight columns.
        std::snprintf(ms, sizeof ms, "%8llu", static_cast<unsigned long long>(s.atMs));
        out += ms;
        out += " |" + s.line1 + "|" + s.line2 + "|\n";
    }
    return out;
}

}  // namespace sim
