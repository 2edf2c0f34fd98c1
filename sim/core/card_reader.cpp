// The simulated PIN pad's card reader: its two slots and the messages that reach them.
#include <cstdio>

#include "core/pinpad_device.h"

namespace sim {
namespace {

// Most data bytes one binary answer frame carries; longer answers take two frames.
constexpr size_t kBinaryFrameData = 245;

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    return BytesHex(bytes);
}

}  // namespace

bool PinPadDevice::onCardReader(const HostFrame& frame) {
    const Bytes& m = frame.message;
    const std::string s = ToText(m);
    if (s == "I00") {
        // Chip interface reset: the reader starts afresh and ends the dialogue with EOT.
        ack();
        powered_ = {false, false};
        answerControl(kEot);
        return true;
    }
    if (m.size() < 4 || (m[3] != '0' && m[3] != '1')) return false;
    const int slot = m[3] - '0';
    const size_t i = static_cast<size_t>(slot);
    VirtualCard* c = card(slot);
    if (StartsWith(s, "I03")) {
        // Power on: status, the answer bytes (at most 15) FS the answer to reset.
        ack();
        if (c == nullptr) {
            answer("I032");
            return true;
        }
        std::vector<uint8_t> atr = c->powerOn();
        if (atr.empty()) {
            // A card that does not answer reset.
            powered_[i] = false;
            answer("I033");
            return true;
        }
        powered_[i] = true;
        std::vector<uint8_t> first = c->answerBytes();
        if (first.size() > 15) first.resize(15);
        answer("I030" + Hex(first) + static_cast<char>(kFs) + Hex(atr));
        return true;
    }
    if (StartsWith(s, "I05")) {
        ack();
        answer(std::string("I05") + (c != nullptr ? '1' : '0'));
        return true;
    }
    if (StartsWith(s, "I04") && m.size() >= 5) {
        ack();
        cardTransmit(slot, false, HexBytes(ToText(Bytes(m.begin() + 5, m.end()))));
        return true;
    }
    if (StartsWith(s, "I07")) {
        ack();
        onOfflinePin(slot, m);
        return true;
    }
    if (StartsWith(s, "I14") && m.size() >= 6) {
        ack();
        const size_t n = std::min<size_t>(m[5], m.size() - 6);
        cardTransmit(slot, true, Apdu(m.begin() + 6, m.begin() + 6 + static_cast<long>(n)));
        return true;
    }
    return false;
}

void PinPadDevice::cardTransmit(int slot, bool binary, const Apdu& command) {
    VirtualCard* c = card(slot);
    char status = c == nullptr ? '2' : !powered_[static_cast<size_t>(slot)] ? '3' : '0';
    std::vector<uint8_t> r;
    if (status == '0') {
        r = c->transmit(command);
        if (r.empty()) status = '3';  // the card gave no answer
    }
    if (r.size() < 2) r = {0x6F, 0x00};
    const uint8_t sw1 = r[r.size() - 2], sw2 = r[r.size() - 1];
    const std::vector<uint8_t> data(r.begin(), r.end() - 2);
    if (!binary) {
        // 'I' '0' '4' status SW1 SW2 FS data, all in hexadecimal text.
        answer(std::string("I04") + status + Hex({sw1, sw2}) + static_cast<char>(kFs) + Hex(data));
        return;
    }
    // 'I' '1' (last frame) or '2' (one more follows) '4' status, then a count of what follows:
    // SW1 SW2 FS and the data.
    size_t from = 0;
    do {
        const size_t n = std::min(kBinaryFrameData, data.size() - from);
        const bool last = from + n == data.size();
        Bytes msg;
        msg.reserve(8 + n);
        for (uint8_t b : {uint8_t('I'), uint8_t(last ? '1' : '2'), uint8_t('4'), uint8_t(status),
                          uint8_t(n + 3), sw1, sw2, uint8_t(kFs)}) {
            msg.push_back(b);
        }
        for (size_t k = from; k < from + n; ++k) msg.push_back(data[k]);
        answer(msg);
        from += n;
    } while (from < data.size());
}

}  // namespace sim
