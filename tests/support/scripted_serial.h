// A scripted serial peer for link tests: a PlatSerialOps back end under the virtual clock.
//
// Reads return queued bytes (each available from a given virtual time); a read with nothing
// due advances the virtual clock by its time-out and reports -81. Every write is recorded with
// its virtual time. Frames the host writes are checked and acknowledged (unless switched off),
// then handed to onMessage, which may queue the PIN pad's answer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tk_test {

// Start byte, message, end byte (ETX after STX, SO after SI) and LRC.
std::vector<uint8_t> Frame(const std::string& message, uint8_t start = 0x02);
// The same frame with a wrong LRC.
std::vector<uint8_t> BadFrame(const std::string& message, uint8_t start = 0x02);
// Bytes of a text.
std::vector<uint8_t> Bytes(const std::string& text);
// Printable rendering of wire bytes: control bytes by name ("<STX>Z8ABC<ETX><LRC=..>").
std::string Show(const std::vector<uint8_t>& bytes);

struct WireWrite {
    std::vector<uint8_t> bytes;
    uint64_t atMs;   // virtual time of the write
    uint32_t speed;  // line speed at that moment
};

struct LineOpen {
    int16_t port;
    uint32_t speed;
    uint8_t dataBits;
    uint8_t parity;
    uint8_t stopBits;
    std::string mode;
};

class ScriptedSerial {
   public:
    // Installs the virtual clock and this back end; the destructor restores both.
    ScriptedSerial();
    ~ScriptedSerial();
    ScriptedSerial(const ScriptedSerial&) = delete;
    ScriptedSerial& operator=(const ScriptedSerial&) = delete;

    // Bytes the PIN pad sends, available `delayMs` after now.
    void Queue(const std::vector<uint8_t>& bytes, uint32_t delayMs = 0);
    void QueueByte(uint8_t b, uint32_t delayMs = 0) { Queue({b}, delayMs); }
    void QueueFrame(const std::string& message, uint32_t delayMs = 0) {
        Queue(Frame(message), delayMs);
    }
    size_t Pending() const { return input_.size(); }
    void ClearInput() { input_.clear(); }

    // Called for every well-formed frame the host writes (after the automatic ACK): the
    // message between start and end byte, and the start byte.
    std::function<void(const std::string& message, uint8_t start)> onMessage;
    // Called for every single control byte the host writes (ACK, NAK, EOT).
    std::function<void(uint8_t control)> onControl;
    // When set, decides whether a frame is acknowledged (default: every good frame).
    std::function<bool(const std::string& message)> ackFilter;
    bool autoAck = true;

    // Open fails with this code when non-zero.
    int16_t openResult = 0;
    // Write, close and purge fail with these codes when non-zero.
    int16_t writeResult = 0;
    int16_t closeResult = 0;
    int16_t purgeResult = 0;

    const std::vector<WireWrite>& Writes() const { return writes_; }
    // Every frame the host wrote, as messages (start and end byte, LRC stripped).
    std::vector<std::string> Messages() const;
    // Every byte written, in order.
    std::vector<uint8_t> AllBytes() const;
    void ClearWrites() { writes_.clear(); }

    const std::vector<LineOpen>& Opens() const { return opens_; }
    int Closes() const { return closes_; }
    int Purges() const { return purges_; }
    bool IsOpen() const { return open_; }
    uint32_t Speed() const { return speed_; }
    uint64_t Reads() const { return reads_; }

    static ScriptedSerial* Current();

   private:
    struct QueuedByte {
        uint8_t b;
        uint64_t atMs;
    };
    friend struct ScriptedSerialOps;
    int16_t Open(int16_t port, const PlatLineSettings* s, PlatHandle* h);
    int16_t Close(PlatHandle h);
    int16_t Write(PlatHandle h, const uint8_t* bytes, int16_t length);
    int16_t ReadByte(PlatHandle h, uint32_t timeoutMs, uint8_t* out);
    int16_t Purge(PlatHandle h);

    std::deque<QueuedByte> input_;
    std::vector<WireWrite> writes_;
    std::vector<LineOpen> opens_;
    int closes_ = 0;
    int purges_ = 0;
    bool open_ = false;
    uint32_t speed_ = 0;
    uint64_t reads_ = 0;
};

}  // namespace tk_test
