// Terminal action analysis.
#include "emv/action_analysis.h"

#include "util/convert.h"
#include "config/trace.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "tornikel.h"

namespace {

// The terminal action code for denial: SDA failed and DDA failed. There are no terminal
// action codes for default or online.
const uint8_t kTacDenial[EMV_TVR_SIZE] = {TVR1_SDA_FAILED | TVR1_DDA_FAILED, 0x00, 0x00, 0x00,
                                          0x00};
const uint8_t kNoIac[EMV_TVR_SIZE] = {};
const uint8_t kDeclinedOffline[] = {'Z', '1'};

}  // namespace

int16_t EmvTerminalActionAnalysis(bool* decline) {
    *decline = false;
    const uint8_t* iacDenial = kNoIac;
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (StoreFind(0x9F0E, &length, &value)) {
        if (length != EMV_TVR_SIZE) return PP_ERR_CARD_DATA;
        iacDenial = value;
    }
    const uint8_t* tvr = EmvTvr();
    TraceHex("TVR   ", tvr, EMV_TVR_SIZE);
    TraceHex("IACden", iacDenial, EMV_TVR_SIZE);
    if (!AnyCommonBit(iacDenial, tvr, EMV_TVR_SIZE) &&
        !AnyCommonBit(kTacDenial, tvr, EMV_TVR_SIZE)) {
        return PP_OK;
    }
    TraceLine("*** Transacao negada pelo terminal");
    *decline = true;
    return StoreAdd(0x8A, sizeof kDeclinedOffline, kDeclinedOffline, nullptr);
}
