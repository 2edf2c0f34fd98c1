// Test fixture: a simulated PIN pad reached by the library in process.
//
// Constructing a SimPad installs the virtual clock and the in-process serial back end, makes
// a temporary directory with a PPTUKO.INI (section "PinPad", key "Config" = "1CHIP") and makes
// it the current directory, so that the library finds .\PPTUKO.INI there. The destructor
// closes a session left open and undoes all of it; with TORNIKEL_SIM_LOG set it also writes
// the pad's protocol log (to that file, or to stderr for "-").
//
//   SimPad pad;
//   pad.identification("0206061CHIPV2");
//   pad.pressKeyAt(2000, '5');
//   ASSERT_EQ(PP_iOpen(), 0);
//   ASSERT_EQ(PP_iWaitKey(10, nullptr), 53);
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/pinpad_device.h"
#include "core/scenario.h"

namespace sim {

class SimPad {
   public:
    SimPad();
    ~SimPad();
    SimPad(const SimPad&) = delete;
    SimPad& operator=(const SimPad&) = delete;

    PinPadDevice& device() { return device_; }
    LineFaults& faults() { return device_.faults(); }

    // Pad settings.
    SimPad& identification(const std::string& text);
    SimPad& speeds(const std::set<uint32_t>& speeds);  // empty: every speed
    SimPad& refuseSpeedChange(bool refuse = true);
    SimPad& answerDelay(uint32_t ms);

    // Library settings in PPTUKO.INI (the file is rewritten at once).
    SimPad& deviceConfig(const std::string& config);  // "PinPad"/"Config"
    SimPad& ini(const std::string& section, const std::string& key, const std::string& value);
    // Only port `port` opens (0: any).
    SimPad& port(int16_t port);

    // Scripted customer, times in virtual ms since the fixture was made.
    SimPad& pressKeyAt(uint64_t ms, char key);
    SimPad& typeTextAt(uint64_t ms, const std::string& text);
    SimPad& timeoutAt(uint64_t ms);
    SimPad& swipeAt(uint64_t ms, const std::string& fields);

    // Scenario statements (sim/README.md): cards of every kind, security modules, events
    // (times in virtual ms since the fixture was made), settings and faults. Card kinds
    // described by earlier calls stay (a purse card is built for the module described before
    // or with it); a bad statement throws std::invalid_argument with the parser's message.
    SimPad& scenario(const std::string& text);
    // The card in a slot (0 customer card, 1 security module), null when there is none.
    BasicCard* card(int slot) const { return dynamic_cast<BasicCard*>(device_.card(slot)); }

    // The display.
    std::string screenLine(int n) const { return device_.screen().line(n); }
    const std::vector<PadScreen::Shown>& screens() const { return device_.screen().history(); }
    // The messages the host sent, as text (control bytes rendered as "<FS>").
    std::vector<std::string> hostMessages() const;

    uint64_t nowMs() const;
    const std::string& dir() const { return dir_; }

   private:
    void writeIni();

    PinPadDevice device_;
    Scenario scenario_;
    std::string dir_;
    std::string oldCwd_;
    std::map<std::string, std::map<std::string, std::string>> ini_;
};

}  // namespace sim
