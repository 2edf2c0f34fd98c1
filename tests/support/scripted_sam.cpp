// Scripted security module behind the module's slot card and the PIN-pad calls.
#include "support/scripted_sam.h"

#include <gtest/gtest.h>

#include <cstring>

#include "slot/slot_card.h"
#include "tornikel.h"

namespace support {

namespace {

// The module the static callbacks work on; they use it without a null check, so they may run only
// while a module is installed.
ScriptedSam* g_sam = nullptr;

}  // namespace

// Keeps the calls in force in found_ and works on a copy of their table. Just the power and
// capability entries of the copy are replaced, so the other pad calls go straight to the functions
// that were there before.
ScriptedSam::ScriptedSam() : found_(Pad()), ops_(*Pad()) {
    if (g_sam != nullptr) ADD_FAILURE() << "a scripted module is installed already";
    g_sam = this;
    ops_.scPower = &ScriptedSam::Power;
    ops_.scGetCapabilities = &ScriptedSam::Capabilities;
    PadInstall(&ops_);
    const SlotCard card = {&ScriptedSam::Transmit, &ScriptedSam::CardCapabilities};
    SlotCardInstall(PP_SLOT_SAM, &card);
}

ScriptedSam::~ScriptedSam() {
    SlotCardInstall(PP_SLOT_SAM, nullptr);
    // Puts the earlier table back before g_sam is cleared, since Power and Capabilities
    // dereference it.
    PadInstall(found_);
    g_sam = nullptr;
}

ScriptedSam& ScriptedSam::Expect(const Bytes& command, const Bytes& answer) {
    // The three lists grow together, so one index gives the command, answer and code of a step;
    // each method that adds a step must push to all of them.
    commands_.push_back(command);
    answers_.push_back(answer);
    codes_.push_back(PP_OK);
    return *this;
}

ScriptedSam& ScriptedSam::ExpectFailure(const Bytes& command, int16_t code) {
    commands_.push_back(command);
    answers_.push_back({});
    codes_.push_back(code);
    return *this;
}

ScriptedSam& ScriptedSam::Atr(const Bytes& atr) {
    atr_ = atr;
    return *this;
}

ScriptedSam& ScriptedSam::FailPowerOn(int16_t code) {
    powerOnCode_ = code;
    return *this;
}

ScriptedSam& ScriptedSam::FailAtr(int16_t code) {
    atrCode_ = code;
    return *this;
}

int16_t ScriptedSam::Power(int16_t slot, int16_t action) {
    if (slot != PP_SLOT_SAM) return g_sam->found_->scPower(slot, action);
    g_sam->powerActions_.push_back(action);
    // Powering off succeeds even when FailPowerOn is set; any other action returns the scripted
    // code.
    return action == PP_POWER_OFF ? PP_OK : g_sam->powerOnCode_;
}

int16_t ScriptedSam::Capabilities(int16_t slot, int16_t request, int16_t* length, uint8_t* data) {
    if (slot != PP_SLOT_SAM) return g_sam->found_->scGetCapabilities(slot, request, length, data);
    *length = 0;
    // Requests other than the answer to reset get the same treatment as through the slot card: the
    // protocol is answered, anything else fails the test.
    if (request != PP_CAP_ANSWER) return CardCapabilities(request, length, data);
    ++g_sam->atrRequests_;
    // The request is already counted, and the length stays 0 when a failure is scripted.
    if (g_sam->atrCode_ != PP_OK) return g_sam->atrCode_;
    if (g_sam->atr_.size() > SLOT_CAPABILITY_SIZE) return PP_ERR_INTERNAL;
    if (!g_sam->atr_.empty()) std::memcpy(data, g_sam->atr_.data(), g_sam->atr_.size());
    *length = static_cast<int16_t>(g_sam->atr_.size());
    return PP_OK;
}

// The module slot's protocol is always reported as 0.
int16_t ScriptedSam::CardCapabilities(int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    if (request != PP_CAP_PROTOCOL) {
        ADD_FAILURE() << "module capability request " << request;
        return PP_ERR_PARAM;
    }
    data[0] = 0;
    *length = 1;
    return PP_OK;
}

// Compares each command with the step at next_ and returns that step's code or answer. Sent()
// receives the command before the comparison, so unexpected ones are visible there too.
int16_t ScriptedSam::Transmit(int16_t n, const uint8_t* command, int16_t answerSize,
                              int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    if (n < 0) return PP_ERR_INTERNAL;
    ScriptedSam& self = *g_sam;
    const Bytes sent(command, command + n);
    self.sent_.push_back(sent);
    if (self.next_ >= self.commands_.size()) {
        ADD_FAILURE() << "unexpected module command " << ToHex(sent);
        return PP_ERR_COMM;
    }
    const size_t step = self.next_;
    // On a mismatch next_ is left alone, so the expected command can still arrive later.
    if (self.commands_[step] != sent) {
        ADD_FAILURE() << "module command " << ToHex(sent) << ", expected "
                      << ToHex(self.commands_[step]);
        return PP_ERR_COMM;
    }
    // Moving on before the code is examined lets a scripted failure be followed by a different
    // result for the same command.
    ++self.next_;
    if (self.codes_[step] != PP_OK) return self.codes_[step];
    const Bytes& reply = self.answers_[step];
    // An answer too long for the buffer is refused whole, with the length left at 0, and the step
    // remains used.
    if (static_cast<int>(reply.size()) > answerSize) return PP_ERR_INTERNAL;
    if (!reply.empty()) std::memcpy(answer, reply.data(), reply.size());
    *answerLength = static_cast<int16_t>(reply.size());
    return PP_OK;
}

}  // namespace support
