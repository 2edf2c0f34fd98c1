/*
 * Splits statement lines at white space and turns single words into bytes or numbers. The
 * converters return false on malformed text and write through the out pointer only on success, so
 * a caller's default survives a failed parse. HexNumber builds on HexData, which leaves the
 * decoding to HexBytes.
 */
#include "cards/statement_words.h"

#include <cstdlib>
#include <sstream>

#include "core/virtual_card.h"

namespace sim {

std::vector<std::string> StatementWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string JoinedWords(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

bool HexData(const std::string& text, std::vector<uint8_t>* out) {
    const std::vector<uint8_t> bytes = HexBytes(text);
    // Two characters per byte must account for the whole text, so an odd length such as 3 cannot
    // pass, whatever HexBytes returned.
    if (bytes.empty() || bytes.size() * 2 != text.size()) return false;
    *out = bytes;
    return true;
}

bool HexNumber(const std::string& text, size_t digits, unsigned* out) {
    std::vector<uint8_t> bytes;
    if (text.size() != digits || !HexData(text, &bytes)) return false;
    unsigned v = 0;
    for (uint8_t b : bytes) v = v << 8 | b;
    *out = v;
    return true;
}

bool DecimalNumber(const std::string& text, unsigned long maximum, unsigned long* out) {
    // The length limit counts leading zeros too. The digit check below keeps out the signs and
    // spaces that strtoul would accept.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v > maximum) return false;
    *out = v;
    return true;
}

bool Digits(const std::string& text, size_t count) {
    if (text.size() != count) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace sim
