/*
 * Plays the pad's side of the serial line on a clock that moves only when a caller passes a later
 * time. Host bytes go from hostBytes through receiveByte and frameComplete to dispatch, which
 * tries added handlers before the built-in messages. Replies are queued by answer, released by
 * pump one frame at a time as the host acknowledges, and fetched with readByte. Scripted events
 * fire from advance and feed the wait in progress, or are kept until something asks for them. The
 * line methods advance the clock first, so that due timers are settled before new input counts.
 */
#include "core/pinpad_device.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

// Counts a fault down; true when it applies to this frame.
bool Take(int& count) {
    if (count == 0) return false;
    if (count > 0) --count;
    return true;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Decimal digits s[from, from + n): their value, or -1 when one is not a digit.
int Digits(const std::string& s, size_t from, size_t n) {
    // A message that ends before the field also gives -1, which the callers treat as "use the
    // default".
    if (s.size() < from + n) return -1;
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Longest host frame the pad takes; anything longer is line noise.
constexpr size_t kMaxHostFrame = 1024;
// Keys a key-buffer answer carries at most (the host keeps 16).
constexpr size_t kMaxKeysPerFetch = 16;
constexpr size_t kMaxLog = 20000;

}  // namespace

PinPadDevice::PinPadDevice(PadConfig config) : config_(std::move(config)) {}

// ---- transport side -------------------------------------------------------------------------

void PinPadDevice::lineOpened(uint64_t now, uint32_t speed, int dataBits) {
    // Timers that are already due still run against the old line state. After that, unread output
    // and a half-received frame are dropped, but queue_ and a pending acknowledgement stay, so a
    // queued answer can still go out on the reopened line.
    advance(now);
    lineOpen_ = true;
    lineSpeed_ = speed;
    dataBits_ = dataBits;
    out_.clear();
    rx_.clear();
    rxLrcNext_ = false;
    char text[64];
    std::snprintf(text, sizeof text, "line open %u bit/s, %d data bits%s", speed, dataBits,
                  understood() ? "" : " (not the pad's speed)");
    logLine(text);
}

void PinPadDevice::lineClosed(uint64_t now) {
    advance(now);
    lineOpen_ = false;
    out_.clear();
    rx_.clear();
    rxLrcNext_ = false;
    logLine("line closed");
}

void PinPadDevice::hostBytes(uint64_t now, const uint8_t* bytes, size_t count) {
    advance(now);
    if (!lineOpen_) return;
    if (!understood()) {
        logLine("not understood at this speed", Bytes(bytes, bytes + count));
        return;
    }
    for (size_t i = 0; i < count; ++i) receiveByte(bytes[i]);
}

bool PinPadDevice::understood() const {
    return config_.speeds.empty() || config_.speeds.count(lineSpeed_) != 0;
}

// The earliest time at which advance has something to do. A queued entry counts only while no
// frame awaits its acknowledgement, because pump cannot send it before then.
std::optional<uint64_t> PinPadDevice::nextTimer() const {
    std::optional<uint64_t> t;
    auto consider = [&t](uint64_t at) {
        if (!t || at < *t) t = at;
    };
    if (!events_.empty()) consider(events_.front().atMs);
    if (wait_.kind != WaitKind::None) consider(wait_.deadline);
    if (awaiting_) consider(ackDeadline_);
    if (!rx_.empty()) consider(rxLastByte_ + config_.interByteMs);
    if (!awaiting_ && !queue_.empty()) consider(queue_.front().notBefore);
    return t;
}

// Adds the bytes waiting for the host. They are kept out of nextTimer because only a reader
// removes them: advance would otherwise loop for ever on a due byte that nobody has read.
std::optional<uint64_t> PinPadDevice::nextWake() const {
    std::optional<uint64_t> t = nextTimer();
    if (!out_.empty() && (!t || out_.front().due < *t)) t = out_.front().due;
    return t;
}

// Steps from one timer to the next instead of jumping to now, so that each event runs at its own
// time: with keys due at 100 and 300 and now at 500, the reply to the first is stamped 100. Each
// pass must clear the timers it found due, or the loop would not end.
void PinPadDevice::advance(uint64_t now) {
    for (;;) {
        std::optional<uint64_t> t = nextTimer();
        if (!t || *t > now) break;
        now_ = std::max(now_, *t);
        while (!events_.empty() && events_.front().atMs <= now_) {
            // The event is copied and removed before it fires, because firing can schedule further
            // events and so change events_.
            PadEvent e = events_.front();
            events_.erase(events_.begin());
            fireEvent(e);
        }
        // Events have already fired in this pass, so a key due in the same millisecond as the
        // deadline still reaches the wait.
        if (wait_.kind != WaitKind::None && wait_.deadline <= now_) waitTimedOut();
        if (awaiting_ && ackDeadline_ <= now_) {
            logLine("no ACK from the host; frame dropped");
            giveUpFrame();
        }
        if (!rx_.empty() && rxLastByte_ + config_.interByteMs <= now_) {
            logLine("host frame incomplete", rx_);
            rx_.clear();
            rxLrcNext_ = false;
            nak();
        }
        pump();
    }
    now_ = std::max(now_, now);
}

bool PinPadDevice::readByte(uint64_t now, uint8_t* out) {
    advance(now);
    if (out_.empty() || out_.front().due > now) return false;
    *out = out_.front().byte;
    out_.pop_front();
    return true;
}

void PinPadDevice::purge(uint64_t now) {
    advance(now);
    while (!out_.empty() && out_.front().due <= now) out_.pop_front();
}

// ---- receiver ---------------------------------------------------------------------------------

void PinPadDevice::receiveByte(uint8_t byte) {
    // Outside binary card-data mode the pad reads seven-bit characters.
    if (!binaryMode_ || dataBits_ == 7) byte &= 0x7F;
    if (rx_.empty()) {
        if (byte == kStx || byte == kSi) {
            rx_.push_back(byte);
            rxLrcNext_ = false;
            rxCountEnd_ = 0;
            rxLastByte_ = now_;
        } else if (byte == kAck || byte == kNak || byte == kEot) {
            onHostControl(byte);
        }
        return;  // other bytes between frames are line noise
    }
    rxLastByte_ = now_;
    rx_.push_back(byte);
    // The byte after the end byte is the LRC whatever its value, so this test comes before the
    // control bytes are looked at: an LRC of 03 would otherwise pass for another ETX.
    if (rxLrcNext_) {
        frameComplete();
        return;
    }
    const size_t i = rx_.size() - 1;
    // Binary card command 'I' '1' '4' slot direction length bytes: the length byte decides
    // where the end byte stands.
    if (i == 6 && rx_[0] == kStx && rx_[1] == 'I' && rx_[2] == '1' && rx_[3] == '4') {
        // Seven bytes precede the data, so a length of 5 puts the end byte at index 12. Until
        // then, data bytes equal to ETX or STX have no effect.
        rxCountEnd_ = 7 + static_cast<size_t>(byte);
        return;
    }
    if (rxCountEnd_ != 0) {
        if (i == rxCountEnd_) rxLrcNext_ = true;
    } else if (byte == kEtx || byte == kSo) {
        rxLrcNext_ = true;
    } else if (byte == kStx || byte == kSi) {
        // A start byte inside a text frame: the host has begun a new frame.
        rx_.assign(1, byte);
    }
    if (rx_.size() > kMaxHostFrame) {
        logLine("host frame too long");
        rx_.clear();
        nak();
    }
}

void PinPadDevice::frameComplete() {
    Bytes f;
    // Taking the bytes out of rx_ leaves the receiver idle and stops the inter-byte timer before
    // the frame is handled.
    f.swap(rx_);
    rxLrcNext_ = false;
    const size_t endIndex = f.size() - 2;
    const bool endOk = f[endIndex] == kEtx || f[endIndex] == kSo;
    const bool lrcOk = FrameLrc(f.data(), 1, f.size() - 1) == f.back();
    // This fault is taken before the checks and so is also used up by damaged frames; nakHost
    // below counts good frames only, and a frame it refuses is not recorded in hostFrames_.
    if (Take(faults_.silent)) {
        logLine("rx (pad silent)", f);
        return;
    }
    if (!endOk || !lrcOk) {
        logLine("rx bad frame", f);
        nak();
        return;
    }
    HostFrame frame{now_, Bytes(f.begin() + 1, f.begin() + static_cast<long>(endIndex)), f[0]};
    if (Take(faults_.nakHost)) {
        logLine("rx (NAK on demand)", f);
        nak();
        return;
    }
    logLine("rx", f);
    hostFrames_.push_back(frame);
    // A new host frame: the host no longer waits for the pad's unacknowledged frame.
    if (awaiting_) {
        logLine("host moved on; frame dropped");
        giveUpFrame();
    }
    dispatch(frame);
}

// The frame awaiting acknowledgement stays at the front of queue_ until it is acknowledged or
// given up. An ACK or NAK with nothing outstanding is only counted.
void PinPadDevice::onHostControl(uint8_t byte) {
    if (byte == kAck) {
        ++hostAcks_;
        if (awaiting_) {
            queue_.pop_front();
            awaiting_ = false;
            pump();
        }
    } else if (byte == kNak) {
        ++hostNaks_;
        if (!awaiting_) return;
        // sends_ starts at 1 for the first transmission, so maxSends 5 allows four repeats. A
        // repeat calls emit directly, since pump sends nothing while awaiting_ is set.
        if (sends_ < config_.maxSends) {
            ++sends_;
            logLine("NAK: sending again");
            emit(queue_.front().bytes, true);
            ackDeadline_ = now_ + config_.ackWaitMs;
        } else {
            logLine("NAK: giving up");
            giveUpFrame();
        }
    } else if (byte == kEot) {
        ++hostEots_;
        logLine("rx <EOT>");
        if (awaiting_) giveUpFrame();
    }
}

// ---- sender -----------------------------------------------------------------------------------

void PinPadDevice::emit(const Bytes& bytes, bool frame) {
    // The caller is not told of the loss: pump still waits for an ACK, and the frame is dropped
    // when ackWaitMs has passed.
    if (!lineOpen_ || !understood()) {
        logLine("tx lost (line closed or at another speed)", bytes);
        return;
    }
    // Faults change a copy, because the queued frame must stay intact for a repeat. With
    // corruptLrc at 1, the first transmission has a wrong LRC and the repeat after NAK has the
    // right one.
    Bytes b = bytes;
    if (frame) {
        ++framesSent_;
        if (b.size() >= 3) {
            if (Take(faults_.corruptLrc)) b.back() ^= 0x55;
            if (Take(faults_.garbleByte)) b[1] ^= 0x01;
            if (Take(faults_.dropByte)) b.erase(b.end() - 2);
        }
    }
    for (uint8_t byte : b) out_.push_back({now_, dataBits_ == 7 ? uint8_t(byte & 0x7F) : byte});
    logLine("tx", b);
}

// Sends strictly from the front, so an entry that is not yet due holds back those behind it.
// Control bytes need no acknowledgement and leave the queue at once; a frame stops the loop until
// the host has reacted to it.
void PinPadDevice::pump() {
    while (!awaiting_ && !queue_.empty() && queue_.front().notBefore <= now_) {
        Outgoing& o = queue_.front();
        if (!o.frame) {
            emit(o.bytes, false);
            queue_.pop_front();
            continue;
        }
        // The EOT replaces the frame altogether, so no acknowledgement is awaited and the next
        // entry can follow directly.
        if (Take(faults_.eotForAnswer)) {
            emit({kEot}, false);
            queue_.pop_front();
            continue;
        }
        sends_ = 1;
        emit(o.bytes, true);
        awaiting_ = true;
        ackDeadline_ = now_ + config_.ackWaitMs;
    }
}

// Call only while awaiting_ is set: that guarantees a frame at the front of the queue. The next
// entry may go out before this returns.
void PinPadDevice::giveUpFrame() {
    queue_.pop_front();
    awaiting_ = false;
    pump();
}

// ACK and NAK bypass the queue, so they go out ahead of waiting answers and without answerDelayMs.
void PinPadDevice::ack() {
    emit({kAck}, false);
}
void PinPadDevice::nak() {
    emit({kNak}, false);
}

void PinPadDevice::answer(const Bytes& message, uint8_t startByte) {
    // The delay counts from this call. With a delay of 0 and an empty queue the frame is on the
    // line before answer returns.
    queue_.push_back({FrameBuild(startByte, message), true, now_ + config_.answerDelayMs});
    pump();
}

void PinPadDevice::answerControl(uint8_t controlByte) {
    queue_.push_back({{controlByte}, false, now_ + config_.answerDelayMs});
    pump();
}

// ---- messages ---------------------------------------------------------------------------------

void PinPadDevice::addHandler(const std::string& prefix, Handler handler) {
    handlers_.emplace_back(prefix, std::move(handler));
}

// Screens are checked after the message has been handled, so that a display command can set off
// the events that wait for its text.
void PinPadDevice::dispatch(const HostFrame& frame) {
    dispatchMessage(frame);
    checkScreens();
}

// Handlers run in the order they were added and come before the built-in messages, so one can
// replace a built-in. Returning false passes the message on; after true nothing more is sent here,
// so the ACK is the handler's own task.
void PinPadDevice::dispatchMessage(const HostFrame& frame) {
    const std::string text = ToText(frame.message);
    for (auto& [prefix, handler] : handlers_) {
        if (StartsWith(text, prefix.c_str()) && handler(*this, frame)) return;
    }
    if (builtIn(frame)) return;
    // A message this pad does not know: acknowledged and otherwise ignored.
    logLine("unknown message", frame.message);
    ack();
}

// Returns false only when nothing has been acknowledged yet, which lets dispatchMessage send the
// single ACK for an unknown message. Frames begun with SI are matched against their own two
// messages and do not reach the list below.
bool PinPadDevice::builtIn(const HostFrame& frame) {
    const std::string s = ToText(frame.message);
    if (frame.startByte == kSi) {
        if (s == "11") {  // probe
            ack();
            return true;
        }
        if (StartsWith(s, "08") && s.size() >= 3) {
            onMasterKey(frame.message);
            return true;
        }
        return false;
    }
    if (s == "130") {
        ack();
        answer("13" + config_.identification);
    } else if (s.size() == 4 && StartsWith(s, "13") && s[3] == '1' && s[2] >= '1' && s[2] <= '5') {
        onSpeedChange(s[2]);
    } else if (s == "1353\x1C") {
        ack();
        binaryMode_ = true;
    } else if (s == "1351\x1C") {
        ack();
        binaryMode_ = false;
    } else if (s == "1398") {
        ack();
    } else if (s == "Q40" || s == "Q41") {
        onMagReader(s[2] == '0');
    } else if (s.size() == 4 && StartsWith(s, "Z44")) {
        onKeyBuffer(s[3]);
    } else if (StartsWith(s, "Z8")) {
        onDisplay(frame.message);
    } else if (StartsWith(s, "Z2\x1A")) {
        onPrompt(frame.message);
    } else if (StartsWith(s, "Z50")) {
        onReadText(frame.message);
    } else if (StartsWith(s, "Z42")) {
        onReadKey(frame.message);
    } else if (StartsWith(s, "Z62.")) {
        onPinEntry(frame.message);
    } else if (StartsWith(s, "I0") || StartsWith(s, "I14")) {
        return onCardReader(frame);
    } else if (s == "72") {
        // Cancelling sends the ACK alone: no time-out answer follows, and the onTimeout of a
        // custom wait is not run.
        ack();
        if (wait_.kind != WaitKind::None) logLine("wait cancelled");
        endWait();
    } else {
        return false;
    }
    return true;
}

void PinPadDevice::onSpeedChange(char code) {
    static const uint32_t kSpeeds[] = {1200, 2400, 4800, 9600, 19200};
    // builtIn has checked that code is '1' to '5', so the index is 0 to 4; '5' selects 19200.
    const uint32_t speed = kSpeeds[code - '1'];
    // The speed change is not acknowledged: the host reopens the line at once.
    if (config_.refuseSpeedChange) {
        logLine("speed change refused");
        return;
    }
    // When the new speed differs from the open line's, understood() is false from here until the
    // host reopens the line at the new speed.
    config_.speeds = {speed};
    char text[48];
    std::snprintf(text, sizeof text, "speed now %u bit/s", speed);
    logLine(text);
}

void PinPadDevice::onMagReader(bool on) {
    ack();
    magReaderOn_ = on;
    if (on) {
        // Swipes made while the reader was off are reported now, oldest first, each in a frame of
        // its own.
        while (!heldSwipes_.empty()) {
            answer("81." + heldSwipes_.front());
            heldSwipes_.pop_front();
        }
    } else if (!keyBufferMode_ && config_.magOffFrame) {
        answer("Q41");
    }
}

void PinPadDevice::onKeyBuffer(char sub) {
    ack();
    if (sub == '0') {
        keyBufferMode_ = true;
        // heldKeys_ is left alone, so keys pressed before the mode was switched on still come with
        // the next fetch.
        keyBuffer_.clear();
        answer("Z4500");
    } else if (sub == '1') {
        keyBuffer_ += heldKeys_;
        heldKeys_.clear();
        // With 20 keys buffered, the first fetch answers a count of 16 and the next one 04.
        // Outside key-buffer mode the count is 00 and the keys stay where they are.
        const size_t n = keyBufferMode_ ? std::min(keyBuffer_.size(), kMaxKeysPerFetch) : 0;
        char count[3];
        std::snprintf(count, sizeof count, "%02zu", n);
        answer("Z45" + std::string(count) + keyBuffer_.substr(0, n));
        keyBuffer_.erase(0, n);
    } else {
        keyBufferMode_ = false;
        keyBuffer_.clear();
        answer("Z4500");
    }
}

void PinPadDevice::onDisplay(const Bytes& m) {
    ack();
    // 'Z' '8' line 1 [FS line 2 [FS]]
    std::string lines[2];
    int n = 0;
    for (size_t i = 2; i < m.size() && n < 2; ++i) {
        if (m[i] == kFs) {
            ++n;
        } else {
            lines[n] += static_cast<char>(m[i]);
        }
    }
    screen_.show(now_, lines[0], lines[1]);
}

void PinPadDevice::onPrompt(const Bytes& m) {
    ack();
    screen_.show(now_, ToText(Bytes(m.begin() + 3, m.end())), "");
}

void PinPadDevice::onReadText(const Bytes& m) {
    ack();
    // 'Z' '5' '0' echo t(3) m(2)
    const std::string s = ToText(m);
    // A missing, malformed or zero field falls back to 255 seconds and 49 characters below.
    const int t = Digits(s, 4, 3);
    const int max = Digits(s, 7, 2);
    Wait w;
    w.kind = WaitKind::Text;
    w.echo = s.size() > 3 && s[3] == '1';
    w.maximum = max > 0 ? static_cast<size_t>(max) : 49;
    w.deadline = now_ + static_cast<uint64_t>(t > 0 ? t : 255) * 1000;
    // The entry takes the keypad: keys buffered before it are thrown away, as the host does
    // with its own copy.
    keyBuffer_.clear();
    startWait(std::move(w));
}

void PinPadDevice::onReadKey(const Bytes& m) {
    ack();
    const int t = Digits(ToText(m), 3, 3);
    Wait w;
    w.kind = WaitKind::Key;
    w.deadline = now_ + static_cast<uint64_t>(t > 0 ? t : 255) * 1000;
    startWait(std::move(w));
}

void PinPadDevice::onMasterKey(const Bytes& m) {
    // SI '0' '8' key ['C']: with 'C' the pad answers '0' '8' 'F' (accepted) or another
    // letter (refused); either way it ends the dialogue with EOT.
    ack();
    // builtIn has made sure that m[2] exists. Any character but a digit leaves the current master
    // key selected.
    if (m[2] >= '0' && m[2] <= '9') masterKey_ = m[2] - '0';
    const bool withAnswer = m.size() >= 4 && m[3] == 'C';
    if (withAnswer) answer(config_.refuseMasterKey ? "08R" : "08F");
    answerControl(kEot);
}

// ---- waits and scripted events ----------------------------------------------------------------

void PinPadDevice::startWait(Wait wait) {
    // Replaces a wait still in progress without answering it. The new wait must be in place before
    // held input is delivered, because the delivery methods act on wait_. A held time-out comes
    // first, then a held text, then held keys.
    wait_ = std::move(wait);
    // What the customer did before the pad asked is taken now.
    if (heldTimeouts_ > 0) {
        --heldTimeouts_;
        waitTimedOut();
        return;
    }
    if ((wait_.kind == WaitKind::Text || wait_.kind == WaitKind::Custom) && !heldTexts_.empty()) {
        std::string text = heldTexts_.front();
        heldTexts_.pop_front();
        deliverText(text);
        return;
    }
    // A key may end the wait. The keys left over then stay in heldKeys_ for the next one.
    while (wait_.kind != WaitKind::None && !heldKeys_.empty()) {
        const char k = heldKeys_.front();
        heldKeys_.erase(0, 1);
        deliverKey(k);
    }
}

void PinPadDevice::schedule(const PadEvent& event) {
    // upper_bound places the event behind those with the same time, so events of equal time fire
    // in the order they were scheduled.
    auto it =
        std::upper_bound(events_.begin(), events_.end(), event,
                         [](const PadEvent& a, const PadEvent& b) { return a.atMs < b.atMs; });
    events_.insert(it, event);
}

void PinPadDevice::fireEvent(const PadEvent& e) {
    switch (e.kind) {
        case PadEvent::Kind::Key:
            logLine("key " + e.text);
            if (!e.text.empty()) deliverKey(e.text[0]);
            break;
        case PadEvent::Kind::Text:
            logLine("text " + e.text);
            deliverText(e.text);
            break;
        case PadEvent::Kind::Timeout:
            logLine("time-out");
            if (wait_.kind != WaitKind::None) {
                waitTimedOut();
            } else {
                ++heldTimeouts_;
            }
            break;
        case PadEvent::Kind::Swipe:
            logLine("swipe " + e.text);
            if (magReaderOn_) {
                answer("81." + e.text);
            } else {
                heldSwipes_.push_back(e.text);
            }
            break;
        case PadEvent::Kind::Insert:
        case PadEvent::Kind::Remove:
            if (e.slot >= 0 && e.slot < 2) {
                const size_t slot = static_cast<size_t>(e.slot);
                // An insertion takes effect only if setCard has given the slot a card. In both
                // cases the slot ends up unpowered, so the host must power the card on again
                // before it gets an answer from it.
                inserted_[slot] = e.kind == PadEvent::Kind::Insert && cards_[slot];
                if (!inserted_[slot] && powered_[slot]) cards_[slot]->powerOff();
                powered_[slot] = false;
            }
            logLine(e.kind == PadEvent::Kind::Insert ? "card inserted" : "card removed");
            break;
    }
    checkScreens();
}

void PinPadDevice::scheduleAfterScreen(const std::string& text, uint64_t delayMs, PadEvent event) {
    screenTriggers_.push_back({text, delayMs, std::move(event)});
}

// screensSeen_ marks how far the history has been examined, so a trigger does not match screens
// already passed. One screen sets off at most one trigger, the first added that matches, and uses
// it up: two triggers with the same text need two such screens.
void PinPadDevice::checkScreens() {
    const std::vector<PadScreen::Shown>& shown = screen_.history();
    for (; screensSeen_ < shown.size(); ++screensSeen_) {
        const PadScreen::Shown& s = shown[screensSeen_];
        for (auto it = screenTriggers_.begin(); it != screenTriggers_.end(); ++it) {
            if (s.line1.find(it->text) == std::string::npos &&
                s.line2.find(it->text) == std::string::npos) {
                continue;
            }
            // The delay counts from the moment the screen was shown: a screen at 1200 with a delay
            // of 300 gives an event at 1500. The event is copied because the trigger is erased
            // before scheduling.
            PadEvent e = it->event;
            e.atMs = s.atMs + it->delayMs;
            logLine("screen with \"" + it->text + "\": event at " + std::to_string(e.atMs));
            screenTriggers_.erase(it);
            schedule(e);
            break;
        }
    }
}

void PinPadDevice::deliverKey(char key) {
    switch (wait_.kind) {
        case WaitKind::Key:
            endWait();
            answer(std::string("Z43") + key);
            return;
        case WaitKind::Text:
            if (key == '#') {
                // The text belongs to the wait, so it is copied before the wait ends.
                const std::string text = wait_.typed;
                endWait();
                answer("Z51" + text);
            } else if (key == '*') {
                wait_.typed.clear();
                showTyped();
            } else if (key == 'D') {
                // Cancel key: the pad ends the entry with EOT.
                endWait();
                answerControl(kEot);
            } else if (wait_.typed.size() < wait_.maximum) {
                wait_.typed += key;
                showTyped();
            }
            return;
        case WaitKind::Custom:
            // False from the callback keeps the wait and its deadline. True ends whatever wait is
            // current afterwards, so a callback that starts a new wait must not return true.
            if (wait_.onKey && wait_.onKey(*this, key)) endWait();
            return;
        case WaitKind::None:
            break;
    }
    // With no wait in progress, a key goes to the buffer the host fetches from, or else is held
    // for a later wait or fetch.
    if (keyBufferMode_) {
        keyBuffer_ += key;
    } else {
        heldKeys_ += key;
    }
}

void PinPadDevice::deliverText(const std::string& text) {
    if (wait_.kind == WaitKind::Custom) {
        // A PIN or another custom entry: the characters as keys, then confirm.
        for (char key : text + "#") {
            // The entry can end before the text is used up. The remaining characters are then
            // dropped instead of being kept as loose keys.
            if (wait_.kind != WaitKind::Custom) break;
            deliverKey(key);
        }
        return;
    }
    if (wait_.kind != WaitKind::Text) {
        // Kept for the next text or custom wait; a wait for a single key does not take it.
        heldTexts_.push_back(text);
        return;
    }
    // The text replaces keys typed so far and is cut to the same maximum that applies to them.
    wait_.typed = text.substr(0, wait_.maximum);
    showTyped();
    const std::string typed = wait_.typed;
    endWait();
    answer("Z51" + typed);
}

void PinPadDevice::showTyped() {
    screen_.show(now_, screen_.line(0),
                 wait_.echo ? wait_.typed : std::string(wait_.typed.size(), '*'));
}

void PinPadDevice::waitTimedOut() {
    // The wait is copied and ended first, so that onTimeout can start a new wait without having it
    // ended here.
    const Wait w = wait_;
    endWait();
    switch (w.kind) {
        case WaitKind::Key:
            answer("Z43?");
            break;
        case WaitKind::Text:
            answer("Z51?");
            break;
        case WaitKind::Custom:
            if (w.onTimeout) w.onTimeout(*this);
            break;
        case WaitKind::None:
            break;
    }
}

// ---- card slots -------------------------------------------------------------------------------

void PinPadDevice::setCard(int slot, std::shared_ptr<VirtualCard> card, bool inserted) {
    if (slot < 0 || slot > 1) return;
    // Replacing the card may destroy the old one, so a pointer obtained from card() must not be
    // kept across this call.
    cards_[static_cast<size_t>(slot)] = std::move(card);
    inserted_[static_cast<size_t>(slot)] = inserted && cards_[static_cast<size_t>(slot)];
    powered_[static_cast<size_t>(slot)] = false;
}

// Null also stands for a card that is set but not inserted, so callers need one test for a bad
// slot, an empty slot and a removed card.
VirtualCard* PinPadDevice::card(int slot) const {
    if (slot < 0 || slot > 1 || !inserted_[static_cast<size_t>(slot)]) return nullptr;
    return cards_[static_cast<size_t>(slot)].get();
}

bool PinPadDevice::cardPresent(int slot) const {
    return card(slot) != nullptr;
}

// ---- log --------------------------------------------------------------------------------------

void PinPadDevice::logLine(const std::string& what, const Bytes& bytes) {
    // At 20000 lines the older half goes in one step, which keeps the costly erase rare. logCount_
    // goes on counting, so it can exceed the number of lines kept.
    if (log_.size() >= kMaxLog) log_.erase(log_.begin(), log_.begin() + kMaxLog / 2);
    char ms[24];
    std::snprintf(ms, sizeof ms, "%8llu ", static_cast<unsigned long long>(now_));
    std::string line = ms + what;
    if (!bytes.empty()) line += " " + FrameDescribe(bytes);
    log_.push_back(line);
    ++logCount_;
}

// Moves simulated time forward instead of sleeping. On success *now is the time at which the byte
// was read; on failure it is the deadline. With *now at 1000, a time-out of 500 and wakes at 1200
// and 2000, it tries at 1000 and 1200, then makes a last attempt at 1500.
bool PadAwaitByte(PinPadDevice& pad, uint64_t* now, uint32_t timeoutMs, uint8_t* out) {
    const uint64_t deadline = *now + timeoutMs;
    for (;;) {
        if (pad.readByte(*now, out)) return true;
        const std::optional<uint64_t> wake = pad.nextWake();
        // A wake that is not later than *now would leave time standing still, so the clock then
        // moves by 1 ms.
        const uint64_t next = wake && *wake > *now ? *wake : *now + 1;
        if (!wake || next > deadline) {
            *now = deadline;
            return pad.readByte(*now, out);
        }
        *now = next;
    }
}

}  // namespace sim
