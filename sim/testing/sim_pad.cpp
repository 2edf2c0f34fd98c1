/*
 * Builds a throwaway environment around a simulated PIN pad, so that tests call the library's real
 * exports without hardware. Settings travel two ways: pad behaviour and scripted events go
 * straight into device_, while library settings go through ini_ into a file that PP_iOpen reads.
 * Setters return the fixture so that calls chain. The serial back end, clock and current directory
 * are process-wide, so only one fixture can be alive at a time.
 */
#include "testing/sim_pad.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "api/session.h"
#include "config/config.h"
#include "core/virtual_clock.h"
#include "inproc/inproc_serial.h"
#include "link/device.h"
#include "platform/platform.h"
#include "tornikel.h"

namespace sim {

SimPad::SimPad() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string; afterwards it holds the real directory name.
    std::string tmpl = (std::filesystem::temp_directory_path() / "simpad-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir failed");
    ini_["PinPad"]["Config"] = "1CHIP";
    writeIni();

    ConfigResetFileNameForTests();
    DeviceResetForTests();
    VirtualClockInstall();
    SimSerialAttach(&device_);
    SimSerialSetPort(0);
    PlatSetSerial(SimSerialOps());
}

SimPad::~SimPad() {
    // Closing comes first because it still talks to the pad through the serial back end and the
    // clock, both removed below. The log written next therefore includes the closing traffic.
    if (SessionIsOpen()) PP_iClose();
    // TORNIKEL_SIM_LOG: the pad's protocol log, to that file, or to stderr for "-".
    if (const char* logTo = std::getenv("TORNIKEL_SIM_LOG"); logTo != nullptr && *logTo != 0) {
        FILE* f = std::string(logTo) == "-" ? stderr : std::fopen(logTo, "a");
        if (f != nullptr) {
            for (const auto& line : device_.log()) std::fprintf(f, "%s\n", line.c_str());
            if (f != stderr) std::fclose(f);
        }
    }
    PlatSetSerial(nullptr);
    SimSerialAttach(nullptr);
    VirtualClockUninstall();
    ConfigResetFileNameForTests();
    // The directory is left before it is deleted. The error_code overload keeps a failed removal
    // from throwing out of the destructor.
    if (!oldCwd_.empty() && chdir(oldCwd_.c_str()) != 0) std::perror("chdir");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

SimPad& SimPad::identification(const std::string& text) {
    device_.config().identification = text;
    return *this;
}

SimPad& SimPad::speeds(const std::set<uint32_t>& speeds) {
    device_.config().speeds = speeds;
    return *this;
}

SimPad& SimPad::refuseSpeedChange(bool refuse) {
    device_.config().refuseSpeedChange = refuse;
    return *this;
}

SimPad& SimPad::answerDelay(uint32_t ms) {
    device_.config().answerDelayMs = ms;
    return *this;
}

SimPad& SimPad::deviceConfig(const std::string& config) {
    return ini("PinPad", "Config", config);
}

// A repeated key replaces its earlier value: ini("PinPad", "Config", x) overwrites the initial
// "1CHIP". An open session has already read its settings, so call this before PP_iOpen.
SimPad& SimPad::ini(const std::string& section, const std::string& key, const std::string& value) {
    ini_[section][key] = value;
    writeIni();
    return *this;
}

SimPad& SimPad::port(int16_t port) {
    SimSerialSetPort(port);
    return *this;
}

SimPad& SimPad::pressKeyAt(uint64_t ms, char key) {
    device_.pressKey(ms, key);
    return *this;
}

SimPad& SimPad::typeTextAt(uint64_t ms, const std::string& text) {
    device_.typeText(ms, text);
    return *this;
}

SimPad& SimPad::timeoutAt(uint64_t ms) {
    device_.padTimeout(ms);
    return *this;
}

SimPad& SimPad::swipeAt(uint64_t ms, const std::string& fields) {
    device_.swipe(ms, fields);
    return *this;
}

SimPad& SimPad::scenario(const std::string& text) {
    // Parsing works on a copy, so a bad statement leaves fixture and pad unchanged. Config and
    // faults come from the device because the setters change them there, not in scenario_. Old
    // events are dropped, or a key scheduled at 2000 by one call would be scheduled again by the
    // next.
    Scenario s = scenario_;
    s.config = device_.config();
    s.faults = device_.faults();
    s.events.clear();
    s.screenEvents.clear();
    std::string error;
    if (!ScenarioParse(text, &s, &error)) throw std::invalid_argument("scenario: " + error);
    ScenarioApply(s, device_, 0);
    scenario_ = s;
    return *this;
}

std::vector<std::string> SimPad::hostMessages() const {
    std::vector<std::string> out;
    for (const auto& f : device_.hostFrames()) out.push_back(FrameDescribe(f.message));
    return out;
}

uint64_t SimPad::nowMs() const {
    return VirtualElapsedMs();
}

void SimPad::writeIni() {
    // The stream closes on return, so the complete file is on disk before the library can read it.
    std::ofstream f(dir_ + "/PPTUKO.INI", std::ios::trunc);
    for (const auto& [section, keys] : ini_) {
        f << "[" << section << "]\r\n";
        for (const auto& [key, value] : keys) f << key << "=" << value << "\r\n";
    }
}

}  // namespace sim
