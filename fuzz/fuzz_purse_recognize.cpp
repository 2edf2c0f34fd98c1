// The purse card recognition and the chip purse application over hostile card and module
// answers. Input:
//   flags (1 byte): bits 0-1 TKR (3 counts as 1), bit 2 VerifyExp, bit 3 an interindustry
//     module, bit 4 the chip purse application instead of the recognition, bit 5 no date,
//     bit 6 the older record layouts;
//   wMode (1 byte, taken modulo 4);
//   the answer bytes of the card: length byte (at most 15 taken), bytes;
//   then the answers of the card and the module, in the order the commands are sent, each a
//   length byte followed by that many bytes (the last one takes what remains).
// The PIN pad's calls answer at once (the confirm key to a menu), sleeps take no time, and the
// purse parameters are fixed records that offer the purse 5200 and the chip purse AID.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "config/purse_params.h"
#include "emv/store.h"
#include "platform/platform.h"
#include "purse/chip_purse.h"
#include "purse/purse_recognize.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/pad.h"
#include "fake_card.h"
#include "fake_pad.h"
#include "slot/slot_card.h"
#include "tornikel.h"

namespace {

int16_t g_mode = 1;

// Records that offer the purse 5200 (version '0') and the chip purse A0000001234501
// (version '1'), the operator record and a product accepting every card number.
int16_t ReadRecord(char type, int16_t number, int16_t maxLength, char* buffer) {
    const char* text = nullptr;
    if (type == 'L' && number == 0) text = "LST\x01\x02";
    if (type == 'O' && number == 0) text = "OPR9862,R$  .1";
    if (type == 'N' && number == 1) {
        text = g_mode != 0 ? "N16105200001011  MOEDEIRO        00  098601050000000000       030"
                           : "N1575200001011  MOEDEIRO        00  001050000000000       030";
    }
    if (type == 'N' && number == 2) {
        text = "N1631A0000001234501MOEDEIRO        00  098600000000000000       030";
    }
    if (type == 'X' && number == 0) text = "XLS\x01";
    if (type == 'W' && number == 1) {
        text = g_mode != 0 ? "W049P10A0F00429860000000000000000000000XXXL0000XXXXXX"
                           : "W046P10A0F00420000000000000000000000XXXL0000XXXXXX";
    }
    if (text == nullptr) return -220;
    std::strncpy(buffer, text, static_cast<size_t>(maxLength));
    return PP_OK;
}
int16_t Mode() {
    return g_mode;
}
const PurseRecordSource kRecords = {ReadRecord, Mode};

const uint8_t kChipAid[] = {0xA0, 0x00, 0x00, 0x01, 0x23, 0x45, 0x01};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const uint8_t mode = data[1] % 4;
    size_t answerLength = data[2];
    data += 3;
    size -= 3;
    if (answerLength > size) answerLength = size;
    fuzz::FakePadState& pad = fuzz::g_fakePad;
    pad.cardAnswerLength =
        static_cast<int16_t>(answerLength > PP_CAP_ANSWER_MAX ? PP_CAP_ANSWER_MAX : answerLength);
    std::memcpy(pad.cardAnswer, data, static_cast<size_t>(pad.cardAnswerLength));
    pad.cardAnswerAllowed = true;
    pad.displayMax = 2 * PP_DISPLAY_LINE_LEN + 1;
    pad.interindustry = (flags & 0x08) != 0;
    fuzz::FakeCardAndModuleInstall(data + answerLength, size - answerLength, PP_ERR_COMM);
    g_mode = (flags & 0x40) != 0 ? 0 : 1;

    const int16_t tkr = flags & 0x03;
    g_terminalSettings.wTkr = tkr == 3 ? 1 : tkr;
    g_terminalSettings.bVerifyExp = (flags & 0x04) != 0 ? 1 : 0;

    PadInstall(&fuzz::kFakePad);
    PlatSetClock(&fuzz::kFrozenClock);
    PurseSetRecords(&kRecords);
    PurseSessionForget();
    SamForget();
    StoreClear();
    g_purseApp = PurseAppRecord{};

    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE],
        track1Data[PP_TRACK1_DATA_SIZE];
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.wMode = mode;
    r.pszDate = (flags & 0x20) != 0 ? nullptr : "20250110";
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    r.pszTrack1Data = track1Data;
    track1[0] = track2[0] = pan[0] = name[0] = track1Data[0] = '\0';

    const int16_t rc = (flags & 0x10) != 0
                           ? PurseChipApplication(&r, kChipAid, sizeof kChipAid, nullptr)
                           : PurseRecognize(&r);
    if (rc > 0) __builtin_trap();
    if (std::strlen(pan) >= PP_PAN_SIZE || std::strlen(name) >= PP_NAME_SIZE ||
        std::strlen(track1) >= PP_TRACK1_SIZE || std::strlen(track2) >= PP_TRACK2_SIZE) {
        __builtin_trap();
    }
    if (rc != PP_OK && g_purseSession.wPurseKind != PURSE_KIND_NONE) __builtin_trap();
    if (StoreLength() < 0 || StoreLength() > STORE_CAPACITY) __builtin_trap();

    SlotCardInstall(PP_SLOT_CARD, nullptr);
    SlotCardInstall(PP_SLOT_SAM, nullptr);
    PurseSetRecords(nullptr);
    PlatSetClock(nullptr);
    PadInstall(nullptr);
    return 0;
}
