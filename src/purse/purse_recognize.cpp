// Purse card recognition: the card's answer bytes tell a purse card proper from any other card.
// The identification, authentication and menu of a purse card proper come with the purse; until
// then a card that passes the answer-bytes test is not supported.
#include "purse/purse_recognize.h"

#include "purse/purse_session.h"
#include "slot/internal_codes.h"
#include "slot/pad.h"

namespace {

// Answer bytes of a purse card proper (byte 1 first): byte 1 with low nibble 1, byte 4 equal to
// 03, byte 5 with bit 0x01 clear; bytes 5 and 6 carry the card's status word.
const int16_t kAnswerMin = 6;
const uint8_t kFirstLowNibble = 0x01;
const uint8_t kFourthByte = 0x03;
const uint8_t kNoStatusBit = 0x01;
// Status word S: S & 02FF = 0200 tells a blocked PIN; a high nibble other than 9 a card that
// is unusable (62 84: its selection was refused).
const uint16_t kPinBlockedMask = 0x02FF;
const uint16_t kPinBlocked = 0x0200;
const uint16_t kStatusRefused = 0x6284;

}  // namespace

int16_t PurseRecognize(CardRequest* request) {
    (void)request;
    // The purse card command set starts at the card's root (directory depth 0); nothing of it
    // is sent before the answer bytes are judged.
    uint8_t answer[PP_CAP_ANSWER_MAX + 1] = {};
    int16_t length = 0;
    const int16_t rc = Pad()->scGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, answer);
    if (rc != PP_OK) return rc;
    if (length < kAnswerMin || (answer[0] & 0x0F) != kFirstLowNibble || answer[3] != kFourthByte ||
        (answer[4] & kNoStatusBit) != 0) {
        return CHIP_NOT_PURSE_CARD;
    }

    const uint16_t status = static_cast<uint16_t>(answer[4] << 8 | answer[5]);
    PurseSessionSetAtrStatus(status);
    if ((status & kPinBlockedMask) == kPinBlocked) return PP_ERR_PIN_BLOCKED;
    if ((status >> 12) != 0x9) {
        return status == kStatusRefused ? PP_ERR_CARD_BLOCKED : PP_ERR_CARD_CODING;
    }
    return PP_ERR_NOT_SUPPORTED;
}
