// Frame bytes of the PIN pad's serial protocol as the pad builds and checks them.
//
// Frame: start byte (STX or SI), message bytes, end byte (ETX after STX, SO after SI), LRC.
// The LRC is the exclusive-or of every byte after the start byte up to the end byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum : uint8_t {
    kStx = 0x02,
    kEtx = 0x03,
    kEot = 0x04,
    kAck = 0x06,
    kSo = 0x0E,
    kSi = 0x0F,
    kNak = 0x15,
    kSub = 0x1A,
    kFs = 0x1C,
};

using Bytes = std::vector<uint8_t>;

// Exclusive-or of bytes[from..to) (0 for an empty range).
uint8_t FrameLrc(const uint8_t* bytes, size_t from, size_t to);

// The whole frame for a message: start byte, message, the matching end byte, LRC.
Bytes FrameBuild(uint8_t startByte, const Bytes& message);
Bytes FrameBuild(uint8_t startByte, const std::string& message);

// Bytes of a text, and the text of bytes (control bytes kept as they are).
Bytes ToBytes(const std::string& text);
std::string ToText(const Bytes& bytes);

// Readable rendering for logs: printable characters as they are, control bytes by name
// ("<STX>", "<FS>") and other bytes as "<xx>".
std::string FrameDescribe(const Bytes& bytes);

}  // namespace sim
