// pinpad-sim: the simulated PIN pad on a pseudo-terminal, in real time. A person can play the
// customer: from standard input (--interactive) or on a web page (--web PORT, live/).
//
// The host opens the slave side of the pseudo-terminal as its serial port. The pad learns the
// line speed from the terminal settings the host applied (a pseudo-terminal carries no real
// speed: every byte arrives "at" the speed currently set), sees the host open and close the
// line as the slave side appearing and hanging up, and answers on the master side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "core/pin_block.h"
#include "core/pinpad_device.h"
#include "core/scenario.h"
#include "core/virtual_card.h"
#include "live/live_board.h"
#include "live/live_commands.h"
#include "live/web_server.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

const char kUsage[] =
    "Usage: pinpad-sim [options]\n"
    "Simulated PIN pad on a pseudo-terminal. Prints the terminal's path (one line) on stdout\n"
    "and serves the host until SIGTERM/SIGINT, or until the host closes the line when\n"
    "--exit-after-close is given.\n"
    "\n"
    "Options:\n"
    "  --link PATH          also make PATH a symbolic link to the terminal\n"
    "  --scenario FILE      settings and customer actions (format below)\n"
    "  --id TEXT            identification text (default 0206061CHIPV2)\n"
    "  --speeds LIST        speeds the pad answers at, e.g. 19200,9600, or any\n"
    "                       (default: any; the speed is the one the host set on the\n"
    "                       terminal)\n"
    "  --refuse-speed-change  the pad stays at its speed\n"
    "  --key T:K            key K pressed T ms after the host first opens the line\n"
    "                       (0-9 # * A-D, or confirm clear cancel f1 f2 f3)\n"
    "  --text T:TEXT        TEXT typed and confirmed at T ms\n"
    "  --timeout T          the pad's own time-out at T ms\n"
    "  --pace               keep to the line speed (10 bits per byte) both ways: the pad\n"
    "                       sees a host byte only when it would have arrived, and sends\n"
    "                       its own bytes one byte time apart\n"
    "  --screen-log FILE    write every screen shown to FILE at exit ('-': stdout)\n"
    "  --log FILE           write the pad's protocol log to FILE at exit\n"
    "  --exit-after-close   exit when the host has closed the line and not reopened it\n"
    "                       within 1.5 s\n"
    "  --interactive        play the customer from standard input (commands below) and\n"
    "                       print every screen as it changes, in a 16 x 2 frame\n"
    "  --web PORT           serve the PIN pad as a web page on http://127.0.0.1:PORT/ (0: a\n"
    "                       free port); the URL is printed as a second line on stdout\n"
    "  --web-host ADDR      listen on ADDR instead of loopback (anyone who reaches it can\n"
    "                       play the customer)\n"
    "  --pin-block PIN:ACCOUNT:WORKINGKEY:K\n"
    "                       print the PIN block the pad sends for this PIN typed at a PIN\n"
    "                       entry with this account number, working key (16 hexadecimal\n"
    "                       digits) and master key number K (the scenario's master keys\n"
    "                       count), and exit\n"
    "  --help               this text\n"
    "\n"
    "Scenario file, one statement per line ('#' starts a comment line):\n"
    "  id 0206061CHIPV2          identification\n"
    "  speeds 19200,9600         speeds answered (any: every speed)\n"
    "  refuse-speed-change       stay at the speed\n"
    "  answer-delay 20           ms before each answer frame\n"
    "  no-mag-off-frame          no frame after the magnetic reader is switched off\n"
    "  refuse-master-key         refuse master key selections\n"
    "  master-key K HEX          master key K (0-9): 32 hexadecimal digits, triple DES\n"
    "  fault NAME [N|always]     corrupt-lrc, drop-byte, garble-byte, eot-answer,\n"
    "                            silent, nak-host\n"
    "  at T key K                a key at T ms\n"
    "  at T text TEXT            a typed text at T ms\n"
    "  at T timeout              the pad's own time-out at T ms\n"
    "  at T swipe FIELDS         a card swipe; '|' stands for the field separator\n"
    "  card S atr HEX            a scripted card in slot S (0 customer, 1 module)\n"
    "  card S on CMD ANSWER      a command (hex, '*' ends a prefix) and its answer\n"
    "  card S t0-procedure       61 xx / 6C xx procedure answers\n"
    "  card S out                the slot starts empty\n"
    "  card S emv STATEMENT      a virtual EMV card (statements: sim/README.md)\n"
    "  at T insert S / remove S  the card goes in / comes out\n"
    "  sam class01|interindustry a simulated security module in slot 1; its keys,\n"
    "                            identification and faults: sam key, sam key-flags,\n"
    "                            sam info, sam master, sam id, sam challenge, sam atr,\n"
    "                            sam fault silent|mute|refuse SW [INS]|fci ...|atr-tail\n"
    "                            (see sim/README.md)\n"
    "  purse ...                 a purse card proper in slot 0 (pan, name, balance, pin,\n"
    "                            application, log, refuse, fault ...; see sim/README.md)\n"
    "  chip-purse ...            a chip purse card in slot 0 (aid, number, balance, emv,\n"
    "                            on CMD ANSWER, fault ...; see sim/README.md)\n"
    "  after \"TEXT\" T EVENT...  an event (as after \"at\") T ms after the next screen\n"
    "                            showing TEXT on one of its lines\n"
    "Times count from the host's first open of the line. A key, text or time-out that finds\n"
    "the pad not waiting is held for the pad's next wait (keys go to the key buffer in\n"
    "key-buffer mode). Each screen shown starts the first waiting \"after\" event whose text\n"
    "it shows.\n"
    "  swipe-card NAME FIELDS    a named swipe card of the scenario\n"
    "  chip-card NAME STATEMENT  a statement of a named chip card (card 0 ..., purse ...,\n"
    "                            chip-purse ...)\n"
    "A swipe takes a card name instead of fields: mag-credit, mag-chip, mag-other,\n"
    "mag-no-track1, mag-bad-track2; the chip cards to insert are emv-credit, emv-two-apps,\n"
    "purse, chip-purse and scripted (sim/README.md lists them and the swipe fields).\n"
    "\n"
    "Commands of --interactive and of the web page:\n";

uint32_t SpeedOf(speed_t s) {
    static const struct {
        speed_t code;
        uint32_t bps;
    } kSpeeds[] = {{B300, 300},     {B1200, 1200},   {B2400, 2400},
                   {B4800, 4800},   {B9600, 9600},   {B19200, 19200},
                   {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto& k : kSpeeds) {
        if (k.code == s) return k.bps;
    }
    return 0;
}

struct LineState {
    uint32_t speed = 0;
    int dataBits = 8;
};

LineState ReadLine(int master) {
    LineState line;
    termios tio{};
    if (tcgetattr(master, &tio) == 0) {
        line.speed = SpeedOf(cfgetospeed(&tio));
        line.dataBits = (tio.c_cflag & CSIZE) == CS7 ? 7 : 8;
    }
    return line;
}

bool SplitTimed(const std::string& arg, long* ms, std::string* rest) {
    const size_t colon = arg.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    *ms = std::strtol(arg.c_str(), &end, 10);
    if (end != arg.c_str() + colon || *ms < 0) return false;
    *rest = arg.substr(colon + 1);
    return true;
}

int Fail(const std::string& message) {
    std::cerr << "pinpad-sim: " << message << "\n";
    return 2;
}

// --pin-block PIN:ACCOUNT:WORKINGKEY:K: prints the block in hexadecimal. Returns the exit code.
int PrintPinBlock(const std::string& values, const sim::PadConfig& config) {
    std::vector<std::string> parts;
    std::stringstream items(values);
    std::string item;
    while (std::getline(items, item, ':')) parts.push_back(item);
    if (parts.size() != 4 || parts[3].size() != 1 || parts[3][0] < '0' || parts[3][0] > '9' ||
        parts[2].size() != 16 || sim::HexBytes(parts[2]).size() != 8) {
        return Fail("--pin-block needs PIN:ACCOUNT:WORKINGKEY:K");
    }
    const auto key = config.masterKeys.find(parts[3][0] - '0');
    const std::vector<uint8_t>& masterKey =
        key != config.masterKeys.end() ? key->second : config.defaultMasterKey;
    std::cout << sim::BytesHex(
                     sim::OnlinePinBlock(parts[0], parts[1], sim::HexBytes(parts[2]), masterKey))
              << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string linkPath, screenLog, protocolLog, extra;
    std::string scenarioFile, pinBlock;
    bool pace = false, exitAfterClose = false, interactive = false;
    std::string webHost = "127.0.0.1";
    int webPort = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        long ms;
        std::string rest;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage << sim::LiveHelp() << "\n";
            return 0;
        } else if (a == "--link") {
            if (!value(&linkPath)) return Fail("--link needs a path");
        } else if (a == "--scenario") {
            if (!value(&scenarioFile)) return Fail("--scenario needs a file");
        } else if (a == "--id") {
            if (!value(&v)) return Fail("--id needs a text");
            extra += "id " + v + "\n";
        } else if (a == "--speeds") {
            if (!value(&v)) return Fail("--speeds needs a list");
            extra += "speeds " + v + "\n";
        } else if (a == "--refuse-speed-change") {
            extra += "refuse-speed-change\n";
        } else if (a == "--key" || a == "--text") {
            if (!value(&v) || !SplitTimed(v, &ms, &rest)) return Fail(a + " needs T:VALUE");
            extra += "at " + std::to_string(ms) + (a == "--key" ? " key " : " text ") + rest + "\n";
        } else if (a == "--timeout") {
            if (!value(&v)) return Fail("--timeout needs a time");
            extra += "at " + v + " timeout\n";
        } else if (a == "--pace") {
            pace = true;
        } else if (a == "--screen-log") {
            if (!value(&screenLog)) return Fail("--screen-log needs a file");
        } else if (a == "--log") {
            if (!value(&protocolLog)) return Fail("--log needs a file");
        } else if (a == "--pin-block") {
            if (!value(&pinBlock)) return Fail("--pin-block needs PIN:ACCOUNT:WORKINGKEY:K");
        } else if (a == "--exit-after-close") {
            exitAfterClose = true;
        } else if (a == "--interactive") {
            interactive = true;
        } else if (a == "--web") {
            char* end = nullptr;
            if (!value(&v)) return Fail("--web needs a port");
            webPort = static_cast<int>(std::strtol(v.c_str(), &end, 10));
            if (*end != '\0' || webPort < 0 || webPort > 65535) return Fail("--web needs a port");
        } else if (a == "--web-host") {
            if (!value(&webHost)) return Fail("--web-host needs an address");
        } else {
            return Fail("unknown option " + a + " (see --help)");
        }
    }

    sim::Scenario scenario;
    // A pseudo-terminal has no real speed: unless told otherwise the pad answers at any.
    scenario.config.speeds.clear();
    std::string error;
    if (!scenarioFile.empty() && !sim::ScenarioLoad(scenarioFile, &scenario, &error)) {
        return Fail(error);
    }
    if (!sim::ScenarioParse(extra, &scenario, &error)) return Fail("options: " + error);
    if (!pinBlock.empty()) return PrintPinBlock(pinBlock, scenario.config);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return Fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
    const char* slaveName = ptsname(master);
    if (slaveName == nullptr) return Fail("no slave name");
    const std::string slavePath = slaveName;
    {
        // Raw line until the host sets its own: no echo, no line editing, no translation.
        const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (slave >= 0 && tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetispeed(&tio, B19200);
            cfsetospeed(&tio, B19200);
            tcsetattr(slave, TCSANOW, &tio);
        }
        if (slave >= 0) close(slave);
    }
    if (!linkPath.empty()) {
        unlink(linkPath.c_str());
        if (symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
            return Fail("cannot link " + linkPath + ": " + std::strerror(errno));
        }
    }
    std::cout << slavePath << std::endl;

    // The person's side: commands from standard input and from the page, and what they see.
    sim::LiveBoard board;
    std::unique_ptr<sim::WebServer> web;
    if (webPort >= 0) {
        web = std::make_unique<sim::WebServer>(board, scenario);
        std::string why;
        if (!web->start(webHost, webPort, &why)) return Fail(why);
        const std::string shown =
            webHost.find(':') != std::string::npos ? "[" + webHost + "]" : webHost;
        std::cout << "http://" << shown << ":" << web->port() << "/" << std::endl;
    }
    if (interactive) {
        // Standard input is read on a thread of its own; at its end the pad goes on serving.
        std::thread([&board] {
            std::string commandLine;
            while (std::getline(std::cin, commandLine)) board.post(commandLine);
        }).detach();
    }
    const bool live = interactive || web != nullptr;

    // Paced, the pad wakes at each byte time: the kernel's default timer slack (50 us) would
    // add to every turn of the line a lateness that a real pad does not have.
    if (pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    signal(SIGPIPE, SIG_IGN);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto nowMs = [&start] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };

    sim::PinPadDevice pad;
    sim::ScenarioApply(scenario, pad, 0);
    bool everOpened = false;
    uint64_t closedAt = 0;
    LineState line;
    Clock::time_point nextSend = Clock::now();
    // Paced line: host bytes with the time they have fully arrived at the pad.
    std::deque<std::pair<Clock::time_point, uint8_t>> inbound;
    Clock::time_point lastArrival = Clock::now();
    auto byteTime = [&line] {
        // 10 bits per byte: start bit, 8 (7 + parity) bits, stop bit.
        return std::chrono::nanoseconds(line.speed > 0 ? 10'000'000'000 / line.speed : 0);
    };

    std::vector<std::string> beforeOpen;  // live commands carried out before the first open
    size_t printedScreens = 0;
    bool freshPad = false;
    // One turn of the person's side: carries out the commands waiting, prints the new screens
    // (--interactive) and renews the page's picture. False when the person asked to quit.
    auto liveTurn = [&]() {
        sim::LiveBoard::Command command;
        bool go = true;
        while (board.take(&command)) {
            sim::LiveResult r = sim::LiveCommand(pad, scenario, nowMs(), command.line);
            if (r.ok && !everOpened) beforeOpen.push_back(command.line);
            if (interactive) std::cout << r.reply << std::endl;
            if (r.quit) go = false;
            command.result.set_value(r);
        }
        const auto& history = pad.screen().history();
        if (interactive && printedScreens < history.size()) {
            for (; printedScreens < history.size(); ++printedScreens) {
                const sim::PadScreen::Shown& shown = history[printedScreens];
                std::printf("[%llu ms]\n%s\n", static_cast<unsigned long long>(shown.atMs),
                            sim::LiveScreenFrame(shown.line1, shown.line2).c_str());
            }
            std::fflush(stdout);
        }
        board.update(pad, pad.lineOpen(), freshPad);
        freshPad = false;
        return go;
    };
    if (live) board.update(pad, false, true);

    while (!g_stop) {
        if (live && !liveTurn()) break;
        uint64_t now = nowMs();
        std::chrono::microseconds timeout = std::chrono::milliseconds(20);
        if (auto wake = pad.nextWake()) {
            timeout =
                std::chrono::milliseconds(*wake <= now ? 0 : std::min<uint64_t>(*wake - now, 20));
        }
        if (!inbound.empty()) {
            // The next host byte is due within a byte time: woken at it, not at the next
            // whole millisecond, which would hold the end of every host frame back.
            const auto due =
                std::chrono::ceil<std::chrono::microseconds>(inbound.front().first - Clock::now());
            timeout = std::max(std::chrono::microseconds(0), std::min(timeout, due));
        }
        pollfd p{master, POLLIN, 0};
        const timespec wait{static_cast<time_t>(timeout.count() / 1'000'000),
                            static_cast<long>(timeout.count() % 1'000'000 * 1000)};
        const int n = ppoll(&p, 1, &wait, nullptr);
        if (n < 0 && errno != EINTR) break;
        now = nowMs();
        const bool hangUp = n > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN);
        if (hangUp) {
            // No host on the line.
            if (pad.lineOpen()) {
                pad.lineClosed(now);
                inbound.clear();
                closedAt = now;
            }
            if (exitAfterClose && everOpened && now - closedAt >= 1500) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pad.advance(nowMs());
            continue;
        }
        if (!pad.lineOpen()) {
            line = ReadLine(master);
            if (!everOpened) {
                // Scenario times count from the first open.
                pad = sim::PinPadDevice();
                sim::ScenarioApply(scenario, pad, now);
                everOpened = true;
                // What the person did before the host came is done again on the new pad.
                for (const std::string& done : beforeOpen)
                    sim::LiveCommand(pad, scenario, now, done);
                beforeOpen.clear();
                printedScreens = 0;
                freshPad = true;
            }
            pad.lineOpened(now, line.speed, line.dataBits);
        }
        if (n > 0 && (p.revents & POLLIN)) {
            uint8_t buf[512];
            const ssize_t got = read(master, buf, sizeof buf);
            if (got > 0) {
                const LineState current = ReadLine(master);
                if (current.speed != line.speed || current.dataBits != line.dataBits) {
                    line = current;
                    pad.lineOpened(now, line.speed, line.dataBits);
                }
                if (pace && line.speed > 0) {
                    for (ssize_t i = 0; i < got; ++i) {
                        lastArrival = std::max(lastArrival, Clock::now()) + byteTime();
                        inbound.emplace_back(lastArrival, buf[i]);
                    }
                } else {
                    pad.hostBytes(now, buf, static_cast<size_t>(got));
                }
            }
        }
        // What the pad sends in answer to host bytes it had from the time they arrived, not from
        // the (later) time this loop woke to hand them over.
        Clock::time_point readyAt = Clock::now();
        while (!inbound.empty() && inbound.front().first <= Clock::now()) {
            pad.hostBytes(nowMs(), &inbound.front().second, 1);
            readyAt = inbound.front().first;
            inbound.pop_front();
        }
        uint8_t b;
        while (pad.readByte(nowMs(), &b)) {
            if (pace && line.speed > 0) {
                // Written when it would have fully arrived: one byte time after the last one,
                // or after the pad had it when the line was idle. (Not after now: the wake-up
                // lateness of each sleep would add up over a frame.)
                nextSend = std::max(nextSend, readyAt) + byteTime();
                std::this_thread::sleep_until(nextSend);
            }
            if (write(master, &b, 1) != 1) break;
        }
    }

    if (web) web->stop();
    if (!screenLog.empty()) {
        const std::string text = pad.screen().historyText();
        if (screenLog == "-") {
            std::cout << text << std::flush;
        } else {
            std::ofstream(screenLog) << text;
        }
    }
    if (!protocolLog.empty()) {
        std::ofstream f(protocolLog);
        for (const auto& l : pad.log()) f << l << "\n";
    }
    if (!linkPath.empty()) unlink(linkPath.c_str());
    close(master);
    return 0;
}
