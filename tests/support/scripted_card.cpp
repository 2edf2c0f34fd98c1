// Scripted customer card behind the slot card seam.
#include "support/scripted_card.h"

#include <gtest/gtest.h>

#include <cstring>

#include "slot/slot_card.h"
#include "tornikel.h"

namespace support {

namespace {

// The slot card calls are plain function pointers without a context argument, so the static
// functions reach the installed object through this pointer.
ScriptedCard* g_current = nullptr;

}  // namespace

ScriptedCard::ScriptedCard(uint8_t protocol) : protocolAnswer_{protocol} {
    // ADD_FAILURE does not stop the constructor, so the newer card still takes over the slot.
    if (g_current != nullptr) ADD_FAILURE() << "a scripted card is installed already";
    g_current = this;
    const SlotCard card = {&ScriptedCard::Transmit, &ScriptedCard::GetCapabilities};
    SlotCardInstall(PP_SLOT_CARD, &card);
}

ScriptedCard::~ScriptedCard() {
    SlotCardInstall(PP_SLOT_CARD, nullptr);
    g_current = nullptr;
}

ScriptedCard& ScriptedCard::Expect(const Bytes& command, const Bytes& answer) {
    // Code 0 marks a step that gives its answer; ExpectFailure stores a code that Transmit returns
    // in place of one.
    script_.push_back({command, answer, 0});
    return *this;
}

ScriptedCard& ScriptedCard::ExpectFailure(const Bytes& command, int16_t code) {
    script_.push_back({command, {}, code});
    return *this;
}

void ScriptedCard::SetProtocolAnswer(const Bytes& answer) {
    protocolAnswer_ = answer;
}

void ScriptedCard::FailProtocol(int16_t code) {
    protocolCode_ = code;
}

// Plays the script one step per matching command. The command and the offered buffer size are
// recorded before any check, so Sent() also shows commands that were refused. The answer length is
// zero on each path that fails.
int16_t ScriptedCard::Transmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                               int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    ScriptedCard* self = g_current;
    if (self == nullptr || commandLength < 0) return -90;
    Bytes sent(command, command + commandLength);
    self->sent_.push_back(sent);
    self->answerSizes_.push_back(answerSize);
    if (self->next_ >= self->script_.size()) {
        ADD_FAILURE() << "unexpected command " << ToHex(sent);
        return -90;
    }
    const Step& step = self->script_[self->next_];
    // A mismatch returns without moving next_, so the same step is still expected afterwards and
    // Finished() stays false until it is matched.
    if (step.command != sent) {
        ADD_FAILURE() << "command " << ToHex(sent) << ", expected " << ToHex(step.command);
        return -90;
    }
    // The step counts as used before its code is looked at, so a scripted failure is consumed as
    // well and a repeated command needs a step of its own.
    ++self->next_;
    if (step.code != 0) return step.code;
    if (static_cast<int>(step.answer.size()) > answerSize) {
        ADD_FAILURE() << "answer of " << step.answer.size() << " bytes for a buffer of "
                      << answerSize;
        return -7;
    }
    if (!step.answer.empty()) std::memcpy(answer, step.answer.data(), step.answer.size());
    *answerLength = static_cast<int16_t>(step.answer.size());
    return 0;
}

int16_t ScriptedCard::GetCapabilities(int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    ScriptedCard* self = g_current;
    if (self == nullptr) return -90;
    if (request != 772) {
        ADD_FAILURE() << "capability request " << request;
        return -8;
    }
    ++self->protocolRequests_;
    // The request has been counted by now, so ProtocolRequests() includes those made to fail.
    if (self->protocolCode_ != 0) return self->protocolCode_;
    // Checked before the copy, because the caller's buffer is taken to hold SLOT_CAPABILITY_SIZE
    // bytes.
    if (self->protocolAnswer_.size() > SLOT_CAPABILITY_SIZE) return -7;
    std::memcpy(data, self->protocolAnswer_.data(), self->protocolAnswer_.size());
    *length = static_cast<int16_t>(self->protocolAnswer_.size());
    return 0;
}

}  // namespace support
