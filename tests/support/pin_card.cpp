/*
 * Answers card commands by their leading header bytes and schedules the customer's typing for the
 * PIN prompt. A VERIFY is logged whole before its status word is chosen.
 */
#include "support/pin_card.h"

namespace support {

std::vector<uint8_t> PinCard::respond(const sim::Apdu& c) {
    if (c.size() >= 4 && c[0] == 0x80 && c[1] == 0xCA && c[2] == 0x9F && c[3] == 0x17) {
        return sim::HexBytes(tryCounter_);
    }
    if (c.size() >= 4 && c[0] == 0x00 && c[1] == 0x20) {
        verifies.push_back(sim::BytesHex(c));
        // With no status words scripted, every VERIFY gets 6F 00.
        if (verify_.empty()) return {0x6F, 0x00};
        const std::string sw = verify_.front();
        // The last word stays in the list: with "63C2", "9000" the third VERIFY gets 9000 again.
        if (verify_.size() > 1) verify_.pop_front();
        return sim::HexBytes(sw);
    }
    return {0x6D, 0x00};
}

void AnswerNextPinPrompt(sim::SimPad& pad, const std::string& pin, uint64_t delayMs) {
    sim::PadEvent event;
    if (pin.empty()) {
        event.kind = sim::PadEvent::Kind::Timeout;
    } else if (pin == "D") {
        event.kind = sim::PadEvent::Kind::Key;
        event.text = "D";
    } else {
        event.kind = sim::PadEvent::Kind::Text;
        event.text = pin;
    }
    pad.device().scheduleAfterScreen("DIGITE A SENHA", delayMs, event);
}

}  // namespace support
