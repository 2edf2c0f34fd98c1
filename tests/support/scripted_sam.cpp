// Scripted security module behind the module's slot seam.
#include "support/scripted_sam.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sam/sam_slot.h"
#include "tornikel.h"

namespace support {

namespace {

ScriptedSam* g_sam = nullptr;

// Every access must address the module slot.
bool OnModuleSlot(int16_t slot) {
    if (slot == PP_SLOT_SAM) return true;
    ADD_FAILURE() << "module access on slot " << slot;
    return false;
}

}  // namespace

ScriptedSam::ScriptedSam() {
    if (g_sam != nullptr) ADD_FAILURE() << "a scripted module is installed already";
    g_sam = this;
    const SamSlotOps ops = {&ScriptedSam::Power, &ScriptedSam::AnswerToReset,
                            &ScriptedSam::Transmit};
    SamSlotInstall(&ops);
}

ScriptedSam::~ScriptedSam() {
    SamSlotInstall(nullptr);
    g_sam = nullptr;
}

ScriptedSam& ScriptedSam::Expect(const Bytes& command, const Bytes& answer) {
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
    if (!OnModuleSlot(slot)) return PP_ERR_SLOT;
    g_sam->powerActions_.push_back(action);
    return action == PP_POWER_OFF ? PP_OK : g_sam->powerOnCode_;
}

int16_t ScriptedSam::AnswerToReset(int16_t slot, int16_t* length, uint8_t* data) {
    *length = 0;
    if (!OnModuleSlot(slot)) return PP_ERR_SLOT;
    ++g_sam->atrRequests_;
    if (g_sam->atrCode_ != PP_OK) return g_sam->atrCode_;
    if (g_sam->atr_.size() > SAM_SLOT_ATR_SIZE) return PP_ERR_INTERNAL;
    if (!g_sam->atr_.empty()) std::memcpy(data, g_sam->atr_.data(), g_sam->atr_.size());
    *length = static_cast<int16_t>(g_sam->atr_.size());
    return PP_OK;
}

int16_t ScriptedSam::Transmit(int16_t slot, int16_t n, const uint8_t* command,
                              int16_t* answerLength, uint8_t* answer) {
    *answerLength = 0;
    if (!OnModuleSlot(slot) || n < 0) return PP_ERR_SLOT;
    ScriptedSam& self = *g_sam;
    const Bytes sent(command, command + n);
    self.sent_.push_back(sent);
    if (self.next_ >= self.commands_.size()) {
        ADD_FAILURE() << "unexpected module command " << ToHex(sent);
        return PP_ERR_COMM;
    }
    const size_t step = self.next_;
    if (self.commands_[step] != sent) {
        ADD_FAILURE() << "module command " << ToHex(sent) << ", expected "
                      << ToHex(self.commands_[step]);
        return PP_ERR_COMM;
    }
    ++self.next_;
    if (self.codes_[step] != PP_OK) return self.codes_[step];
    const Bytes& reply = self.answers_[step];
    if (reply.size() > SAM_SLOT_ANSWER_SIZE) return PP_ERR_INTERNAL;
    if (!reply.empty()) std::memcpy(answer, reply.data(), reply.size());
    *answerLength = static_cast<int16_t>(reply.size());
    return PP_OK;
}

}  // namespace support
