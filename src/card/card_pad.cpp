// The PIN-pad calls of card acquisition: the exports by default.
#include "card/card_pad.h"

namespace {

const CardPadOps kExports = {PP_iDisplay,     PP_iWaitKey, PP_iMagCardWait,
                             PP_iMagCardRead, PP_iSCPower, PP_iSCGetCapabilities};

const CardPadOps* s_ops = &kExports;

}  // namespace

const CardPadOps* CardPad() {
    return s_ops;
}

void CardSetPad(const CardPadOps* ops) {
    s_ops = ops != nullptr ? ops : &kExports;
}
