// The simulated PIN pad's display: two lines of 16 characters, with the history of every
// screen shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PadScreen {
   public:
    enum { kWidth = 16 };
    struct Shown {
        uint64_t atMs;
        std::string line1, line2;
    };

    PadScreen();
    // Shows two lines (each padded with spaces or cut to 16 characters). A screen equal to the
    // one shown is recorded again: every display command counts.
    void show(uint64_t atMs, const std::string& line1, const std::string& line2);
    const std::string& line(int n) const { return n == 0 ? line1_ : line2_; }
    const std::vector<Shown>& history() const { return history_; }
    // The history as text: one screen per line, "<ms> |<line 1>|<line 2>|".
    std::string historyText() const;

   private:
    std::string line1_, line2_;
    std::vector<Shown> history_;
};

}  // namespace sim
