// Small parsers for the scenario statements of the card kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The words of a statement line.
std::vector<std::string> StatementWords(const std::string& line);
// The words from `from` on, joined by single spaces (a name or label of several words).
std::string JoinedWords(const std::vector<std::string>& words, size_t from);
// A number written with exactly `digits` hexadecimal digits.
bool HexNumber(const std::string& text, size_t digits, unsigned* out);
// Bytes written as an even number of hexadecimal digits (at least one byte).
bool HexData(const std::string& text, std::vector<uint8_t>* out);
// A decimal number up to `maximum`.
bool DecimalNumber(const std::string& text, unsigned long maximum, unsigned long* out);
// `count` decimal digits.
bool Digits(const std::string& text, size_t count);

}  // namespace sim
