// The simulated PIN pad, independent of any transport.
//
// Bytes from the host go in with the time they arrive (hostBytes); bytes the pad sends come
// out with the time they are due (readByte). Time is the caller's clock in ms: the pad never
// reads a clock of its own, it is told the time at every call and asked when it next has
// something to do (nextWake). The pad acknowledges every good host frame with ACK, answers a
// damaged one with NAK, sends its answer frames and waits for the host's ACK, resending on
// NAK.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_codec.h"
#include "core/pad_config.h"
#include "core/pad_screen.h"
#include "core/virtual_card.h"

namespace sim {

class PinPadDevice {
   public:
    explicit PinPadDevice(PadConfig config = {});

    PadConfig& config() { return config_; }
    LineFaults& faults() { return faults_; }

    // ---- transport side -----------------------------------------------------------------
    // The host opened the line at this speed and format (data bits 7 or 8).
    void lineOpened(uint64_t now, uint32_t speed, int dataBits = 8);
    // The host closed the line: what the pad has sent and the host has not read is lost.
    void lineClosed(uint64_t now);
    // The host changed the line speed without reopening (pseudo-terminal transport).
    void lineSpeed(uint32_t speed) { lineSpeed_ = speed; }
    bool lineOpen() const { return lineOpen_; }
    // Bytes written by the host at `now`.
    void hostBytes(uint64_t now, const uint8_t* bytes, size_t count);
    // Runs scripted events and the pad's timers up to `now`.
    void advance(uint64_t now);
    // The next byte the pad has sent by `now`, if any.
    bool readByte(uint64_t now, uint8_t* out);
    // The earliest time after which a byte may be readable or a timer runs (none: nothing
    // will happen until the host sends something).
    std::optional<uint64_t> nextWake() const;
    // Discards the pad's bytes due by `now` (the host purged its input).
    void purge(uint64_t now);

    // ---- script -------------------------------------------------------------------------
    void schedule(const PadEvent& event);
    void pressKey(uint64_t atMs, char key) { schedule({atMs, PadEvent::Kind::Key, {key}, 0}); }
    void typeText(uint64_t atMs, const std::string& text) {
        schedule({atMs, PadEvent::Kind::Text, text, 0});
    }
    void padTimeout(uint64_t atMs) { schedule({atMs, PadEvent::Kind::Timeout, {}, 0}); }
    // A swipe: the card-swipe message after '8' '1' '.' (track 2 FS track 1 FS status ...).
    void swipe(uint64_t atMs, const std::string& fields) {
        schedule({atMs, PadEvent::Kind::Swipe, fields, 0});
    }
    // An event that waits for the host: it runs `delayMs` after the next screen whose line 1
    // or line 2 contains `text` (the event's own time is not used). Waiting events are taken
    // in the order they were added, and one screen starts at most one of them, so that two
    // events for the same text wait for two showings of it.
    void scheduleAfterScreen(const std::string& text, uint64_t delayMs, PadEvent event);

    // ---- card slots (0 customer card, 1 security module) ----------------------------------
    // The card reader answers power-on ('I' '0' '3'), presence ('I' '0' '5') and card
    // commands in text ('I' '0' '4') and binary form ('I' '1' '4') with these cards. Status
    // characters of its answers: '0' done, '2' no card in the slot, '3' the card is not
    // powered or does not answer.
    void setCard(int slot, std::shared_ptr<VirtualCard> card, bool inserted = true);
    void insertCard(uint64_t atMs, int slot) { schedule({atMs, PadEvent::Kind::Insert, {}, slot}); }
    void removeCard(uint64_t atMs, int slot) { schedule({atMs, PadEvent::Kind::Remove, {}, slot}); }
    VirtualCard* card(int slot) const;
    bool cardPresent(int slot) const;
    // True when the slot has a card, in it or taken out.
    bool holdsCard(int slot) const { return slot >= 0 && slot < 2 && cards_[slot] != nullptr; }

    // ---- observation ----------------------------------------------------------------------
    const PadScreen& screen() const { return screen_; }
    struct HostFrame {
        uint64_t atMs;
        Bytes message;  // between the start byte and the end byte
        uint8_t startByte;
    };
    // Every good host frame, in order.
    const std::vector<HostFrame>& hostFrames() const { return hostFrames_; }
    // Control bytes the host sent (ACK, NAK, EOT), counted.
    int hostAcks() const { return hostAcks_; }
    int hostNaks() const { return hostNaks_; }
    int hostEots() const { return hostEots_; }
    // Frames the pad sent (each transmission counted).
    int framesSent() const { return framesSent_; }
    bool keyBufferMode() const { return keyBufferMode_; }
    bool binaryMode() const { return binaryMode_; }
    bool magReaderOn() const { return magReaderOn_; }
    // The speeds the pad currently answers at (empty: all).
    const std::set<uint32_t>& speeds() const { return config_.speeds; }
    // One line per notable thing the pad did ("12345 rx <STX>Z8..."), for logs; the oldest
    // lines go when it grows long.
    const std::vector<std::string>& log() const { return log_; }
    // Lines logged since the pad was made, those gone included.
    uint64_t logCount() const { return logCount_; }

    // ---- extension: message handlers -------------------------------------------------------
    // A handler sees every good host frame whose message starts with `prefix`, before the
    // built-in messages; it returns true when it has dealt with it (it must acknowledge it
    // itself with ack()). Card-slot, PIN-entry and other messages are added this way.
    using Handler = std::function<bool(PinPadDevice&, const HostFrame&)>;
    void addHandler(const std::string& prefix, Handler handler);

    // Building blocks for handlers (time = the time of the frame being handled).
    void ack();
    void nak();
    // Queues an answer frame (STX ... ETX), sent after the answer delay and resent on NAK.
    void answer(const Bytes& message, uint8_t startByte = kStx);
    void answer(const std::string& message) { answer(ToBytes(message)); }
    // Queues a control byte behind the answer frames (EOT ending a dialogue).
    void answerControl(uint8_t controlByte);
    uint64_t now() const { return now_; }

    // A wait of the pad for the customer: a key, a text, or a custom one of a handler.
    enum class WaitKind { None, Key, Text, Custom };
    struct Wait {
        WaitKind kind = WaitKind::None;
        uint64_t deadline = 0;  // the pad's own time-out
        bool echo = true;       // text entry: characters shown as typed, else '*'
        size_t maximum = 0;     // text entry: longest text
        std::string typed;
        // Custom waits: called for a key (true: the wait is over) and at the time-out.
        std::function<bool(PinPadDevice&, char)> onKey;
        std::function<void(PinPadDevice&)> onTimeout;
    };
    const Wait& wait() const { return wait_; }
    void startWait(Wait wait);
    void endWait() { wait_ = Wait{}; }

   private:
    struct Outgoing {
        Bytes bytes;
        bool frame;  // awaits ACK (a control byte does not)
        uint64_t notBefore;
    };
    struct Timer {
        uint64_t at;
        int kind;  // TimerKind
    };

    void receiveByte(uint8_t byte);
    void frameComplete();
    void dispatch(const HostFrame& frame);
    void dispatchMessage(const HostFrame& frame);
    // Starts the waiting events of the screens shown since the last look.
    void checkScreens();
    bool builtIn(const HostFrame& frame);
    void onHostControl(uint8_t byte);
    void emit(const Bytes& bytes, bool frame);
    void pump();
    void giveUpFrame();
    void fireEvent(const PadEvent& event);
    void deliverKey(char key);
    void deliverText(const std::string& text);
    void waitTimedOut();
    void logLine(const std::string& what, const Bytes& bytes = {});
    bool understood() const;
    std::optional<uint64_t> nextTimer() const;

    // Built-in messages.
    void onSpeedChange(char code);
    void onMagReader(bool on);
    void onKeyBuffer(char sub);
    void onDisplay(const Bytes& message);
    void onPrompt(const Bytes& message);
    void onReadText(const Bytes& message);
    void onReadKey(const Bytes& message);
    void onMasterKey(const Bytes& message);
    void showTyped();
    // Card reader messages ('I' '0' x, 'I' '1' '4'): core/card_reader.cpp.
    bool onCardReader(const HostFrame& frame);
    // PIN entry ('Z' '6' '2' '.') and offline PIN verification ('I' '0' '7'):
    // core/pin_entry.cpp.
    void onPinEntry(const Bytes& message);
    void onOfflinePin(int slot, const Bytes& message);
    // Collects PIN digits in a custom wait: true when `key` ends the entry (then *pin holds
    // the PIN, empty when cancelled).
    bool pinKey(char key, size_t minimum, size_t maximum, std::string* pin, bool* cancelled);
    void cardTransmit(int slot, bool binary, const Apdu& command);

    PadConfig config_;
    LineFaults faults_;
    PadScreen screen_;
    uint64_t now_ = 0;

    // Line.
    bool lineOpen_ = false;
    uint32_t lineSpeed_ = 0;
    int dataBits_ = 8;
    struct OutByte {
        uint64_t due;
        uint8_t byte;
    };
    std::deque<OutByte> out_;

    // Receiver.
    Bytes rx_;                // the frame being received, from its start byte on
    bool rxLrcNext_ = false;  // the end byte has come; the LRC is next
    size_t rxCountEnd_ = 0;   // counted frame: index of its end byte (0: not counted)
    uint64_t rxLastByte_ = 0;

    // Sender.
    std::deque<Outgoing> queue_;
    bool awaiting_ = false;  // the front frame of queue_ was sent and awaits ACK
    int sends_ = 0;
    uint64_t ackDeadline_ = 0;

    // Pad state.
    bool keyBufferMode_ = false;
    bool binaryMode_ = false;
    bool magReaderOn_ = false;
    std::string keyBuffer_;
    std::string heldKeys_;                // keys pressed while nothing took them
    std::deque<std::string> heldTexts_;   // texts typed while no text entry was running
    int heldTimeouts_ = 0;                // time-outs scripted while the pad did not wait
    std::deque<std::string> heldSwipes_;  // swipes while the reader was off
    Wait wait_;
    int masterKey_ = 0;  // the master key selected last

    std::vector<PadEvent> events_;  // sorted by time
    struct ScreenTrigger {
        std::string text;
        uint64_t delayMs;
        PadEvent event;
    };
    std::vector<ScreenTrigger> screenTriggers_;  // in the order added
    size_t screensSeen_ = 0;                     // screens of the history already looked at
    std::array<std::shared_ptr<VirtualCard>, 2> cards_;
    std::array<bool, 2> inserted_ = {false, false};
    std::array<bool, 2> powered_ = {false, false};
    std::vector<std::pair<std::string, Handler>> handlers_;

    std::vector<HostFrame> hostFrames_;
    int hostAcks_ = 0, hostNaks_ = 0, hostEots_ = 0, framesSent_ = 0;
    std::vector<std::string> log_;
    uint64_t logCount_ = 0;
};

// Waits on a simulated clock for the pad's next byte: runs the pad from *now up to
// *now + timeoutMs, jumping from one thing the pad does to the next. True with the byte and
// *now at the time it was read; false with *now at the end of the time-out.
bool PadAwaitByte(PinPadDevice& pad, uint64_t* now, uint32_t timeoutMs, uint8_t* out);

}  // namespace sim
