// Translation of the link layer's internal codes into the codes the host sees.
#include "slot/translate.h"

#include "link/codes.h"
#include "tornikel.h"

// Maps a link-layer code to the host's code by a fixed table and keeps no state. Digit characters
// are let through before the switch, so '5' (53) comes back as 53, while the function keys have
// rows of their own. Several link codes share one host code, so the result can't be turned back
// into its cause. SlotVerifyPin passes the result of ScVerifyPin through here, but returns a
// SlotAttach failure as it is.
int16_t TranslateCode(int16_t internalCode) {
    if (internalCode >= '0' && internalCode <= '9') return internalCode;  // digit keys
    switch (internalCode) {
        case LNK_OK:
            return PP_OK;
        case LNK_KEY_F1:
            return PP_KEY_F1;
        case LNK_KEY_F2:
            return PP_KEY_F2;
        case LNK_KEY_F3:
            return PP_KEY_F3;
        case LNK_KEY_F4:
            return PP_KEY_F4;
        case LNK_KEY_CLEAR:
            return PP_KEY_CLEAR;
        case LNK_PARAM:
            return PP_ERR_PARAM;
        case LNK_TIMEOUT:
            return PP_ERR_TIMEOUT;
        case LNK_CANCEL:
        case LNK_SC_ABORTED:
            return PP_ERR_CANCELLED;
        case LNK_ALREADY:
            return PP_ERR_ALREADY_OPEN;
        case LNK_UNSUPPORTED:
            return PP_ERR_NOT_SUPPORTED;
        case LNK_PORT:
        case -403:
            return PP_ERR_PORT;
        // Seven link codes collapse here: the host can't tell a missing answer from an overflow.
        case LNK_NO_ANSWER:
        case LNK_SC_NO_ANSWER:
        case -82:
        case LNK_OVERFLOW:
        case LNK_NO_RECORD:
        case -5:
        case LNK_CLOSE_FAILED:
            return PP_ERR_COMM;
        case LNK_UNEXPECTED:
            return PP_ERR_BAD_ANSWER;
        case LNK_NO_TRACK:
            return PP_ERR_NO_TRACK;
        case LNK_KEY_REFUSED:
            return PP_ERR_MASTER_KEY;
        case LNK_SC_STATUS2:
            return PP_ERR_READER_2;
        case LNK_SC_STATUS3:
            return PP_ERR_READER_3;
        // VerifyTypedPin gives this same host code for an answer shorter than two bytes.
        case LNK_SC_STATUS:
        case LNK_SC_BAD_ANSWER:
            return PP_ERR_READER_ANSWER;
        case LNK_NOT_OPEN:
            return PP_ERR_NOT_READY;
        default:
            return PP_ERR_INTERNAL;
    }
}
