// A minimal host for device-core tests: writes frames to a simulated PIN pad and reads what
// the pad sends, on a clock the test moves by hand.
#pragma once

#include <cstdint>
#include <string>

#include "core/frame_codec.h"
#include "core/pinpad_device.h"

namespace simtest {

struct PadHost {
    sim::PinPadDevice pad;
    uint64_t now = 0;

    explicit PadHost(sim::PadConfig config = {}, uint32_t speed = 19200) : pad(std::move(config)) {
        pad.lineOpened(now, speed, 8);
    }

    void at(uint64_t ms) { now = ms; }
    void sendRaw(const sim::Bytes& bytes) { pad.hostBytes(now, bytes.data(), bytes.size()); }
    void send(const std::string& message, uint8_t start = sim::kStx) {
        sendRaw(sim::FrameBuild(start, message));
    }
    void control(uint8_t byte) { sendRaw({byte}); }
    // Everything the pad has sent by `now`.
    sim::Bytes take() {
        sim::Bytes out;
        uint8_t b;
        while (pad.readByte(now, &b)) out.push_back(b);
        return out;
    }
    // Moves the clock to `ms` and takes what the pad sent by then.
    sim::Bytes takeAt(uint64_t ms) {
        at(ms);
        return take();
    }
};

inline sim::Bytes Ack() {
    return {sim::kAck};
}
inline sim::Bytes Nak() {
    return {sim::kNak};
}
inline sim::Bytes Eot() {
    return {sim::kEot};
}
inline sim::Bytes Frame(const std::string& message) {
    return sim::FrameBuild(sim::kStx, message);
}
inline sim::Bytes Cat(sim::Bytes a, const sim::Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace simtest
