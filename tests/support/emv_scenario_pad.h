// A simulated PIN pad set up from one of the ready EMV scenario files (sim/scenarios/emv-*.txt)
// with their terminal configuration (sim/scenarios/PPTUKO-test.ini), opened by the library with
// the trace written to a file, for whole transactions through PP_iGetCard.
#pragma once

#include <string>
#include <vector>

#include "testing/sim_pad.h"

namespace support {

// The text of a scenario file of sim/scenarios/.
std::string ScenarioFileText(const std::string& file);

class EmvScenarioPad {
   public:
    // The pad with the terminal configuration, the scenario file and the further statements
    // (after the file's, so they change its card or add to it); PP_iOpen done, the trace on
    // unless `trace` is false.
    EmvScenarioPad(const std::string& file, const std::string& extra = "", bool trace = true);
    sim::SimPad& pad() { return pad_; }
    // The commands that the card in a slot received (0 customer card, 1 module), as hexadecimal
    // text; none when the slot is empty.
    std::vector<std::string> Commands(int slot) const;
    // The screens shown, "line 1|line 2" without trailing spaces; the pad's own PIN entry
    // screens with the digits' stars are left out.
    std::vector<std::string> Screens() const;
    std::string Trace() const;
    std::string TracePath() const { return pad_.dir() + "/trace.txt"; }

   private:
    sim::SimPad pad_;
};

}  // namespace support
