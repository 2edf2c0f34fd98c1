// tornikel-cli: the technician's tool. Finds the PIN pad on a port and tries its parts one at
// a time through the library, as a host would: the display, the keypad, the magnetic reader,
// the card slots, the PIN entry and a whole card read; and makes a trace log readable.
//
// The port: --port names the serial device (or pinpad-sim's pseudo-terminal); the tool writes
// a PPTUKO.INI of its own that maps COM1 to it, in a temporary directory it works in. --ini
// takes a PPTUKO.INI as it stands instead.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/trace_pretty.h"
#include "core/pin_block.h"
#include "link/device.h"
#include "link/diag.h"
#include "spaced_hex.h"
#include "tornikel.h"

namespace {

// Exit codes (also in --help).
enum Exit {
    kExitOk = 0,
    kExitFailed = 1,     // the PIN pad, the card or the library reported an error
    kExitUsage = 2,      // wrong command line, unreadable file
    kExitNoPad = 3,      // no PIN pad answered on the port
    kExitPort = 4,       // the port cannot be opened
    kExitTimeout = 5,    // the customer did not act in time
    kExitCancelled = 6,  // cancelled at the PIN pad or with Ctrl-C
    kExitMismatch = 7,   // pin --expect: another PIN was typed
};

// Shown as the footer of the main help and of each subcommand's help. It repeats enum Exit in
// words, so both have to change together.
const char kExitCodes[] =
    "Exit codes: 0 done; 1 the PIN pad, card or library reported an error; 2 wrong command\n"
    "line or file; 3 no PIN pad answered; 4 the port cannot be opened; 5 the customer did not\n"
    "act in time; 6 cancelled (cancel key or Ctrl-C); 7 pin --expect: another PIN was typed.";

// Set by the signal handler and read by Progress. A handler may do very little, so it only sets
// this flag, and the waiting call ends at its next callback. The flag is not reset: one Ctrl-C
// holds for the rest of the run.
volatile sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) {
    g_interrupted = 1;
}

// The global options. When both are given, ini wins over port.
struct Options {
    std::string port;
    std::string config = "1CHIP";
    std::string ini;
    std::string diag;
    bool quiet = false;
};

// ---- progress while the customer is awaited ---------------------------------------------------

struct Countdown {
    bool on = false;
    int seconds = 0;  // 0: no limit
    unsigned long startMs = 0;
    // The second last printed; -1 differs from an elapsed 0, so the first call prints at once.
    int shown = -1;
    const char* what = "";
};
// Global because the abort callback takes no argument that could carry it.
Countdown g_countdown;

// The monotonic clock keeps the countdown right when the system time is set during a wait.
unsigned long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long>(ts.tv_sec) * 1000UL +
           static_cast<unsigned long>(ts.tv_nsec / 1000000);
}

// The abort callback: shows the time left (once a second) and ends the wait on Ctrl-C.
int16_t TK_API Progress(void) {
    Countdown& c = g_countdown;
    if (c.on) {
        const int elapsed = static_cast<int>((NowMs() - c.startMs) / 1000);
        // However often the callback runs, a line is written only when the whole second changes.
        // 2500 ms gives 2, and with a limit of 30 the line then shows 28 s left.
        if (elapsed != c.shown) {
            c.shown = elapsed;
            if (c.seconds > 0) {
                // Held at 0 when the wait outlasts its limit, so that no negative time is shown.
                const int left = c.seconds > elapsed ? c.seconds - elapsed : 0;
                std::fprintf(stderr, "\r%s: %3d s left ", c.what, left);
            } else {
                std::fprintf(stderr, "\r%s: %3d s ", c.what, elapsed);
            }
            std::fflush(stderr);
        }
    }
    return g_interrupted ? 1 : 0;
}

// Goes right before the waiting library call, with StopWaiting right after it. It replaces the
// whole countdown, and its own Progress call shows the full time before the library first calls
// back. The text behind what is not copied and has to outlive the wait.
void StartWaiting(const Options& o, const char* what, int seconds) {
    g_countdown = Countdown{};
    g_countdown.on = !o.quiet;
    g_countdown.seconds = seconds;
    g_countdown.startMs = NowMs();
    g_countdown.what = what;
    Progress();
}

void StopWaiting() {
    // The progress text has no line break because \r rewrites it in place, so the break comes
    // here, before results are printed.
    if (g_countdown.on) std::fprintf(stderr, "\n");
    g_countdown.on = false;
}

// ---- results --------------------------------------------------------------------------------

int ExitFor(int16_t code) {
    // Codes without an exit code of their own all become kExitFailed.
    switch (code) {
        case PP_OK:
            return kExitOk;
        case PP_ERR_COMM:
            return kExitNoPad;
        case PP_ERR_PORT:
            return kExitPort;
        case PP_ERR_TIMEOUT:
            return kExitTimeout;
        case PP_ERR_CANCELLED:
            return kExitCancelled;
        default:
            return kExitFailed;
    }
}

// Prints nothing for PP_OK and gives the exit code in either case, so a command can end with
// return Report(...).
int Report(const char* call, int16_t code) {
    if (code != PP_OK) {
        std::fprintf(stderr, "tornikel-cli: %s: code %d %s (%s)\n", call, code, TK_CodeName(code),
                     TK_CodeText(code));
    }
    return ExitFor(code);
}

std::string HexOf(const uint8_t* bytes, int n) {
    // A negative count becomes 0; cast straight to size_t it would turn into a huge length.
    return SpacedHex(bytes, n > 0 ? static_cast<size_t>(n) : 0);
}

// Spaces and colons are skipped, so 00 A4:04 gives three bytes. Another character or an odd number
// of digits returns false and leaves out untouched. Empty text succeeds with no bytes, so a caller
// that needs some has to check the size.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
    std::string digits;
    for (char ch : text) {
        if (ch == ' ' || ch == ':') continue;
        // The cast matters: isxdigit is undefined for a negative char, which a byte above 7F can
        // be.
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
        digits += ch;
    }
    if (digits.size() % 2 != 0) return false;
    out->clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        out->push_back(
            static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return true;
}

std::string MaskedTrack(const char* track) {
    char out[160];
    DiagMaskTrack(track, out, sizeof out);
    return out;
}

std::string MaskedAccount(const char* account) {
    char out[64];
    DiagMaskAccount(account, out, sizeof out);
    return out;
}

// A cardholder name with only the first letter of each word.
std::string MaskedName(const char* name) {
    std::string out;
    bool first = true;
    for (const char* p = name; *p != '\0'; ++p) {
        const bool letter = std::isalnum(static_cast<unsigned char>(*p)) != 0;
        out += letter && !first ? '*' : *p;
        first = !letter;
    }
    return out;
}

const char* KeyName(int16_t key) {
    // Keeps a one-character name alive after the return. The next such call overwrites it, so the
    // result has to be used before that.
    static char digit[2];
    switch (key) {
        case PP_KEY_CONFIRM:
            return "confirm";
        case PP_KEY_F1:
            return "f1";
        case PP_KEY_F2:
            return "f2";
        case PP_KEY_F3:
            return "f3";
        case PP_KEY_F4:
            return "f4";
        case PP_KEY_CLEAR:
            return "clear";
        default:
            digit[0] = static_cast<char>(key);
            digit[1] = '\0';
            return digit;
    }
}

// ---- the session ----------------------------------------------------------------------------

// Makes the library find the PIN pad: a PPTUKO.INI of the tool's own for --port, in a
// temporary directory that becomes the current one, or the --ini file's directory.
bool Prepare(const Options& o, std::string* why) {
    // A relative path is joined to the current directory now, because after the chdir below it
    // would point into another directory.
    if (!o.diag.empty()) {
        char absolute[4096];
        std::string path = o.diag;
        if (path[0] != '/' && getcwd(absolute, sizeof absolute) != nullptr) {
            path = std::string(absolute) + "/" + path;
        }
        setenv("TORNIKEL_DIAG", path.c_str(), 1);
    }
    // For conf/PPTUKO.INI the directory is conf; without a slash it is the current one. The name
    // is compared before chdir, so a wrong name leaves the working directory as it was.
    if (!o.ini.empty()) {
        const size_t slash = o.ini.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : o.ini.substr(0, slash);
        const std::string name = slash == std::string::npos ? o.ini : o.ini.substr(slash + 1);
        if (name != "PPTUKO.INI" || chdir(dir.c_str()) != 0) {
            *why = "--ini must name a readable PPTUKO.INI";
            return false;
        }
        return true;
    }
    if (o.port.empty()) {
        *why = "give the PIN pad's port with --port (or a PPTUKO.INI with --ini)";
        return false;
    }
    // The lower bound also guarantees the first character that is replaced below.
    if (o.config.size() < 2 || o.config.size() > 8) {
        *why = "--config is the device configuration, 2 to 8 characters (1CHIP)";
        return false;
    }
    // Made absolute like the log path, since the working directory changes before the port is
    // opened: ttyS0 given in /dev becomes /dev/ttyS0.
    std::string port = o.port;
    if (port[0] != '/') {
        char absolute[4096];
        if (getcwd(absolute, sizeof absolute) != nullptr) port = std::string(absolute) + "/" + port;
    }
    // A writable array, because mkdtemp replaces the six X in place; dir then holds the real name.
    char dir[] = "/tmp/tornikel-cli-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        *why = std::string("no temporary directory: ") + std::strerror(errno);
        return false;
    }
    // Port 1 of the configuration is the --port device.
    std::string config = o.config;
    // 3CHIP becomes 1CHIP, which matches the COM1 entry written below.
    config[0] = '1';
    // The stream closes when the function returns, so the file is written out before main calls
    // Open.
    std::ofstream ini("PPTUKO.INI");
    ini << "; written by tornikel-cli\n[PinPad]\nConfig=" << config << "\n[Ports]\nCOM1=" << port
        << "\n";
    if (!ini) {
        *why = "cannot write the temporary PPTUKO.INI";
        return false;
    }
    return true;
}

void Cleanup(const Options& o) {
    if (!o.ini.empty() || o.port.empty()) return;
    char dir[4096];
    // The 18 characters are the fixed part of the mkdtemp name. Without this check, a PPTUKO.INI
    // that the tool did not write could be deleted from another working directory.
    if (getcwd(dir, sizeof dir) == nullptr || std::strncmp(dir, "/tmp/tornikel-cli-", 18) != 0) {
        return;
    }
    unlink("PPTUKO.INI");
    // Steps out of the directory before removing it. rmdir takes an empty directory only, so other
    // files left in there keep it.
    if (chdir("/") == 0) rmdir(dir);
}

// Opens the session; on failure prints why and gives the exit code (0 when open).
int Open(const Options& o) {
    if (!o.quiet)
        std::fprintf(stderr, "looking for the PIN pad on %s ...\n",
                     o.port.empty() ? o.ini.c_str() : o.port.c_str());
    const int16_t rc = PP_iOpen();
    if (rc == PP_ERR_COMM)
        std::fprintf(stderr, "tornikel-cli: no PIN pad answered (code %d)\n", rc);
    if (rc == PP_ERR_PORT)
        std::fprintf(stderr, "tornikel-cli: the port cannot be opened (code %d)\n", rc);
    // The two codes above already have a message of their own, so Report is kept for the others;
    // otherwise the same failure would be printed twice.
    if (rc != PP_OK && rc != PP_ERR_COMM && rc != PP_ERR_PORT) return Report("PP_iOpen", rc);
    return ExitFor(rc);
}

// ---- commands -------------------------------------------------------------------------------

int Probe(const Options&) {
    const uint16_t mode = DeviceMode();
    std::printf("PIN pad found\n");
    std::printf("speed:          %lu bit/s\n", static_cast<unsigned long>(DeviceSpeed()));
    std::printf("identification: %s\n", PP_pszIdentification()[0] != '\0'
                                            ? PP_pszIdentification()
                                            : "(not read: fixed speed)");
    std::printf("line format:    %s\n",
                (mode & DEV_MODE_8N1) != 0 ? "8 data bits, no parity" : "7 data bits, even parity");
    std::printf("features:      ");
    const struct {
        uint16_t bit;
        const char* name;
    } kFeatures[] = {{DEV_MODE_KEY_BUFFER, " key-buffer"},
                     {DEV_MODE_BINARY, " binary-card-data"},
                     {DEV_MODE_FIXED_SPEED, " fixed-speed"},
                     {DEV_MODE_NO_PAUSE, " no-pause"},
                     {DEV_MODE_DISPLAY_NO_ACK, " display-without-ack"}};
    // The names carry their leading space, so those whose bit is set join into one list after the
    // label.
    for (const auto& f : kFeatures) {
        if ((mode & f.bit) != 0) std::printf("%s", f.name);
    }
    std::printf("%s\n", DevicePinPadV2() != 0 ? " second-generation" : "");
    return kExitOk;
}

int Display(const std::vector<std::string>& lines) {
    std::string text = lines.empty() ? "" : lines[0];
    // A carriage return parts the two display lines: A and B are sent as A\rB.
    if (lines.size() > 1) text += "\r" + lines[1];
    const int16_t rc = PP_iDisplay(text.c_str());
    if (rc == PP_OK) std::printf("shown\n");
    return Report("PP_iDisplay", rc);
}

int Key(const Options& o, int seconds) {
    PP_iDisplay(" TECLE UMA TECLA");
    StartWaiting(o, "waiting for a key", seconds);
    const int16_t rc = PP_iWaitKey(static_cast<int16_t>(seconds), Progress);
    StopWaiting();
    // One return value carries both: below 0 an error, otherwise the key's code. The cast of
    // seconds fits, as the command line limits it to 8190 and int16_t holds up to 32767.
    if (rc < 0) return Report("PP_iWaitKey", rc);
    std::printf("key: %s\n", KeyName(rc));
    return kExitOk;
}

int Swipe(const Options& o, int seconds) {
    PP_iDisplay("  PASSE O CARTAO");
    StartWaiting(o, "waiting for a swipe", seconds);
    int16_t rc = PP_iMagCardWait(static_cast<int16_t>(seconds), Progress);
    StopWaiting();
    if (rc != PP_OK) return Report("PP_iMagCardWait", rc);
    std::printf("card swiped\n");
    // An unreadable track is reported and the loop goes on; the command still exits 0 because the
    // swipe itself worked.
    for (int16_t track : {PP_TRACK_2, PP_TRACK_1}) {
        // Sized for track 1 but used for both, and cleared for each, so nothing of track 2 can
        // show under track 1.
        char data[PP_TRACK1_SIZE] = {};
        rc = PP_iMagCardRead(track, sizeof data, data);
        if (rc == PP_OK) {
            std::printf("track %d: %s\n", track, MaskedTrack(data).c_str());
        } else {
            std::printf("track %d: not readable (code %d)\n", track, rc);
        }
    }
    return kExitOk;
}

int Card(int16_t slot, const std::vector<std::string>& commands, bool showData) {
    // All commands are parsed before the card is powered, so a typing error in the last one stops
    // the run before the first is sent.
    std::vector<std::vector<uint8_t>> apdus;
    for (const std::string& c : commands) {
        std::vector<uint8_t> bytes;
        // A card command starts with four header bytes: class, instruction and two parameters.
        if (!ParseHex(c, &bytes) || bytes.size() < 4) {
            std::fprintf(stderr, "tornikel-cli: --apdu needs a command in hexadecimal: %s\n",
                         c.c_str());
            return kExitUsage;
        }
        apdus.push_back(bytes);
    }
    // One buffer serves the calls below, so an answer must be used before the next call overwrites
    // it.
    uint8_t data[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    int16_t rc = PP_iSCGetCapabilities(slot, PP_CAP_CARD_PRESENT, &length, data);
    if (rc != PP_OK) return Report("PP_iSCGetCapabilities", rc);
    std::printf("slot %d: %s\n", slot, data[0] == 2 ? "card present" : "no card");
    rc = PP_iSCPower(slot, PP_POWER_ON);
    if (rc != PP_OK) return Report("PP_iSCPower", rc);
    rc = PP_iSCGetCapabilities(slot, PP_CAP_ANSWER, &length, data);
    if (rc != PP_OK) return Report("PP_iSCGetCapabilities", rc);
    std::printf("answer to reset: %s\n", HexOf(data, length).c_str());
    // The protocol is extra information: a failure here is passed over, and slot 1 prints none.
    if (PP_iSCGetCapabilities(slot, PP_CAP_PROTOCOL, &length, data) == PP_OK && slot == 0) {
        std::printf("protocol: T=%d\n", data[0]);
    }
    for (const std::vector<uint8_t>& apdu : apdus) {
        rc = PP_iSCTransmit(slot, static_cast<int16_t>(apdu.size()), apdu.data(), &length, data);
        std::printf("> %s\n", HexOf(apdu.data(), static_cast<int>(apdu.size())).c_str());
        if (rc != PP_OK) {
            // Power goes off before the early return too. Its own result is dropped, so the exit
            // code remains that of the failed command.
            PP_iSCPower(slot, PP_POWER_OFF);
            return Report("PP_iSCTransmit", rc);
        }
        // An answer ends with two status bytes. A shorter one is printed whole, which also keeps
        // the indexes length - 2 and length - 1 below from going negative.
        if (length < 2) {
            std::printf("< %s\n", HexOf(data, length).c_str());
            continue;
        }
        if (showData) {
            std::printf("< %s\n", HexOf(data, length).c_str());
        } else {
            // With a length of 20 there are 18 data bytes, and the status sits at data[18] and
            // data[19].
            std::printf("< %d data bytes (--show-data shows them), status %02X %02X\n", length - 2,
                        data[length - 2], data[length - 1]);
        }
    }
    PP_iSCPower(slot, PP_POWER_OFF);
    return kExitOk;
}

struct PinOptions {
    std::string account = "4761739001010010";
    std::string workingKey = "0123456789ABCDEF";
    int masterKey = 0;
    // Not sent to the pad, which gets the key number alone. It serves to decipher the returned
    // block here, so it has to equal the key the pad holds under that number.
    std::string masterKeyValue = "0123456789ABCDEFFEDCBA9876543210";
    std::string message = "  DIGITE A SENHA";
    std::string expect;
    int seconds = 60;
};

int Pin(const Options& o, const PinOptions& p) {
    std::vector<uint8_t> workingKey, masterKey;
    // Both keys are needed as bytes to decipher the block later. Checking them before the request
    // means that a wrong key is refused before the customer is asked for a PIN.
    if (!ParseHex(p.workingKey, &workingKey) || workingKey.size() != 8 ||
        !ParseHex(p.masterKeyValue, &masterKey) || masterKey.size() != 16) {
        std::fprintf(
            stderr,
            "tornikel-cli: the working key is 16 and the master key 32 hexadecimal digits\n");
        return kExitUsage;
    }
    char block[PP_PIN_BLOCK_LEN + 1] = {};
    // The request keeps pointers into p and to block, so both must stay in place until PP_iGetPIN
    // returns.
    PinRequest request = {};
    request.wSize = PP_PIN_REQUEST_SIZE;
    request.iTimeout = static_cast<int16_t>(p.seconds);
    request.pszMessage = p.message.c_str();
    request.pfnAbort = Progress;
    request.pszAccount = p.account.c_str();
    request.wMasterKey = static_cast<uint16_t>(p.masterKey);
    request.pszWorkingKey = p.workingKey.c_str();
    request.pszPinBlock = block;
    StartWaiting(o, "waiting for the PIN", p.seconds);
    const int16_t rc = PP_iGetPIN(&request);
    StopWaiting();
    if (rc != PP_OK) return Report("PP_iGetPIN", rc);
    std::vector<uint8_t> blockBytes;
    ParseHex(std::string(block, PP_PIN_BLOCK_LEN), &blockBytes);
    // The PIN itself is never printed: its length, and with --expect whether it matches.
    const std::string pin = sim::OnlinePinFromBlock(blockBytes, p.account, workingKey, masterKey);
    std::printf("PIN block (test key): %s\n", std::string(block, PP_PIN_BLOCK_LEN).c_str());
    // An empty result means that the block gave no PIN with these keys. Without --expect that is
    // still exit 0, as the pad did deliver a block; with it the comparison has failed, so 7.
    if (pin.empty()) {
        std::printf("the block does not decipher to a PIN under the test master key\n");
        return p.expect.empty() ? kExitOk : kExitMismatch;
    }
    std::printf("a PIN of %zu digits was typed\n", pin.size());
    if (p.expect.empty()) return kExitOk;
    const bool same = pin == p.expect;
    std::printf("%s\n", same ? "it is the expected PIN" : "it is NOT the expected PIN");
    return same ? kExitOk : kExitMismatch;
}

int GetCard(const Options& o, int seconds, const std::string& date) {
    // The buffers start as empty strings, so a field the library leaves unfilled prints as empty.
    char track1[PP_TRACK1_SIZE] = {}, track2[PP_TRACK2_SIZE] = {}, pan[PP_PAN_SIZE] = {};
    char name[PP_NAME_SIZE] = {}, track1Data[PP_TRACK1_DATA_SIZE] = {};
    CardRequest r = {};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = static_cast<int16_t>(seconds);
    r.pfnAbort = Progress;
    r.pszDate = date.c_str();
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    r.pszTrack1Data = track1Data;
    StartWaiting(o, "waiting for a card (swipe or insert)", seconds);
    const int16_t rc = PP_iGetCard(&r);
    StopWaiting();
    // Printed on standard output for failures too, before Report writes the code to standard
    // error.
    std::printf("result:       %d %s\n", rc, TK_CodeName(rc));
    if (rc != PP_OK) return Report("PP_iGetCard", rc);
    std::printf("card type:    %u\n", r.wCardType);
    std::printf("mode:         %u\n", r.wMode);
    std::printf("PAN:          %s\n", MaskedAccount(pan).c_str());
    std::printf("name:         %s\n", MaskedName(name).c_str());
    std::printf("track 1:      %s\n", MaskedTrack(track1).c_str());
    std::printf("track 2:      %s\n", MaskedTrack(track2).c_str());
    // Only its presence is told; the content is not printed.
    std::printf("track 1 data: %s\n", track1Data[0] != '\0' ? "(present, masked)" : "");
    std::printf("CVM flags:    %04X\n", r.wCvmFlags);
    std::printf("app code:     %04X\n", r.wAppCode);
    std::printf("app byte:     %02X\n", r.bAppByte);
    return kExitOk;
}

int Trace(const std::string& file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "tornikel-cli: cannot read %s\n", file.c_str());
        return kExitUsage;
    }
    const int exchanges = tk_cli::TracePretty(in, std::cout);
    std::printf("\n%d card exchanges\n", exchanges);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"tornikel-cli: try the PIN pad's parts through the TORNIKEL library"};
    app.footer(kExitCodes);
    // Exactly one subcommand has to be given, so just one of the parsed() tests below is true.
    app.require_subcommand(1);
    Options o;
    app.add_option("--port", o.port,
                   "serial device of the PIN pad (/dev/ttyUSB0, pinpad-sim's terminal)");
    app.add_option("--config", o.config,
                   "device configuration: port digit, model letter... (default 1CHIP)");
    app.add_option("--ini", o.ini, "use this PPTUKO.INI as it stands instead of --port")
        ->check(CLI::ExistingFile);
    app.add_option("--diag", o.diag,
                   "write the link's diagnostic log to this file (TORNIKEL_DIAG)");
    app.add_flag("-q,--quiet", o.quiet, "no progress on standard error");

    // Shared by key, swipe and getcard, which works because a run has one subcommand; pin has its
    // own value with a default of 60.
    int seconds = 30;
    std::vector<std::string> lines, apdus;
    int16_t slot = 0;
    bool showData = false;
    PinOptions pin;
    std::string date = "00000000", traceFile;

    auto* probe = app.add_subcommand("probe", "find the PIN pad: speed, identification, features");
    auto* display = app.add_subcommand("display", "show one or two lines of text");
    display->add_option("lines", lines, "line 1 and line 2 (16 characters each)")
        ->required()
        ->expected(1, 2);
    auto* key = app.add_subcommand("key", "wait for a key and print it");
    key->add_option("-t,--timeout", seconds, "seconds to wait (default 30)")
        ->check(CLI::Range(1, 8190));
    auto* swipe = app.add_subcommand("swipe", "wait for a swipe and print both tracks, masked");
    swipe->add_option("-t,--timeout", seconds, "seconds to wait (default 30)")
        ->check(CLI::Range(1, 8190));
    auto* card =
        app.add_subcommand("card", "power a card, print its answer to reset, send commands");
    card->add_option("-s,--slot", slot, "0 customer card (default), 1 security module")
        ->check(CLI::Range(0, 1));
    card->add_option("-a,--apdu", apdus, "a command in hexadecimal (repeatable)");
    card->add_flag("--show-data", showData, "print the answers' data (may hold cardholder data)");
    auto* pinCommand =
        app.add_subcommand("pin", "take a PIN under a test key; prints the block, never the PIN");
    pinCommand->add_option("--account", pin.account,
                           "account number of the block (default a test PAN)");
    pinCommand->add_option("--working-key", pin.workingKey,
                           "working key, 16 hexadecimal digits, as the pad receives it");
    pinCommand
        ->add_option("--master-key", pin.masterKey, "master key number in the pad (0-9, default 0)")
        ->check(CLI::Range(0, 9));
    pinCommand->add_option(
        "--master-key-value", pin.masterKeyValue,
        "the test master key, 32 hexadecimal digits (default the pad's test key)");
    pinCommand->add_option("--message", pin.message, "the prompt");
    pinCommand->add_option("--expect", pin.expect,
                           "the PIN the technician types: exit 0 when it matches, 7 when not");
    pinCommand->add_option("-t,--timeout", pin.seconds, "seconds to wait (default 60)")
        ->check(CLI::Range(1, 8190));
    auto* getcard = app.add_subcommand(
        "getcard", "a whole card read (PP_iGetCard), field by field, PAN masked");
    getcard->add_option("-t,--timeout", seconds, "seconds to wait (default 30)")
        ->check(CLI::Range(1, 8190));
    getcard->add_option("--date", date, "transaction date YYYYMMDD (default none)");
    auto* trace = app.add_subcommand("trace", "print a trace log readably (the masking stays)");
    trace->add_option("file", traceFile, "the trace log")->required();
    // An empty filter gives all subcommands added so far, so this has to follow the last
    // add_subcommand.
    for (CLI::App* sub : app.get_subcommands({})) sub->footer(kExitCodes);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help or the error. Help gives 0; the parser's other numbers are
        // folded into 2, so that they stay within the documented exit codes.
        return app.exit(e) == 0 ? kExitOk : kExitUsage;
    }

    // Reads a file only, so it runs before the signal handlers are set and needs neither a port
    // nor a pad.
    if (trace->parsed()) return Trace(traceFile);

    // Set before Prepare makes its directory: from here Ctrl-C raises the flag instead of ending
    // the program, so the run can still reach Cleanup.
    signal(SIGINT, OnInterrupt);
    signal(SIGTERM, OnInterrupt);
    std::string why;
    if (!Prepare(o, &why)) {
        std::fprintf(stderr, "tornikel-cli: %s\n", why.c_str());
        return kExitUsage;
    }
    // The command and PP_iClose run only after a successful Open, while Cleanup below follows in
    // both cases and leaves the exit code as it is.
    int rc = Open(o);
    if (rc == kExitOk) {
        if (probe->parsed()) rc = Probe(o);
        if (display->parsed()) rc = Display(lines);
        if (key->parsed()) rc = Key(o, seconds);
        if (swipe->parsed()) rc = Swipe(o, seconds);
        if (card->parsed()) rc = Card(slot, apdus, showData);
        if (pinCommand->parsed()) rc = Pin(o, pin);
        if (getcard->parsed()) rc = GetCard(o, seconds, date);
        PP_iClose();
    }
    Cleanup(o);
    return rc;
}
