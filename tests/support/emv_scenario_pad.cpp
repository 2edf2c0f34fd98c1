/*
 * Sets up a simulated pad from files in the source tree and turns what happened on it into text
 * for comparison. The terminal configuration is loaded first, then the scenario with the test's
 * own statements, and both are in place before PP_iOpen runs. The pad object stays the single
 * source for the command and screen queries, while the trace is read back from its file.
 */
#include "support/emv_scenario_pad.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/trace.h"
#include "core/virtual_card.h"
#include "support/read_file.h"
#include "tornikel.h"

namespace support {

namespace {

const std::string kScenarios = std::string(TK_SOURCE_DIR) + "/sim/scenarios/";

// Every key of the INI text into the pad's PPTUKO.INI.
void LoadIni(sim::SimPad& pad, const std::string& text) {
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // "[ABC]" gives ABC: the closing bracket is at index 4, so three characters are taken
            // from index 1.
            section = line.substr(1, line.find(']') - 1);
        } else if (size_t eq = line.find('='); eq != std::string::npos) {
            // The split is at the first '=', so a value may itself contain that character.
            pad.ini(section, line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::string ScenarioFileText(const std::string& file) {
    const std::string text = ReadFile(kScenarios + file);
    EXPECT_FALSE(text.empty()) << file;
    return text;
}

EmvScenarioPad::EmvScenarioPad(const std::string& file, const std::string& extra, bool trace) {
    LoadIni(pad_, ReadFile(kScenarios + "PPTUKO-test.ini"));
    // The added newline keeps the first extra statement off the file's last line.
    pad_.scenario(ScenarioFileText(file) + "\n" + extra);
    EXPECT_EQ(PP_iOpen(), PP_OK);
    TraceSetFileName(trace ? TracePath().c_str() : "");
}

std::vector<std::string> EmvScenarioPad::Commands(int slot) const {
    std::vector<std::string> out;
    if (pad_.card(slot) == nullptr) return out;
    for (const sim::Apdu& a : pad_.card(slot)->commands()) out.push_back(sim::BytesHex(a));
    return out;
}

std::vector<std::string> EmvScenarioPad::Screens() const {
    std::vector<std::string> out;
    for (const auto& s : pad_.screens()) {
        // The prompt without stars is kept, so a PIN entry still shows up once it was displayed.
        if (s.line1.rfind("DIGITE A SENHA", 0) == 0 && s.line2.find('*') != std::string::npos) {
            continue;
        }
        out.push_back(TrimRight(s.line1) + "|" + TrimRight(s.line2));
    }
    return out;
}

std::string EmvScenarioPad::Trace() const {
    return ReadFile(TracePath());
}

}  // namespace support
