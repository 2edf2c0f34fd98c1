// tornikel-demo: a host program driving the simulated PIN pad through libtornikel.so.
//
// Starts pinpad-sim on a pseudo-terminal with a customer who presses a key and types a text,
// writes a PPTUKO.INI that maps COM1 to the terminal, then opens the session, shows a text,
// waits for the key, reads the text, closes the session and prints what the pad's display
// showed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "launch/pinpad_process.h"
#include "tornikel.h"

namespace {

const char kUsage[] =
    "Usage: tornikel-demo [options]\n"
    "Drives a simulated PIN pad (pinpad-sim on a pseudo-terminal) through libtornikel.so.\n"
    "\n"
    "Options:\n"
    "  --sim PATH      the pinpad-sim program (default: found next to this program or in\n"
    "                  ../sim/, else on PATH)\n"
    "  --key K         the key the customer presses (default 5)\n"
    "  --text TEXT     the text the customer types (default 1234)\n"
    "  --id TEXT       the PIN pad's identification (default 0206061CHIPV2)\n"
    "  --config TEXT   the device configuration, \"PinPad\"/\"Config\" (default 1CHIP)\n"
    "  --speeds LIST   the speeds the simulated pad answers at, e.g. 9600 (default: any)\n"
    "  --pace          the simulator sends at the line speed\n"
    "  --keep          keep the work directory (PPTUKO.INI, trace, screen log)\n"
    "  --help          this text\n";

const char* CodeName(int code) {
    static const struct {
        int code;
        const char* name;
    } kNames[] = {
        {PP_OK, "PP_OK"},
        {PP_ERR_PARAM, "PP_ERR_PARAM"},
        {PP_ERR_TIMEOUT, "PP_ERR_TIMEOUT"},
        {PP_ERR_CANCELLED, "PP_ERR_CANCELLED"},
        {PP_ERR_ALREADY_OPEN, "PP_ERR_ALREADY_OPEN"},
        {PP_ERR_NOT_OPEN, "PP_ERR_NOT_OPEN"},
        {PP_ERR_INTERNAL, "PP_ERR_INTERNAL"},
        {PP_ERR_NOT_SUPPORTED, "PP_ERR_NOT_SUPPORTED"},
        {PP_ERR_PORT, "PP_ERR_PORT"},
        {PP_ERR_COMM, "PP_ERR_COMM"},
        {PP_ERR_BAD_ANSWER, "PP_ERR_BAD_ANSWER"},
        {PP_ERR_NOT_READY, "PP_ERR_NOT_READY"},
    };
    for (const auto& n : kNames) {
        if (n.code == code) return n.name;
    }
    return "unknown code";
}

std::string KeyName(int value) {
    if (value >= '0' && value <= '9') return std::string("digit key '") + char(value) + "'";
    switch (value) {
        case PP_KEY_CONFIRM:
            return "confirm key";
        case PP_KEY_F1:
            return "function key A";
        case PP_KEY_F2:
            return "function key B";
        case PP_KEY_F3:
            return "function key C";
        case PP_KEY_F4:
            return "fourth function key";
        case PP_KEY_CLEAR:
            return "clear key";
        default:
            return CodeName(value);
    }
}

void Step(int n, const std::string& title) {
    std::cout << "\n[" << n << "] " << title << "\n";
}

void Result(const std::string& call, int code) {
    std::cout << "    " << call << " -> " << code << " " << CodeName(code) << "\n";
}

// The text of a two-line display text as one readable line ("A" / "B").
std::string Shown(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) out += ch == '\r' ? std::string("\" / \"") : std::string(1, ch);
    return out + "\"";
}

std::string FindSimulator() {
    for (const char* candidate : {"pinpad-sim", "../sim/pinpad-sim"}) {
        const std::string path = sim::PinPadProcess::FindNextToSelf(candidate);
        if (path != "pinpad-sim") return path;
    }
    return "pinpad-sim";
}

int Fail(const std::string& message) {
    std::cerr << "tornikel-demo: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string simulator, key = "5", text = "1234", id = "0206061CHIPV2", config = "1CHIP";
    std::string speeds = "any";
    bool pace = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if ((a == "--sim" && value(&simulator)) || (a == "--key" && value(&key)) ||
                   (a == "--text" && value(&text)) || (a == "--id" && value(&id)) ||
                   (a == "--config" && value(&config)) || (a == "--speeds" && value(&speeds))) {
        } else if (a == "--pace") {
            pace = true;
        } else if (a == "--keep") {
            keep = true;
        } else {
            return Fail("bad option " + a + " (see --help)");
        }
    }
    if (simulator.empty()) simulator = FindSimulator();

    std::string work = (std::filesystem::temp_directory_path() / "tornikel-demo-XXXXXX").string();
    if (mkdtemp(work.data()) == nullptr) return Fail("cannot make a work directory");
    const std::string screenLog = work + "/screens.txt";

    std::cout << "TORNIKEL demo: a host program drives a simulated PIN pad through "
                 "libtornikel.so\n";

    Step(1, "Start the PIN-pad simulator");
    {
        std::ofstream s(work + "/scenario.txt");
        s << "# the customer of this demo\n"
          << "id " << id << "\n"
          << "speeds " << speeds << "\n"
          << "at 1500 key " << key << "\n"
          << "at 2500 text " << text << "\n";
    }
    std::vector<std::string> args = {"--scenario", work + "/scenario.txt", "--screen-log",
                                     screenLog};
    if (pace) args.push_back("--pace");
    sim::PinPadProcess pad;
    std::string error;
    if (!pad.start(simulator, args, &error)) return Fail(error + " (use --sim PATH)");
    std::cout << "    " << simulator << " serves a pseudo-terminal at " << pad.terminal() << "\n"
              << "    its customer presses key " << key << " after 1.5 s and types " << text
              << " after 2.5 s\n";

    Step(2, "Write the configuration");
    {
        std::ofstream ini(work + "/PPTUKO.INI");
        ini << "[PinPad]\r\nConfig=" << config << "\r\n"
            << "[Ports]\r\nCOM1=" << pad.terminal() << "\r\n"
            << "[Debug]\r\nFileName=" << work << "/trace.log\r\n";
    }
    std::cout << "    " << work << "/PPTUKO.INI: PIN pad \"" << config
              << "\" on COM1 = " << pad.terminal() << "\n";
    // The library reads .\PPTUKO.INI from the current directory.
    setenv("TORNIKEL_INI_DIR", work.c_str(), 1);
    if (chdir(work.c_str()) != 0) return Fail("cannot enter " + work);

    Step(3, "Open the session");
    int r = PP_iOpen();
    Result("PP_iOpen()", r);
    if (r != PP_OK) {
        pad.stop();
        return Fail("the PIN pad did not answer");
    }
    std::cout << "    PP_pszIdentification() -> \"" << PP_pszIdentification() << "\"\n";

    Step(4, "Show a text on the PIN pad");
    const std::string greeting = "  TORNIKEL DEMO\rTecle um numero";
    r = PP_iDisplay(greeting.c_str());
    Result("PP_iDisplay(" + Shown(greeting) + ")", r);

    Step(5, "Wait for a key");
    r = PP_iWaitKey(30, nullptr);
    std::cout << "    PP_iWaitKey(30 s) -> " << r << " " << KeyName(r) << "\n";

    Step(6, "Read a typed text");
    char typed[PP_STRING_MAX + 1] = "";
    r = PP_iGetString("VALOR:", 8, 30, 0, nullptr, typed);
    Result("PP_iGetString(\"VALOR:\", up to 8, 30 s)", r);
    std::cout << "    text typed: \"" << typed << "\"\n";

    Step(7, "Close the session");
    Result("PP_iClose()", PP_iClose());

    pad.stop();
    Step(8, "What the PIN pad's display showed (ms since the simulator started)");
    std::ifstream log(screenLog);
    std::string line;
    while (std::getline(log, line)) std::cout << "  " << line << "\n";

    if (keep) {
        std::cout << "\nWork directory kept: " << work << "\n";
        for (const auto& entry : std::filesystem::directory_iterator(work)) {
            std::cout << "    " << entry.path().filename().string() << "\n";
        }
    } else {
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
    return 0;
}
