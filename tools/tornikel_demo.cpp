// tornikel-demo: a host program driving the simulated PIN pad through libtornikel.so.
//
// Starts pinpad-sim on a pseudo-terminal with a scripted customer, writes a PPTUKO.INI that
// maps COM1 to the terminal, then opens the session, shows a text, waits for a key, reads a
// typed text, reads a swiped card (a chip card's swipe is refused first), takes an online PIN
// (and deciphers the PIN block with the demo's copy of the keys), sends two commands to a chip
// card in binary card-data mode, closes the session and prints what the pad's display showed.
// Then a whole EMV transaction: a second simulated pad holds a virtual EMV card with two
// applications (sim/scenarios/emv-two-apps-menu.txt); the customer inserts it, picks the
// second application in the menu and types the PIN on the pad; PP_iGetCard returns the card
// request fields.
// Last, a purse card (sim/scenarios/purse_two_applications.txt) with the purse parameters of the
// stand-in parameter library: the menu, the purse session and its balance, a debit of 10,00
// with the confirmation key and the PIN (a wrong one first), the debit output record field by
// field, the card read again with its new balance and its log read one record per call.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/pin_block.h"
#include "core/virtual_card.h"
#include "launch/pinpad_process.h"
#include "spaced_hex.h"
#include "tornikel.h"

namespace {

// The defaults named here repeat the initial values of the variables at the top of main; change
// both together.
const char kUsage[] =
    "Usage: tornikel-demo [options]\n"
    "Drives a simulated PIN pad (pinpad-sim on a pseudo-terminal) through libtornikel.so.\n"
    "\n"
    "Options:\n"
    "  --sim PATH      the pinpad-sim program (default: found next to this program or in\n"
    "                  ../sim/, else on PATH)\n"
    "  --key K         the key the customer presses (default 5)\n"
    "  --text TEXT     the text the customer types (default 1234)\n"
    "  --pin PIN       the PIN the customer types (default 4321)\n"
    "  --id TEXT       the PIN pad's identification (default 0206061CHIPV2)\n"
    "  --config TEXT   the device configuration, \"PinPad\"/\"Config\" (default 1CHIP)\n"
    "  --speeds LIST   the speeds the simulated pad answers at, e.g. 9600 (default: any)\n"
    "  --pace          the simulator sends at the line speed\n"
    "  --keep          keep the work directory (PPTUKO.INI, trace, screen log)\n"
    "  --scenarios DIR the ready EMV scenario files (default: the source tree's\n"
    "                  sim/scenarios)\n"
    "  --help          this text\n";

// The code's name as in the header ("PP_ERR_TIMEOUT").
const char* CodeName(int code) {
    return TK_CodeName(code);
}

// One int carries a digit's character code, a PP_KEY_ value or an error code. Digits are tested
// first, so 53 gives "digit key '5'"; what is no key falls through to CodeName, which is how a
// timeout gets its name in step 5.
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

// The numbers are passed by hand. The text of step 7 sends the reader to "[11]" for the display
// history, so it has to follow if steps are added or moved.
void Step(int n, const std::string& title) {
    std::cout << "\n[" << n << "] " << title << "\n";
}

void Result(const std::string& call, int code) {
    std::cout << "    " << call << " -> " << code << " " << CodeName(code) << "\n";
}

// The text of a two-line display text as one readable line ("A" / "B").
std::string Shown(const std::string& text) {
    // Each carriage return closes one pair of quotes and opens the next, so a text without one
    // comes out as a single quoted string.
    std::string out = "\"";
    for (char ch : text) out += ch == '\r' ? std::string("\" / \"") : std::string(1, ch);
    return out + "\"";
}

std::string FindSimulator() {
    for (const char* candidate : {"pinpad-sim", "../sim/pinpad-sim"}) {
        // The answer "pinpad-sim" counts as not found and the next candidate is tried. The bare
        // name returned at the end has no slash, so main leaves it as it is instead of making it
        // an absolute path.
        const std::string path = sim::PinPadProcess::FindNextToSelf(candidate);
        if (path != "pinpad-sim") return path;
    }
    return "pinpad-sim";
}

// Returns 1 so that a caller can write `return Fail(...)`: in main this becomes the exit status,
// in PurseDemo it tells main to stop.
int Fail(const std::string& message) {
    std::cerr << "tornikel-demo: " << message << "\n";
    return 1;
}

// The customer's cards and the keys of the demo. The first card's service code 201 says it has
// a chip, and the built-in BIN range (PANs beginning with 4) makes the library refuse its swipe;
// the second one's 101 says it has none.
const char kChipTrack2[] = "4761739001010028=25122010000045600000";
const char kChipTrack1[] = "B4761739001010028^SOUZA/MARIA^25122010000045600000";
// The second card, the one that is accepted. Its PAN is repeated in step 8 as the account to use
// when the card read gave none, so change it there too.
const char kTrack2[] = "4761739001010010=25121010000012300000";
const char kTrack1[] = "B4761739001010010^SILVA/JOAO^25121010000012300000";
// Used in two places that must agree: the scenario loads it into the simulated pad as master key
// 3, and step 8 deciphers the PIN block with it. The PIN request names the same number 3.
const char kMasterKey[] = "00112233445566778899AABBCCDDEEFF";  // master key 3 in the pad
// Passed as text in the PIN request and as bytes to the check after it; its 16 digits are 8 bytes.
const char kWorkingKey[] = "0123456789ABCDEF";                 // enciphered under the master key
// The chip card: the payment system environment and its directory record.
const char kSelectPse[] = "00A404000E315041592E5359532E444446303100";
const char kPseFci[] = "6F1A840E315041592E5359532E4444463031A5088801015F2D0270749000";
// Like the SELECT command above, this is both the command the simulated card is told to answer and
// the one step 9 sends. Using one constant for both keeps them equal.
const char kReadRecord[] = "00B2010C00";
const char kPseRecord[] = "701761154F07A000000004101050074352454449544F8701019000";

std::string Hex(const uint8_t* bytes, size_t n) {
    return SpacedHex(bytes, n);
}

// Bytes in hexadecimal, 16 to a line, the lines after the first indented by `indent`.
std::string HexLines(const std::vector<uint8_t>& bytes, const std::string& indent) {
    std::string out;
    // 20 bytes give a line of 16 and a line of 4. The line break goes in front of each later line,
    // so the result does not end with one and the caller adds its own.
    for (size_t i = 0; i < bytes.size(); i += 16) {
        if (i > 0) out += "\n" + indent;
        out += Hex(bytes.data() + i, std::min<size_t>(16, bytes.size() - i));
    }
    return out;
}

void Field(const char* name, const std::string& value) {
    // printf and std::cout are mixed throughout the demo. Their output stays in order because the
    // C++ streams are synchronized with stdio by default; turning that off would shuffle the
    // lines.
    std::printf("    %-10s %s\n", name, value.c_str());
}

// Sends one command, given in hexadecimal, to the card in PP_SLOT_CARD and prints both directions.
// The card must have been powered on before. A failed call prints its code in place of an answer,
// and the demo goes on.
void CardExchange(const char* title, const std::string& commandHex) {
    const std::vector<uint8_t> command = sim::HexBytes(commandHex);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    std::cout << "    " << title << "\n";
    const int r = PP_iSCTransmit(PP_SLOT_CARD, static_cast<int16_t>(command.size()), command.data(),
                                 &length, answer);
    // The two labels "command" and "answer" are padded to 15 columns, the width of the indent
    // given to HexLines, so that the further lines stand under the first byte.
    std::cout << "      command  " << HexLines(command, "               ") << "\n";
    if (r != PP_OK) {
        Result("  PP_iSCTransmit", r);
        return;
    }
    std::cout << "      answer   "
              << HexLines(std::vector<uint8_t>(answer, answer + length), "               ") << "\n";
}

// ---------------------------------------------------------------------------------------------
// The purse part: a purse card proper with its purse and two card applications of its own
// (sim/scenarios/purse_two_applications.txt), the purse parameters from the stand-in parameter
// library (libmpb-sim.so, named in MERUPAGO.INI) with the matching parameter file
// sim/scenarios/purse_params.txt.

// The stand-in parameter library: beside this program in the build tree, or installed below
// lib/tornikel/.
std::string FindParameterLibrary() {
    for (const char* candidate : {"mpbsim/libmpb-sim.so", "../lib/tornikel/libmpb-sim.so"}) {
        // FindNextToSelf is judged here by the same "pinpad-sim" result as in FindSimulator,
        // although another file is sought. Without a match the bare file name goes into
        // MERUPAGO.INI.
        const std::string path = sim::PinPadProcess::FindNextToSelf(candidate);
        if (path != "pinpad-sim") return path;
    }
    return "libmpb-sim.so";
}

// An earlier debit in the card's log (24 bytes): counter 14, kind 3, 30,00, balance after it
// 250,00, the digits 123456789 and 07, product 1, transaction 65 of 2025-06-10 09:15, "ABCD".
const char kEarlierLogEntry[] = "000E03000BB80061A8075BCD150710041531948F41424344";

// 1000 gives "10,00" and 25005 gives "250,05"; the two-digit remainder keeps the zero. The largest
// 32-bit value needs 11 characters, well within the buffer.
std::string Money(uint32_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%u,%02u", cents / 100, cents % 100);
    return text;
}

// The packed BCD digits of `n` bytes as text ("002025"); a nibble B is shown as it is.
std::string Bcd(const uint8_t* bytes, size_t n) {
    std::string out;
    const char digits[] = "0123456789ABCDEF";
    // The high nibble comes first, so the byte 0x25 gives "25" and n bytes give 2 * n characters.
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// The debit output record of a purse card proper, field by field (positions from 1; p is 16,
// 18 in currency mode).
void ShowDebitOutput(const uint8_t* out, size_t size) {
    // Only the size tells the two layouts apart. In currency mode the currency code takes
    // positions 16 and 17, which moves the product record number and all that follows from 16 to
    // 18.
    const bool currency = size == PP_DEBIT_OUTPUT_SIZE_CURRENCY;
    const size_t p = currency ? 18 : 16;
    // Turns a position counted from 1 into a pointer: at(6) is out + 5. The rows below can so use
    // the positions just as they are printed.
    auto at = [&](size_t position) { return out + position - 1; };
    auto text = [&](size_t position, size_t n) {
        return std::string(reinterpret_cast<const char*>(at(position)), n);
    };
    std::printf("    debit output record, %zu bytes:\n", size);
    auto row = [](const char* positions, const char* field, const std::string& value) {
        std::printf("      %-8s %-26s %s\n", positions, field, value.c_str());
    };
    // One buffer shared by all rows: span fills it and returns a pointer to it. This works because
    // row prints the text before the next span call overwrites it, so do not keep the pointer or
    // call span twice for one row.
    char where[16];
    // Takes the first position and the length: span(6, 3) gives "6-8", while a field of one byte
    // gives just its position.
    auto span = [&](size_t from, size_t n) {
        if (n == 1) {
            std::snprintf(where, sizeof where, "%zu", from);
        } else {
            std::snprintf(where, sizeof where, "%zu-%zu", from, from + n - 1);
        }
        return where;
    };
    row(span(1, 3), "transaction number", Bcd(at(1), 3));
    row(span(4, 2), "record kind", "'" + text(4, 2) + "'");
    row(span(6, 3), "date (day month year)", Bcd(at(6), 3));
    row(span(9, 3), "time (hour minute second)", Bcd(at(9), 3));
    row(span(12, 4), "amount", Bcd(at(12), 4));
    if (currency) row(span(16, 2), "currency code", Bcd(at(16), 2));
    // From here on positions are relative to p, and each field starts where the one before it
    // ends. A field that changes its length therefore moves all rows after it.
    row(span(p, 1), "product record number", Hex(at(p), 1));
    row(span(p + 1, 6), "six '0'", "'" + text(p + 1, 6) + "'");
    row(span(p + 7, 10), "PAN", Bcd(at(p + 7), 10));
    row(span(p + 17, 2), "card expiry (YYMM)", Bcd(at(p + 17), 2));
    row(span(p + 19, 2), "service code", Bcd(at(p + 19), 2));
    row(span(p + 21, 3), "card date (day month year)", Bcd(at(p + 21), 3));
    row(span(p + 24, 2), "product code", Bcd(at(p + 24), 2));
    row(span(p + 26, 4), "transaction counter", Bcd(at(p + 26), 4));
    row(span(p + 30, 4), "four bytes 00", Hex(at(p + 30), 4));
    row(span(p + 34, 4), "four '0'", "'" + text(p + 34, 4) + "'");
    row(span(p + 38, 4), "purse file debited", text(p + 38, 4));
    row(span(p + 42, 4), "new balance", Bcd(at(p + 42), 4));
    row(span(p + 46, 32), "the card's proof", text(p + 46, 32));
    row(span(p + 78, 4), "answer-bytes status", text(p + 78, 4));
    // The last byte read is at position p + 82, that is 98, or 100 in currency mode; `out` has to
    // hold at least that many bytes.
    row(span(p + 82, 1), "end", at(p + 82)[0] == '\r' ? "carriage return" : Hex(at(p + 82), 1));
}

// A log output record of a purse card proper in currency mode (57 characters), field by field.
void ShowLogRecord(const char* r) {
    // Positions count from 1 here too: f(8, 8) copies characters 8 to 15. The copy has a fixed
    // length and does not look for a terminator, so `r` must point to all 57 characters.
    auto f = [&](size_t from, size_t n) { return std::string(r + from - 1, n); };
    // The strings made by f live until the end of the whole printf call, which keeps the c_str
    // pointers valid. Positions 24 to 26 of the record are not printed.
    std::printf(
        "        counter %s, kind %s, amount %s, balance after %s, digits %s %s, product %s,\n"
        "        transaction %s, 20%s-%s-%s %s:%s, %s\n",
        f(1, 5).c_str(), f(6, 2).c_str(), f(8, 8).c_str(), f(16, 8).c_str(), f(27, 9).c_str(),
        f(36, 2).c_str(), f(38, 1).c_str(), f(39, 5).c_str(), f(44, 2).c_str(), f(46, 2).c_str(),
        f(48, 2).c_str(), f(50, 2).c_str(), f(52, 2).c_str(), f(54, 4).c_str());
}

// PP_iGetCard (any card, or the purse only); prints the card request's fields.
int ReadPurseCard(uint16_t mode, const char* date) {
    char track1[PP_TRACK1_SIZE] = "", track2[PP_TRACK2_SIZE] = "", pan[PP_PAN_SIZE] = "";
    char name[PP_NAME_SIZE] = "";
    // The braces set the fields not assigned below to zero or null. The request holds only
    // pointers to the buffers above, so these must outlive the PP_iGetCard call.
    CardRequest card{};
    card.wSize = PP_CARD_REQUEST_SIZE;
    card.iTimeout = 30;
    card.wMode = mode;
    card.pszDate = date;
    card.pszTrack1 = track1;
    card.pszTrack2 = track2;
    card.pszPan = pan;
    card.pszName = name;
    const int r = PP_iGetCard(&card);
    Result(std::string("PP_iGetCard(CardRequest, 30 s, ") +
               (mode == PP_MODE_PURSE ? "purse only" : "any card") + ", date " + date + ")",
           r);
    if (r != PP_OK) return r;
    char appCode[8];
    // "0x" and four digits make 6 characters and a terminator, which fits the 8 bytes.
    std::snprintf(appCode, sizeof appCode, "0x%04X", card.wAppCode);
    Field("wCardType",
          std::to_string(card.wCardType) + (card.wCardType == PP_CARD_PURSE ? " (purse)" : ""));
    Field("wMode", std::to_string(card.wMode) + (card.wMode == PP_MODE_PURSE ? " (purse)" : ""));
    Field("wAppCode", std::string(appCode) + " (the purse application identifier)");
    Field("pszPan", std::string("\"") + pan + "\"");
    Field("pszName", std::string("\"") + name + "\"");
    Field("pszTrack1", std::string("\"") + track1 + "\"");
    // The balance is asked for right after the card read, while the purse session is still open;
    // PurseDemo shows the same call again after a debit has ended the session.
    uint32_t balance = 0;
    const int b = PP_iMPGetBalance(&balance);
    Result("PP_iMPGetBalance(&balance)", b);
    if (b == PP_OK) Field("balance", std::to_string(balance) + " (" + Money(balance) + ")");
    // This is the result of the card read alone. A balance that cannot be read is printed but does
    // not keep the caller from going on to the debit.
    return r;
}

// Step 13: the purse card read, a debit of 10,00, the card read again and its log.
int PurseDemo(const std::string& simulator, const std::string& scenarios, const std::string& work,
              bool pace) {
    // Both files lie in the work directory, which main has already made the library's INI
    // directory. This function counts on that, and on `scenarios` being an absolute path, since
    // the current directory has changed.
    const std::string screens = work + "/purse-screens.txt";
    const std::string scenario = work + "/purse-scenario.txt";
    {
        std::ifstream ready(scenarios + "/purse_two_applications.txt", std::ios::binary);
        if (!ready) return Fail("cannot read " + scenarios + "/purse_two_applications.txt");
        // The ready scenario is copied and the demo's own customer added behind it, leaving the
        // source file untouched. The block closes the stream, so the whole text is on disk before
        // the simulator starts and reads it.
        std::ofstream s(scenario);
        s << ready.rdbuf() << "# the demo's customer\n"
          << "purse log " << kEarlierLogEntry
          << "\n"
          // The menu lists CREDITO, DEBITO and the purse MOEDEIRO: two steps on, then confirm.
          << "after \"CREDITO      ~F3\" 800 key f3\n"
          << "after \"DEBITO       ~F3\" 800 key f3\n"
          << "after \"MOEDEIRO\" 800 key confirm\n"
          << "after \"VALOR A DEBITAR\" 1000 key confirm\n"
          << "after \"DIGITE A SENHA\" 1000 text 9999\n"
          << "after \"DIGITE A SENHA\" 1000 text 1234\n";
    }
    sim::PinPadProcess pursePad;
    std::vector<std::string> args = {"--scenario", scenario, "--screen-log", screens};
    if (pace) args.push_back("--pace");
    std::string error;
    if (!pursePad.start(simulator, args, &error)) return Fail(error + " (use --sim PATH)");
    // Looked up only after the pad has started, but before the INI files are written, because
    // MERUPAGO.INI names the library.
    const std::string library = FindParameterLibrary();
    const std::string params = scenarios + "/purse_params.txt";
    {
        // Replaces the PPTUKO.INI of the step before: COM1 has to point to this pad's terminal,
        // which is known only once start has succeeded. Both INI files must be complete before
        // PP_iOpen.
        std::ofstream ini(work + "/PPTUKO.INI", std::ios::trunc);
        ini << "[PinPad]\r\nConfig=1CHIP\r\n"
            << "[Ports]\r\nCOM1=" << pursePad.terminal() << "\r\n"
            << "[Debug]\r\nFileName=" << work << "/trace.log\r\n";
        std::ofstream mpb(work + "/MERUPAGO.INI", std::ios::trunc);
        mpb << "[MPB]\r\nDriver32=" << library << "\r\n";
    }
    // The stand-in library reads the parameter file named here at every call.
    setenv("TORNIKEL_MPB_PARAMS", params.c_str(), 1);
    std::cout << "    a third simulated pad at " << pursePad.terminal()
              << " holds a purse card proper (purse_two_applications.txt):\n"
                 "    its purse MOEDEIRO with 250,00 and the card applications CREDITO and "
                 "DEBITO,\n    authenticated with an interindustry security module in slot 1\n"
              << "    MERUPAGO.INI names the parameter library " << library
              << ",\n    which serves the purse parameters of purse_params.txt (purse "
                 "application 5200, PIN mode 02)\n"
                 "    the customer picks MOEDEIRO in the menu (F3, F3, confirm), confirms the "
                 "amount,\n    types a wrong PIN (9999), then the right one (1234)\n";
    // From here on a failing library call is only printed and skips the calls that depend on it.
    // The function still returns 0; 1 is kept for a setup that failed.
    int r = PP_iOpen();
    Result("PP_iOpen()", r);
    if (r == PP_OK) {
        std::cout << "    -- the purse card: menu, purse session, balance\n";
        char date[] = "20250615";
        r = ReadPurseCard(PP_MODE_ANY, date);
        if (r == PP_OK) {
            std::cout << "    -- a debit of 10,00: confirmation key, PIN (one wrong attempt)\n";
            // Large enough for the longer currency layout. ShowDebitOutput is later given the full
            // size of this array and so shows the record in that layout.
            uint8_t output[PP_DEBIT_OUTPUT_SIZE_CURRENCY];
            PurseDebitRequest debit{};
            debit.wSize = sizeof(PurseDebitRequest);
            debit.iTimeout = 30;
            // Amounts are in hundredths: 1000 is the 10,00 announced in the texts.
            debit.dwAmount = 1000;
            debit.wTransNo = 42;
            // Year, month, day, hour, minute and second without separators: 2025-06-15 14:30:05.
            debit.pszDateTime = "20250615143005";
            debit.pOutput = output;
            r = PP_iMPDebit(&debit);
            Result("PP_iMPDebit(10,00, transaction 42, 2025-06-15 14:30:05)", r);
            // Printed even when the debit failed, as the status tells how far the debit and its
            // log entry got.
            Field("wLogStatus",
                  std::to_string(debit.wLogStatus) +
                      (debit.wLogStatus == PP_LOG_DONE ? " (debit and log entry done)" : ""));
            Field("wReceipt", std::to_string(debit.wReceipt));
            if (r == PP_OK) ShowDebitOutput(output, sizeof output);
            uint32_t balance = 0;
            // Called for its result code only, to show what the library answers once the purse
            // session is over; the balance variable is not printed.
            Result("PP_iMPGetBalance(&balance) after the debit (it ended the purse session)",
                   PP_iMPGetBalance(&balance));

            std::cout << "    -- the card read again, the purse only (no menu): the new "
                         "balance and the card's log\n";
            if (ReadPurseCard(PP_MODE_PURSE, date) == PP_OK) {
                char record[PP_LOG_OUTPUT_SIZE_CURRENCY + 1];
                // Each call yields one record, and the first code other than PP_OK ends the
                // listing. The limit of 8 bounds the loop however long the log is.
                for (int call = 1; call <= 8; ++call) {
                    // The buffer is one byte longer than a record. Clearing it before each call
                    // leaves that last byte zero, so the record can be printed as a string, and no
                    // characters of the previous record remain.
                    std::memset(record, 0, sizeof record);
                    const int l = PP_iMPReadLog(record);
                    Result("PP_iMPReadLog(record)", l);
                    if (l != PP_OK) break;
                    std::cout << "      \"" << record << "\"\n";
                    ShowLogRecord(record);
                }
            }
        }
        // Reached whenever the session was opened, also when the card read or the debit failed.
        Result("PP_iClose()", PP_iClose());
    }
    // The pad is stopped only after the session is closed, and before its screen log is read back.
    pursePad.stop();
    // Undoes the setting made above, so that the variable does not outlast the purse part.
    unsetenv("TORNIKEL_MPB_PARAMS");
    std::cout << "    what the display showed:\n";
    std::ifstream log(screens);
    std::string line;
    while (std::getline(log, line)) std::cout << "  " << line << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string simulator, key = "5", text = "1234", pin = "4321", id = "0206061CHIPV2";
    std::string config = "1CHIP";
    std::string speeds = "any";
    std::string scenarios = TK_SCENARIO_DIR;
    bool pace = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves `i` past it. When the option is
        // the last argument it returns false and changes nothing.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if ((a == "--sim" && value(&simulator)) || (a == "--key" && value(&key)) ||
                   (a == "--text" && value(&text)) || (a == "--pin" && value(&pin)) ||
                   (a == "--id" && value(&id)) || (a == "--config" && value(&config)) ||
                   (a == "--speeds" && value(&speeds)) ||
                   (a == "--scenarios" && value(&scenarios))) {
        } else if (a == "--pace") {
            pace = true;
        } else if (a == "--keep") {
            keep = true;
        } else {
            // An option that lacks its value ends here too: value() returned false, so its
            // comparison failed and no other branch matched.
            return Fail("bad option " + a + " (see --help)");
        }
    }
    // An option given by the user wins. The search must be done before the chdir in step 2, as
    // must the conversions to absolute paths below.
    if (simulator.empty()) simulator = FindSimulator();
    // The demo changes its directory; a path given relative to the caller's stays usable.
    if (simulator.find('/') != std::string::npos) {
        simulator = std::filesystem::absolute(simulator).string();
    }
    // Steps 12 and 13 open files below this directory long after the chdir, when a relative path
    // would lead elsewhere.
    scenarios = std::filesystem::absolute(scenarios).string();

    std::string work = (std::filesystem::temp_directory_path() / "tornikel-demo-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside the string itself, so `work` holds the real name only
    // after this call; all file paths are built after it.
    if (mkdtemp(work.data()) == nullptr) return Fail("cannot make a work directory");
    const std::string screenLog = work + "/screens.txt";

    std::cout << "TORNIKEL demo: a host program drives a simulated PIN pad through "
                 "libtornikel.so\n";

    Step(1, "Start the PIN-pad simulator");
    {
        std::ofstream s(work + "/scenario.txt");
        // The quoted texts are waited for on the display, so they must match what is shown there.
        // "INSIRA O CHIP" is sent by step 9 and "SENHA" is part of the message of step 8; changing
        // a text on one side only leaves the customer waiting and the call running into its
        // timeout.
        s << "# the customer of this demo\n"
          << "id " << id << "\n"
          << "speeds " << speeds << "\n"
          << "at 1500 key " << key << "\n"
          << "at 2500 text " << text << "\n"
          << "master-key 3 " << kMasterKey << "\n"
          << "# swipes, the PIN and the chip card come when the display asks for them\n"
          << "after \"passe o cartao\" 1000 swipe " << kChipTrack2 << "|" << kChipTrack1
          << "|00|00|\n"
          << "after \"Cartao com chip\" 1500 swipe " << kTrack2 << "|" << kTrack1 << "|00|00|\n"
          << "after \"SENHA\" 1000 text " << pin << "\n"
          << "card 0 on " << kSelectPse << " " << kPseFci << "\n"
          << "card 0 on " << kReadRecord << " " << kPseRecord << "\n"
          << "card 0 out\n"
          << "after \"INSIRA O CHIP\" 1000 insert 0\n";
    }
    std::vector<std::string> args = {"--scenario", work + "/scenario.txt", "--screen-log",
                                     screenLog};
    if (pace) args.push_back("--pace");
    sim::PinPadProcess pad;
    std::string error;
    if (!pad.start(simulator, args, &error)) return Fail(error + " (use --sim PATH)");
    std::cout
        << "    " << simulator << " serves a pseudo-terminal at " << pad.terminal() << "\n"
        << "    its customer presses key " << key << " after 1.5 s and types " << text
        << " after 2.5 s;\n    then, each when the display asks: swipes two cards, types the PIN "
        << pin << ", inserts a chip card\n";

    Step(2, "Write the configuration");
    {
        // The terminal's name is known only now that the pad runs, which is why the configuration
        // is written after the simulator has started. The braces close the file before the library
        // can read it.
        std::ofstream ini(work + "/PPTUKO.INI");
        ini << "[PinPad]\r\nConfig=" << config << "\r\n"
            << "[Ports]\r\nCOM1=" << pad.terminal() << "\r\n"
            << "[Debug]\r\nFileName=" << work << "/trace.log\r\n";
    }
    std::cout << "    " << work << "/PPTUKO.INI: PIN pad \"" << config
              << "\" on COM1 = " << pad.terminal() << "\n";
    // The library reads .\PPTUKO.INI from the current directory.
    setenv("TORNIKEL_INI_DIR", work.c_str(), 1);
    // From here on relative paths refer to the work directory. The current directory is not
    // changed back before main ends.
    if (chdir(work.c_str()) != 0) return Fail("cannot enter " + work);

    Step(3, "Open the session");
    int r = PP_iOpen();
    Result("PP_iOpen()", r);
    // Without a session none of the next steps can work, so this is the one library call in this
    // part whose failure ends the demo. Later results are only printed.
    if (r != PP_OK) {
        pad.stop();
        return Fail("the PIN pad did not answer");
    }
    std::cout << "    PP_pszIdentification() -> \"" << PP_pszIdentification() << "\"\n";

    Step(4, "Show a text on the PIN pad");
    // The carriage return separates the two display lines.
    const std::string greeting = "  TORNIKEL DEMO\rTecle um numero";
    r = PP_iDisplay(greeting.c_str());
    Result("PP_iDisplay(" + Shown(greeting) + ")", r);

    Step(5, "Wait for a key");
    // The result is either the key or an error code; KeyName tells them apart. The scripted
    // customer presses the key 1.5 s after the simulator's start, well inside the 30 s.
    r = PP_iWaitKey(30, nullptr);
    std::cout << "    PP_iWaitKey(30 s) -> " << r << " " << KeyName(r) << "\n";

    Step(6, "Read a typed text");
    // Sized for the longest text the library allows, although at most 8 characters are asked for
    // here. It starts empty, so a failed call prints "".
    char typed[PP_STRING_MAX + 1] = "";
    r = PP_iGetString("VALOR:", 8, 30, 0, nullptr, typed);
    Result("PP_iGetString(\"VALOR:\", up to 8, 30 s)", r);
    std::cout << "    text typed: \"" << typed << "\"\n";

    Step(7, "Read a card: PP_iGetCard with a swiped card");
    // These buffers serve more than one step: step 8 takes the account from `pan`, and step 12
    // clears and uses them again for the chip card.
    char track1[PP_TRACK1_SIZE] = "", track2[PP_TRACK2_SIZE] = "", pan[PP_PAN_SIZE] = "";
    char name[PP_NAME_SIZE] = "", track1Data[PP_TRACK1_DATA_SIZE] = "";
    CardRequest card{};
    card.wSize = PP_CARD_REQUEST_SIZE;
    card.iTimeout = 30;
    card.wMode = PP_MODE_ANY;
    card.pszTrack1 = track1;
    card.pszTrack2 = track2;
    card.pszPan = pan;
    card.pszName = name;
    card.pszTrack1Data = track1Data;
    std::cout
        << "    the customer first swipes a card with service code 201 (it has a chip): "
           "refused\n    (the display history in [11] shows it), then one with service code 101\n";
    // The refused first swipe does not end the call. The library shows its message, which makes
    // the scripted customer swipe the second card, all within this one call.
    r = PP_iGetCard(&card);
    Result("PP_iGetCard(CardRequest, 30 s)", r);
    if (r == PP_OK) {
        Field("wCardType", std::to_string(card.wCardType) +
                               (card.wCardType == PP_CARD_MAGNETIC ? " (magnetic stripe)" : ""));
        Field("pszPan", std::string("\"") + pan + "\"");
        Field("pszName", std::string("\"") + name + "\"");
        Field("pszTrack1", std::string("\"") + track1 + "\"");
        Field("pszTrack2", std::string("\"") + track2 + "\"");
    }

    Step(8, "Online PIN: PP_iGetPIN");
    // The block comes back as hexadecimal text; the extra byte is for the terminator.
    char block[PP_PIN_BLOCK_LEN + 1] = "";
    PinRequest pinRequest{};
    pinRequest.wSize = PP_PIN_REQUEST_SIZE;
    pinRequest.iTimeout = 30;
    pinRequest.pszMessage = "VALOR 10,00\rSENHA:";
    // Uses the account just read, or the second card's PAN when step 7 failed, so that the PIN
    // step can run on its own. Format 0 mixes account digits into the block, so the check below
    // must be given this same account.
    pinRequest.pszAccount = pan[0] != '\0' ? pan : "4761739001010010";
    pinRequest.wMasterKey = 3;
    pinRequest.pszWorkingKey = kWorkingKey;
    pinRequest.pszPinBlock = block;
    r = PP_iGetPIN(&pinRequest);
    Result(std::string("PP_iGetPIN(account ") + pinRequest.pszAccount +
               ", master key 3, working key " + kWorkingKey + ")",
           r);
    if (r == PP_OK) {
        Field("PIN block", std::string("\"") + block + "\"");
        // Recomputes what the customer typed: the working key is deciphered with the master key,
        // then the block with the working key. With the default options the PIN shown should be
        // 4321; an empty result is printed as "no PIN".
        const std::string typedPin =
            sim::OnlinePinFromBlock(sim::HexBytes(block), pinRequest.pszAccount,
                                    sim::HexBytes(kWorkingKey), sim::HexBytes(kMasterKey));
        std::cout << "    deciphered with the demo's copy of the keys (ISO 9564-1 format 0): "
                  << (typedPin.empty() ? "no PIN" : "PIN " + typedPin) << "\n";
    }

    Step(9, "Chip card commands: PP_iSCPower, PP_iSCTransmit in binary card-data mode");
    // This text is the signal for the scripted customer to insert the chip card, so it has to be
    // on the display before the polling starts.
    r = PP_iDisplay("INSIRA O CHIP");
    uint8_t present = 0;
    int16_t length = 0;
    // Asks up to 300 times with 100 ms between, which is about 30 s plus the time of the calls. A
    // failed call ends the loop at once, and only the value 2 is accepted as a card ready for use.
    for (int i = 0; r == PP_OK && i < 300 && present != 2; ++i) {
        r = PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_CARD_PRESENT, &length, &present);
        if (present != 2) usleep(100 * 1000);
    }
    if (present != 2) {
        // A failed call is reported by its own code. If all calls worked and still no card came,
        // `r` is PP_OK, and the timeout code is printed in its place.
        Result("waiting for a card in slot 0", r != PP_OK ? r : PP_ERR_TIMEOUT);
    } else {
        std::cout << "    a card is in slot 0\n";
        r = PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON);
        Result("PP_iSCPower(0, on)", r);
        uint8_t atr[PP_CAP_ANSWER_MAX];
        uint8_t protocol = 0;
        if (r == PP_OK &&
            PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, atr) == PP_OK) {
            // `length` is overwritten by the protocol query that follows, so the length of the
            // answer to reset is kept first.
            const int16_t atrLength = length;
            PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, &length, &protocol);
            std::cout << "    answer to reset " << Hex(atr, static_cast<size_t>(atrLength))
                      << " (T=" << int(protocol) << ")\n";
            // The order matters: READ RECORD reads from what the SELECT before it has chosen.
            CardExchange("SELECT the payment system environment \"1PAY.SYS.DDF01\"", kSelectPse);
            CardExchange("READ RECORD 1 of its directory (SFI 1)", kReadRecord);
            Result("PP_iSCPower(0, off)", PP_iSCPower(PP_SLOT_CARD, PP_POWER_OFF));
        }
    }

    Step(10, "Close the session");
    // Closed while the simulator still runs, so that the library has a pad to talk to; the pad is
    // stopped after it and its screen log read last.
    Result("PP_iClose()", PP_iClose());

    pad.stop();
    Step(11, "What the PIN pad's display showed (ms since the simulator started)");
    {
        std::ifstream log(screenLog);
        std::string line;
        while (std::getline(log, line)) std::cout << "  " << line << "\n";
    }

    Step(12, "An EMV transaction: PP_iGetCard with a chip card");
    const std::string emvScreens = work + "/emv-screens.txt";
    // A new process with its own terminal, as the card and the customer are fixed by the scenario
    // given at the start. This scenario is used unchanged, so --key, --text and --pin have no
    // effect here.
    sim::PinPadProcess emvPad;
    std::vector<std::string> emvArgs = {"--scenario", scenarios + "/emv-two-apps-menu.txt",
                                        "--screen-log", emvScreens};
    if (pace) emvArgs.push_back("--pace");
    if (!emvPad.start(simulator, emvArgs, &error)) return Fail(error + " (use --sim PATH)");
    {
        std::ifstream terminalIni(scenarios + "/PPTUKO-test.ini", std::ios::binary);
        std::ofstream ini(work + "/PPTUKO.INI", std::ios::trunc);
        // The ready file supplies the terminal's applications and keys, and the port and trace
        // sections are added behind it. The leading line break keeps [Ports] on a line of its own
        // even if the copied file does not end with one.
        ini << terminalIni.rdbuf() << "\r\n[Ports]\r\nCOM1=" << emvPad.terminal() << "\r\n"
            << "[Debug]\r\nFileName=" << work << "/trace.log\r\n";
    }
    std::cout << "    a second simulated pad at " << emvPad.terminal()
              << " holds a virtual EMV card with two applications\n"
                 "    (emv-two-apps-menu.txt); the terminal's applications and CA keys come "
                 "from PPTUKO-test.ini\n"
                 "    the customer inserts the card, moves to the second application (F3), "
                 "confirms it and types the PIN 1234 on the pad\n";
    r = PP_iOpen();
    Result("PP_iOpen()", r);
    if (r == PP_OK) {
        char emvDate[] = "20250615";
        // Empties what step 7 left behind. Otherwise a failed call, or a field the library does
        // not fill, would show the swiped card's data as if it came from the chip.
        track1[0] = track2[0] = pan[0] = name[0] = track1Data[0] = '\0';
        CardRequest chip{};
        chip.wSize = PP_CARD_REQUEST_SIZE;
        chip.iTimeout = 30;
        chip.wMode = PP_MODE_ANY;
        chip.pszDate = emvDate;
        chip.pszTrack1 = track1;
        chip.pszTrack2 = track2;
        chip.pszPan = pan;
        chip.pszName = name;
        chip.pszTrack1Data = track1Data;
        r = PP_iGetCard(&chip);
        Result("PP_iGetCard(CardRequest, 30 s, date 20250615)", r);
        // The fields below are printed whatever the result was. After a failure the zeroed request
        // and the cleared buffers give plain zeros and empty strings.
        char appCode[8];
        std::snprintf(appCode, sizeof appCode, "0x%04X", chip.wAppCode);
        char cvm[8];
        std::snprintf(cvm, sizeof cvm, "0x%04X", chip.wCvmFlags);
        Field("wCardType", std::to_string(chip.wCardType) +
                               (chip.wCardType == PP_CARD_EMV ? " (EMV credit or debit)" : ""));
        // Only credit and debit are named; any other mode is shown as its bare number.
        Field("wMode", std::to_string(chip.wMode) + (chip.wMode == PP_MODE_CREDIT  ? " (credit)"
                                                     : chip.wMode == PP_MODE_DEBIT ? " (debit)"
                                                                                   : ""));
        Field("wAppCode", appCode);
        // The value is a set of flags, so one bit is tested and other bits may be set beside it.
        Field("wCvmFlags", std::string(cvm) + ((chip.wCvmFlags & PP_CVM_OFFLINE_PIN) != 0
                                                   ? " (offline PIN verified by the card)"
                                                   : ""));
        Field("pszPan", std::string("\"") + pan + "\"");
        Field("pszName", std::string("\"") + name + "\"");
        Field("pszTrack2", std::string("\"") + track2 + "\"");
        Field("pszTrack1Data", std::string("\"") + track1Data + "\"");
        Result("PP_iClose()", PP_iClose());
    }
    emvPad.stop();
    std::cout << "    what the display showed:\n";
    {
        std::ifstream log(emvScreens);
        std::string line;
        while (std::getline(log, line)) std::cout << "  " << line << "\n";
    }

    Step(13, "A purse card: PP_iGetCard, PP_iMPDebit, PP_iMPReadLog");
    // Runs last because it overwrites PPTUKO.INI again. It needs the absolute paths and the
    // library's INI directory set up by the earlier steps.
    if (PurseDemo(simulator, scenarios, work, pace) != 0) return 1;

    if (keep) {
        std::cout << "\nWork directory kept: " << work << "\n";
        for (const auto& entry : std::filesystem::directory_iterator(work)) {
            std::cout << "    " << entry.path().filename().string() << "\n";
        }
    } else {
        std::error_code ec;
        // The error_code form does not throw, so a file that cannot be deleted does not turn a
        // finished demo into a crash. The process is still inside this directory, which Linux
        // allows to be removed.
        std::filesystem::remove_all(work, ec);
    }
    return 0;
}
