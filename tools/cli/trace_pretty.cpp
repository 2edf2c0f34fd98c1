/*
 * Rewrites a trace log line by line: the start of a line picks the branch in TracePretty, empty
 * lines are dropped, and a line that fits no branch is passed on indented. The bytes of Cmd and
 * Rsp lines go through Bytes into numbers, which CommandName and StatusMeaning look up in fixed
 * tables and Hex prints back. Besides the count, the one thing remembered between lines is the
 * slot: an EXCHANGE line sets it and the Cmd and Rsp lines after it print it, so the order of the
 * log matters.
 */
#include "cli/trace_pretty.h"

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tornikel.h"

namespace tk_cli {
namespace {

std::vector<unsigned> Bytes(const std::string& hex) {
    std::vector<unsigned> out;
    std::istringstream in(hex);
    std::string two;
    while (in >> two) out.push_back(static_cast<unsigned>(std::strtoul(two.c_str(), nullptr, 16)));
    return out;
}

// `to` is exclusive and may lie past the end, since the loop also stops at the last byte.
// TracePretty relies on this for a command cut short: with an Lc of 14 but only 10 bytes in the
// line, Hex(c, 5, 19) prints bytes 5 to 9.
std::string Hex(const std::vector<unsigned>& bytes, size_t from, size_t to) {
    std::string out;
    char b[4];
    for (size_t i = from; i < to && i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i == from ? "%02X" : " %02X", bytes[i]);
        out += b;
    }
    return out;
}

// The name of a command by its instruction byte (ISO/IEC 7816-4, EMV 4.4 Book 3, and the
// purse and security module commands that share the codes).
const char* CommandName(unsigned cla, unsigned ins) {
    static const struct {
        unsigned ins;
        const char* name;
    } kNames[] = {
        {0xA4, "SELECT"},
        {0xB2, "READ RECORD"},
        {0xB0, "READ BINARY"},
        {0xA8, "GET PROCESSING OPTIONS"},
        {0xAE, "GENERATE AC"},
        {0xCA, "GET DATA"},
        {0x20, "VERIFY"},
        {0xC0, "GET RESPONSE"},
        {0x84, "GET CHALLENGE"},
        {0x88, "INTERNAL AUTHENTICATE"},
        {0x82, "EXTERNAL AUTHENTICATE"},
        {0xD6, "UPDATE BINARY"},
        {0xDC, "UPDATE RECORD"},
        {0xE2, "APPEND RECORD"},
        {0xE6, "SELECT KEY"},
        {0x86, "SEND DATE"},
        {0x2A, "PERFORM SECURITY OPERATION"},
    };
    if (cla == 0x80 && ins == 0xCA) return "GET DATA";
    for (const auto& n : kNames) {
        if (n.ins == ins) return n.name;
    }
    return "command";
}

std::string StatusMeaning(unsigned sw1, unsigned sw2) {
    // The two bytes are joined so that the table can hold whole status words: 0x69 and 0x85 give
    // 0x6985.
    const unsigned sw = sw1 << 8 | sw2;
    if (sw == 0x9000) return "done";
    if (sw1 == 0x61) return "more data: " + std::to_string(sw2) + " bytes";
    if (sw1 == 0x6C) return "wrong length, " + std::to_string(sw2) + " expected";
    // The low four bits are the counter: 63 C2 gives "2 tries left". 63 00 fails the mask test and
    // goes on to the table, where it is "verification failed".
    if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) return std::to_string(sw2 & 0x0F) + " tries left";
    static const struct {
        unsigned sw;
        const char* text;
    } kTexts[] = {
        {0x6283, "selected file invalidated"},
        {0x6300, "verification failed"},
        {0x6700, "wrong length"},
        {0x6982, "security status not satisfied"},
        {0x6983, "authentication method blocked"},
        {0x6984, "referenced data invalidated"},
        {0x6985, "conditions of use not satisfied"},
        {0x6A81, "function not supported"},
        {0x6A82, "file or application not found"},
        {0x6A83, "record not found"},
        {0x6A86, "wrong P1 P2"},
        {0x6A88, "referenced data not found"},
        {0x6D00, "instruction not supported"},
        {0x6E00, "class not supported"},
    };
    for (const auto& t : kTexts) {
        if (t.sw == sw) return t.text;
    }
    return "status";
}

bool Starts(const std::string& line, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the line is
    // not scanned.
    return line.rfind(prefix, 0) == 0;
}

}  // namespace

int TracePretty(std::istream& in, std::ostream& out) {
    std::string line, slot = "?";
    int exchanges = 0;
    while (std::getline(in, line)) {
        // getline removes only the LF. A CR left by a CR LF log would end up in the output and
        // defeat the test for a closing ')' below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (Starts(line, ">>>>>>>>>>>>>>>>>> ")) {
            out << "\n== " << line.substr(19) << "\n";
        } else if (Starts(line, "<<<<<<<<<<<<<<<<<< ")) {
            // "<<<... PP_iGetCard (-48)": the result by name too.
            out << "== end of " << line.substr(19);
            // The last " (" is taken, so brackets earlier in the line do no harm. atoi stops at
            // the ')': "(-48)" gives -48.
            const size_t open = line.rfind(" (");
            if (open != std::string::npos && line.back() == ')') {
                const int code = std::atoi(line.c_str() + open + 2);
                out << " " << TK_CodeName(code);
            }
            out << "\n";
        } else if (Starts(line, "EXCHANGE")) {
            // The slot is kept as text, just as it stands between the brackets; without an opening
            // bracket it goes back to "?".
            const size_t open = line.find('(');
            slot =
                open == std::string::npos ? "?" : line.substr(open + 1, line.find(')') - open - 1);
        } else if (Starts(line, "Cmd >>")) {
            const std::vector<unsigned> c = Bytes(line.substr(6));
            ++exchanges;
            out << "  slot " << slot << " > ";
            // Four bytes are a bare header and a fifth alone is Le. With more, the fifth is Lc:
            // for Lc 0E the data are bytes 5 to 18, and whatever starts at byte 19 is printed as
            // Le.
            if (c.size() >= 4) {
                out << CommandName(c[0], c[1]) << "  " << Hex(c, 0, 4);
                if (c.size() > 5) {
                    out << "  Lc " << Hex(c, 4, 5) << "  " << Hex(c, 5, 5 + c[4]);
                    if (c.size() > 5 + c[4]) out << "  Le " << Hex(c, 5 + c[4], c.size());
                } else if (c.size() == 5) {
                    out << "  Le " << Hex(c, 4, 5);
                }
            } else {
                out << Hex(c, 0, c.size());
            }
            out << "\n";
        } else if (Starts(line, "Rsp >>")) {
            const std::vector<unsigned> r = Bytes(line.substr(6));
            out << "  slot " << slot << " < ";
            // The status word is the last two bytes, so an answer of 6 bytes has 4 bytes of data
            // before it. Anything shorter than 2 bytes is printed raw.
            if (r.size() >= 2) {
                const unsigned sw1 = r[r.size() - 2], sw2 = r[r.size() - 1];
                out << Hex(r, r.size() - 2, r.size()) << " (" << StatusMeaning(sw1, sw2) << ")";
                if (r.size() > 2)
                    out << "  " << r.size() - 2 << " bytes  " << Hex(r, 0, r.size() - 2);
            } else {
                out << Hex(r, 0, r.size());
            }
            out << "\n";
        } else if (Starts(line, "-- ")) {
            out << "  step: " << line.substr(3) << "\n";
        } else if (Starts(line, "*** ")) {
            out << "  FAILED CHECK: " << line.substr(4) << "\n";
        } else {
            out << "  " << line << "\n";
        }
    }
    return exchanges;
}

}  // namespace tk_cli
