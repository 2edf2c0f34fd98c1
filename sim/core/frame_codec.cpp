/*
 * Builds the pad's frames with their check byte, converts between text and bytes, and renders raw
 * bytes for the log. The text overload of FrameBuild goes through ToBytes to the byte version, so
 * both give the same frame. Message bytes are not escaped: one that equals an end byte goes into
 * the frame unchanged.
 */
#include "core/frame_codec.h"

#include <cstdio>

namespace sim {

uint8_t FrameLrc(const uint8_t* bytes, size_t from, size_t to) {
    uint8_t lrc = 0;
    for (size_t i = from; i < to; ++i) lrc ^= bytes[i];
    return lrc;
}

Bytes FrameBuild(uint8_t startByte, const Bytes& message) {
    Bytes frame;
    frame.reserve(message.size() + 3);
    frame.push_back(startByte);
    frame.insert(frame.end(), message.begin(), message.end());
    frame.push_back(startByte == kSi ? kSo : kEtx);
    // Index 1 leaves out the start byte, and the end byte is already appended so that it counts:
    // "72" after STX gives 37 ^ 32 ^ 03 = 06.
    frame.push_back(FrameLrc(frame.data(), 1, frame.size()));
    return frame;
}

Bytes FrameBuild(uint8_t startByte, const std::string& message) {
    return FrameBuild(startByte, ToBytes(message));
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string ToText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string FrameDescribe(const Bytes& bytes) {
    static const struct {
        uint8_t b;
        const char* name;
    } kNames[] = {{kStx, "STX"}, {kEtx, "ETX"}, {kEot, "EOT"}, {kAck, "ACK"}, {kSo, "SO"},
                  {kSi, "SI"},   {kNak, "NAK"}, {kSub, "SUB"}, {kFs, "FS"}};
    std::string out;
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            continue;
        }
        const char* name = nullptr;
        for (const auto& n : kNames) {
            if (n.b == b) name = n.name;
        }
        // name may point into buf, so buf has to live until the append below.
        char buf[8];
        if (name == nullptr) {
            std::snprintf(buf, sizeof buf, "%02X", b);
            name = buf;
        }
        out += '<';
        out += name;
        out += '>';
    }
    return out;
}

}  // namespace sim
