// CVM List processing.
#include "emv/cvm.h"

#include "config/trace.h"
#include "emv/offline_pin.h"
#include "emv/store.h"
#include "emv/terminal_data.h"

namespace {

enum : int16_t {
    kAmountsSize = 8,   // amounts X and Y in front of the rules (not used)
    kListMinimum = 10,  // the amounts and one rule
};

// CVM codes (the code byte without its top two bits) and the bit that lets the next rule be
// tried when this one fails.
enum : uint8_t {
    kCvmFail = 0x00,
    kCvmPlaintextPin = 0x01,
    kCvmOnlinePin = 0x02,
    kCvmPlaintextPinSignature = 0x03,
    kCvmEncipheredPin = 0x04,
    kCvmEncipheredPinSignature = 0x05,
    kCvmSignature = 0x1E,
    kCvmNone = 0x1F,
    kCvmCodeMask = 0x3F,
    kCvmApplyNext = 0x40,
};

// CVM Results byte 3.
enum : uint8_t { kResultUnknown = 0, kResultFailed = 1, kResultSuccessful = 2 };

enum class Outcome { Success, Failed, NextRule };

struct Verification {
    int16_t timeout;
    PP_ABORT_FN abort;
    uint16_t* flags;
    uint8_t* results;
};

void SetResults(uint8_t* results, uint8_t code, uint8_t condition, uint8_t result) {
    results[0] = code;
    results[1] = condition;
    results[2] = result;
}

// Conditions this terminal meets: always (00), not unattended cash, manual cash or cashback
// (02), and the terminal supports the CVM (03).
bool ConditionSatisfied(uint8_t condition) {
    return condition == 0x00 || condition == 0x02 || condition == 0x03;
}

// Plaintext PIN verified by the card, alone (01) or with signature (03). Sets *r to a
// failure that ends the whole flow (0 otherwise).
Outcome PlaintextPin(const Verification& v, uint8_t code, uint8_t condition, int16_t* r) {
    v.results[0] = code;
    v.results[1] = condition;
    *r = OfflinePinVerify(PIN_SELECTOR_EMV, v.timeout, v.abort);
    if (*r == PP_OK) {
        if ((code & kCvmCodeMask) == kCvmPlaintextPinSignature) *v.flags |= PP_CVM_SIGNATURE;
        *v.flags |= PP_CVM_OFFLINE_PIN;
        v.results[2] = kResultSuccessful;
        EmvTsi()[0] |= TSI1_CVM_PERFORMED;
        return Outcome::Success;
    }
    if (*r == PP_ERR_AUTH_BLOCKED || *r == PP_ERR_DATA_INVALIDATED) {
        EmvTvr()[2] |= TVR3_PIN_TRY_LIMIT_EXCEEDED;
    } else if (*r == PP_ERR_CANCELLED) {
        // PIN entry ended without a PIN.
        EmvTvr()[2] |= TVR3_PIN_NOT_ENTERED;
    } else {
        return Outcome::Failed;
    }
    *r = PP_OK;
    v.results[2] = kResultFailed;
    return Outcome::Failed;
}

// Applies one rule whose condition is satisfied.
Outcome ApplyRule(const Verification& v, uint8_t code, uint8_t condition, int16_t* r) {
    *r = PP_OK;
    switch (code & kCvmCodeMask) {
        case kCvmFail:
        case kCvmEncipheredPin:
        case kCvmEncipheredPinSignature:
            // Enciphered offline PIN is not offered by this terminal.
            SetResults(v.results, code, condition, kResultFailed);
            return Outcome::Failed;
        case kCvmPlaintextPin:
        case kCvmPlaintextPinSignature:
            return PlaintextPin(v, code, condition, r);
        case kCvmOnlinePin:
            SetResults(v.results, code, condition, kResultUnknown);
            *v.flags |= PP_CVM_ONLINE_PIN;
            EmvTvr()[2] |= TVR3_ONLINE_PIN_ENTERED;
            EmvTsi()[0] |= TSI1_CVM_PERFORMED;
            return Outcome::Success;
        case kCvmSignature:
            SetResults(v.results, code, condition, kResultUnknown);
            *v.flags |= PP_CVM_SIGNATURE;
            EmvTsi()[0] |= TSI1_CVM_PERFORMED;
            return Outcome::Success;
        case kCvmNone:
            SetResults(v.results, code, condition, kResultSuccessful);
            EmvTsi()[0] |= TSI1_CVM_PERFORMED;
            return Outcome::Success;
        default:
            // 06 to 1D and 20 to 3F: the next rule is tried whatever the code byte asks.
            EmvTvr()[2] |= TVR3_UNRECOGNISED_CVM;
            return Outcome::NextRule;
    }
}

// Processes the CVM List into v.results. Returns 0, -48 or the flow-ending PIN failure.
int16_t ProcessList(const Verification& v) {
    SetResults(v.results, 0x3F, 0x00, 0x00);
    if ((EmvAip()[0] & AIP1_CVM_SUPPORTED) == 0) return PP_OK;
    int16_t length = 0;
    uint8_t* list = nullptr;
    if (!StoreFind(0x8E, &length, &list)) {
        EmvTvr()[0] |= TVR1_ICC_DATA_MISSING;
        return PP_OK;
    }
    if (length < kListMinimum || (length & 1) != 0) return PP_ERR_CARD_DATA;

    for (int16_t i = kAmountsSize; i + 1 < length; i += 2) {
        const uint8_t code = list[i];
        const uint8_t condition = list[i + 1];
        if (!ConditionSatisfied(condition)) continue;
        int16_t r = PP_OK;
        const Outcome outcome = ApplyRule(v, code, condition, &r);
        if (r != PP_OK) return r;
        if (outcome == Outcome::Success) return PP_OK;
        if (outcome == Outcome::Failed && (code & kCvmApplyNext) == 0) break;
    }
    EmvTvr()[2] |= TVR3_CVM_NOT_SUCCESSFUL;
    EmvTsi()[0] |= TSI1_CVM_PERFORMED;
    return PP_OK;
}

}  // namespace

int16_t EmvCardholderVerification(int16_t timeout, PP_ABORT_FN abort, uint16_t* cvmFlags) {
    uint8_t results[EMV_CVM_RESULTS_SIZE];
    const Verification v = {timeout, abort, cvmFlags, results};
    int16_t r = ProcessList(v);
    if (r != PP_OK) return r;
    r = StoreAdd(0x9F34, EMV_CVM_RESULTS_SIZE, results, nullptr);
    if (r != PP_OK) return r;
    TraceHex("CVM Results", results, EMV_CVM_RESULTS_SIZE);
    return PP_OK;
}
