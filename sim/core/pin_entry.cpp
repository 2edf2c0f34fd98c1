// The simulated PIN pad's PIN entry: online PIN blocks and offline verification by the card.
#include <cstdio>
#include <limits>

#include "core/pin_block.h"
#include "core/pinpad_device.h"

namespace sim {

bool PinPadDevice::pinKey(char key, size_t minimum, size_t maximum, std::string* pin,
                          bool* cancelled) {
    std::string& typed = wait_.typed;
    if (key == 'D') {
        *cancelled = true;
        pin->clear();
        return true;
    }
    if (key == '#') {
        if (typed.size() < minimum) return false;  // too short: the pad keeps waiting
        *pin = typed;
        *cancelled = false;
        return true;
    }
    if (key == '*') {
        typed.clear();
    } else if (key >= '0' && key <= '9' && typed.size() < maximum) {
        typed += key;
    }
    screen_.show(now_, screen_.line(0), std::string(typed.size(), '*'));
    return false;
}

void PinPadDevice::onPinEntry(const Bytes& m) {
    ack();
    // 'Z' '6' '2' '.' account FS working key (16 hex) min(2) max(2) 'N' line FS line FS FS
    const std::string s = ToText(m);
    const size_t fs = s.find(static_cast<char>(kFs), 4);
    if (fs == std::string::npos || s.size() < fs + 1 + 16 + 5) {
        logLine("PIN entry request malformed", m);
        return;
    }
    const std::string account = s.substr(4, fs - 4);
    const std::vector<uint8_t> workingKey = HexBytes(s.substr(fs + 1, 16));
    const size_t minimum = static_cast<size_t>(std::atoi(s.substr(fs + 17, 2).c_str()));
    const size_t maximum = static_cast<size_t>(std::atoi(s.substr(fs + 19, 2).c_str()));
    std::string lines[2];
    int n = 0;
    for (size_t i = fs + 22; i < s.size() && n < 2; ++i) {
        if (s[i] == static_cast<char>(kFs)) {
            ++n;
        } else {
            lines[n] += s[i];
        }
    }
    screen_.show(now_, lines[0], lines[1]);
    auto keys = config_.masterKeys.find(masterKey_);
    const std::vector<uint8_t> masterKey =
        keys != config_.masterKeys.end() ? keys->second : config_.defaultMasterKey;

    Wait w;
    w.kind = WaitKind::Custom;
    w.deadline = std::numeric_limits<uint64_t>::max();  // the host decides how long
    w.onKey = [=](PinPadDevice& pad, char key) {
        std::string pin;
        bool cancelled = false;
        if (!pad.pinKey(key, minimum, maximum, &pin, &cancelled)) return false;
        if (cancelled) {
            pad.answerControl(kEot);
            return true;
        }
        // '7' '1', two bytes, the PIN length, two bytes, the PIN block in hexadecimal.
        char length[3];
        std::snprintf(length, sizeof length, "%02zu", pin.size());
        pad.answer("7100" + std::string(length) + "00" +
                   BytesHex(OnlinePinBlock(pin, account, workingKey, masterKey)));
        return true;
    };
    startWait(std::move(w));
}

void PinPadDevice::onOfflinePin(int slot, const Bytes& m) {
    // 'I' '0' '7' slot, header (8 hex), format (2 hex), '0', time-out (3 digits), prompt.
    const std::string s = ToText(m);
    if (s.size() < 18) {
        answer("I07a");
        return;
    }
    const std::vector<uint8_t> header = HexBytes(s.substr(4, 8));
    const int format = static_cast<int>(std::strtol(s.substr(12, 2).c_str(), nullptr, 16));
    const int seconds = std::atoi(s.substr(15, 3).c_str());
    screen_.show(now_, s.substr(18), "");
    if (card(slot) == nullptr) {
        answer("I072");
        return;
    }
    Wait w;
    w.kind = WaitKind::Custom;
    w.deadline = now_ + static_cast<uint64_t>(seconds > 0 ? seconds : 999) * 1000;
    w.onKey = [=](PinPadDevice& pad, char key) {
        std::string pin;
        bool cancelled = false;
        if (!pad.pinKey(key, 4, 12, &pin, &cancelled)) return false;
        VirtualCard* c = pad.card(slot);
        if (cancelled || c == nullptr) {
            pad.answer(cancelled ? "I07C" : "I072");
            return true;
        }
        // VERIFY with the given header, Lc 8 and the PIN block; the card's status word goes
        // back to the host.
        Apdu verify = header;
        verify.push_back(8);
        const std::vector<uint8_t> block = PinBlockOffline(pin, format);
        verify.insert(verify.end(), block.begin(), block.end());
        std::vector<uint8_t> r = c->transmit(verify);
        if (r.size() < 2) r = {0x6F, 0x00};
        pad.answer("I070" + BytesHex({r[r.size() - 2], r[r.size() - 1]}));
        return true;
    };
    w.onTimeout = [](PinPadDevice& pad) { pad.answer("I07T"); };
    startWait(std::move(w));
}

}  // namespace sim
