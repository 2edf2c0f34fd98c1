/*
 * Plays the device at the far end of a serial line, in virtual time. Installing the object routes
 * the platform's serial calls to it through a table of static functions; what the host writes is
 * recorded and may queue reply bytes, each with the time it arrives. Reads take bytes from that
 * queue and move the virtual clock forward instead of waiting, so time-outs cost no real time.
 */
#include "support/scripted_serial.h"

#include <cstdio>

#include "core/virtual_clock.h"

namespace tk_test {

namespace {

ScriptedSerial* g_current = nullptr;

// XOR of what follows the start byte, end byte included. For the frame 02 41 03 it is 41 ^ 03 =
// 42.
uint8_t LrcOf(const std::vector<uint8_t>& frame) {
    uint8_t lrc = 0;
    for (size_t i = 1; i < frame.size(); ++i) lrc ^= frame[i];
    return lrc;
}

}  // namespace

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Frame(const std::string& message, uint8_t start) {
    // Room for the start byte, the message and the end byte; the LRC is appended once these are in
    // place, as it is computed over them.
    std::vector<uint8_t> frame(message.size() + 2);
    frame[0] = start;
    for (size_t i = 0; i < message.size(); ++i) frame[i + 1] = static_cast<uint8_t>(message[i]);
    // The end byte follows from the start byte: 0F is closed by 0E, any other start by 03.
    frame[message.size() + 1] = start == 0x0F ? 0x0E : 0x03;
    frame.push_back(LrcOf(frame));
    return frame;
}

std::vector<uint8_t> BadFrame(const std::string& message, uint8_t start) {
    std::vector<uint8_t> frame = Frame(message, start);
    // XOR with a nonzero value changes the byte whatever it was, so the LRC is certain to be wrong
    // while the rest of the frame stays intact.
    frame.back() ^= 0x5A;
    return frame;
}

std::string Show(const std::vector<uint8_t>& bytes) {
    // Indexed by the byte value, so the 32 names must stay in code order from 00 to 1F.
    static const char* const kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                         "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string out;
    for (uint8_t b : bytes) {
        if (b < 0x20) {
            out += "<" + std::string(kNames[b]) + ">";
        } else if (b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            // Bytes from 7F up are shown by value, for example "<7F>" or "<E9>".
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", b);
            out += hex;
        }
    }
    return out;
}

// Bridges the platform's function table, which carries no object, to the current ScriptedSerial.
// The table must not be called when none is installed, as g_current is then null.
struct ScriptedSerialOps {
    static int16_t Open(int16_t port, const PlatLineSettings* s, PlatHandle* h) {
        return g_current->Open(port, s, h);
    }
    static int16_t Close(PlatHandle h) { return g_current->Close(h); }
    static int16_t Write(PlatHandle h, const uint8_t* bytes, int16_t length) {
        return g_current->Write(h, bytes, length);
    }
    static int16_t ReadByte(PlatHandle h, uint32_t timeoutMs, uint8_t* out) {
        return g_current->ReadByte(h, timeoutMs, out);
    }
    static int16_t Purge(PlatHandle h) { return g_current->Purge(h); }
};

namespace {
const PlatSerialOps kOps = {ScriptedSerialOps::Open, ScriptedSerialOps::Close,
                            ScriptedSerialOps::Write, ScriptedSerialOps::ReadByte,
                            ScriptedSerialOps::Purge};
}

ScriptedSerial::ScriptedSerial() {
    g_current = this;
    sim::VirtualClockInstall();
    PlatSetSerial(&kOps);
}

ScriptedSerial::~ScriptedSerial() {
    PlatSetSerial(nullptr);
    sim::VirtualClockUninstall();
    g_current = nullptr;
}

ScriptedSerial* ScriptedSerial::Current() {
    return g_current;
}

void ScriptedSerial::Queue(const std::vector<uint8_t>& bytes, uint32_t delayMs) {
    // All bytes of one call share an arrival time counted from now. Delivery keeps queue order: a
    // byte queued with delay 0 behind one due in 500 ms is read after it.
    uint64_t at = sim::VirtualElapsedMs() + delayMs;
    for (uint8_t b : bytes) input_.push_back({b, at});
}

std::vector<std::string> ScriptedSerial::Messages() const {
    std::vector<std::string> messages;
    for (const WireWrite& w : writes_) {
        // Frames are picked by length and start byte alone, so one with a wrong LRC is listed too.
        // The start byte and the last two bytes are cut off; single control bytes are skipped.
        if (w.bytes.size() >= 3 && (w.bytes[0] == 0x02 || w.bytes[0] == 0x0F)) {
            messages.emplace_back(w.bytes.begin() + 1, w.bytes.end() - 2);
        }
    }
    return messages;
}

std::vector<uint8_t> ScriptedSerial::AllBytes() const {
    std::vector<uint8_t> all;
    for (const WireWrite& w : writes_) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}

// Logs the attempt before openResult is applied, so failed opens are listed as well. The handle is
// the number of attempts so far: after one failure the first successful open gets 2.
int16_t ScriptedSerial::Open(int16_t port, const PlatLineSettings* s, PlatHandle* h) {
    opens_.push_back({port, s->dwSpeed, s->bDataBits, s->bParity, s->bStopBits,
                      s->pszMode != nullptr ? s->pszMode : ""});
    if (openResult != 0) return openResult;
    open_ = true;
    speed_ = s->dwSpeed;
    *h = static_cast<PlatHandle>(opens_.size());
    return 0;
}

int16_t ScriptedSerial::Close(PlatHandle) {
    ++closes_;
    open_ = false;
    return closeResult;
}

int16_t ScriptedSerial::Write(PlatHandle, const uint8_t* bytes, int16_t length) {
    // A scripted write failure leaves no trace in writes_ and calls no handler.
    if (writeResult != 0) return writeResult;
    std::vector<uint8_t> data(bytes, bytes + length);
    writes_.push_back({data, sim::VirtualElapsedMs(), speed_});
    // One byte is a control character, not a frame, and goes to onControl without an automatic
    // reply.
    if (data.size() == 1) {
        if (onControl) onControl(data[0]);
        return 0;
    }
    if (data.size() >= 3 && (data[0] == 0x02 || data[0] == 0x0F)) {
        // The received LRC is taken off before the sum is computed again over the rest.
        std::vector<uint8_t> body(data.begin(), data.end() - 1);
        const bool good = LrcOf(body) == data.back();
        std::string message(data.begin() + 1, data.end() - 2);
        if (!good) {
            // A damaged frame is answered with NAK (15) and does not reach onMessage.
            QueueByte(0x15);
            return 0;
        }
        // The ACK (06) is queued ahead of the handler, so a reply that onMessage queues is read
        // after it. With ackFilter refusing, the handler still runs.
        if (autoAck && (!ackFilter || ackFilter(message))) QueueByte(0x06);
        if (onMessage) onMessage(message, data[0]);
    }
    return 0;
}

// Gives the next byte if it arrives within the time-out, advancing the clock just as far as
// needed. At 1000 ms with a 500 ms time-out, a byte due at 1300 is returned with the clock at
// 1300; one due at 1600 stays queued.
int16_t ScriptedSerial::ReadByte(PlatHandle, uint32_t timeoutMs, uint8_t* out) {
    ++reads_;
    const uint64_t now = sim::VirtualElapsedMs();
    if (!input_.empty()) {
        const QueuedByte next = input_.front();
        if (next.atMs <= now || next.atMs - now <= timeoutMs) {
            if (next.atMs > now) sim::VirtualAdvance(static_cast<uint32_t>(next.atMs - now));
            input_.pop_front();
            *out = next.b;
            return 0;
        }
    }
    // The whole time-out passes on the virtual clock, so callers that measure elapsed time see it
    // run out.
    sim::VirtualAdvance(timeoutMs);
    return -81;
}

int16_t ScriptedSerial::Purge(PlatHandle) {
    ++purges_;
    // A scripted failure leaves the queued input untouched, though the call is counted.
    if (purgeResult != 0) return purgeResult;
    // Bytes that have arrived are discarded; bytes still on their way are not.
    const uint64_t now = sim::VirtualElapsedMs();
    while (!input_.empty() && input_.front().atMs <= now) input_.pop_front();
    return 0;
}

}  // namespace tk_test
