// PP_iMPDebit over hostile card and module answers. Input:
//   flags (1 byte): bits 0-1 TKR (3 counts as 1), bit 2 VerifyExp, bit 3 an interindustry
//     module, bit 4 a chip purse application instead of a purse card proper, bit 5 DebPIN,
//     bit 6 the older record layouts, bit 7 option flags 2 ask to invalidate a blocked purse;
//   the amount (2 bytes, most significant first; 0 is taken as 1);
//   then the answers of the card and the module, in the order the commands are sent, each a
//   length byte followed by that many bytes (the last one takes what remains).
// The PIN pad's calls answer at once (the confirm key, a typed PIN), sleeps take no time, and
// the purse session is the one the recognition leaves for a purse of 10000. Checked: the
// result is never a key value or positive, nothing is written past the output record, a
// success leaves a record ending in a carriage return, a failure leaves it spaces, and the
// purse session is over whatever happened.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/session.h"
#include "config/config.h"
#include "config/purse_params.h"
#include "emv/store.h"
#include "platform/platform.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/pad.h"
#include "fake_card.h"
#include "fake_pad.h"
#include "slot/slot_card.h"
#include "tornikel.h"

namespace {

int16_t g_mode = 1;

int16_t ReadRecord(char type, int16_t number, int16_t maxLength, char* buffer) {
    const char* text = nullptr;
    if (type == '?' && number == 0) text = "DBT123456789012345";
    if (type == 'Q' && number == 0) text = "LOG001ABCD";
    if (type == 'T' && number == 0) text = "TRN07";
    if (text == nullptr) return -220;
    std::strncpy(buffer, text, static_cast<size_t>(maxLength));
    return PP_OK;
}
int16_t Mode() {
    return g_mode;
}
const PurseRecordSource kRecords = {ReadRecord, Mode};

void SetSession(bool chip) {
    PurseSessionForget();
    PurseSession& s = g_purseSession;
    s.wPurseKind = chip ? PURSE_KIND_CHIP : PURSE_KIND_CARD;
    s.dwBalance = 10000;
    s.dwCounter = 16;
    s.wPinCapable = 2;
    s.bPinFormat = 2;
    std::strcpy(s.szCardDate, "240115");
    PurseSessionSetPan(chip ? "6012345678901234567?" : "6012345678901234");
    std::strcpy(s.szExpiry, "2712");
    std::strcpy(s.szServiceCode, "101");
    s.bProductRecord = '1';
    std::strcpy(s.szOperator, "OPR9862,R$  .1");
    g_purseApp = PurseAppRecord{};
    g_purseApp.wAppId = 0x5200;
    g_purseApp.bFileNoPin = 0x10;
    g_purseApp.bFilePin = 0x11;
    g_purseApp.bPinMode = 0x03;
    g_purseApp.dwPinThreshold = 5000;
    StoreClear();
    if (chip) {
        const uint8_t number[10] = {0x60, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x7F};
        const uint8_t expiry[3] = {0x27, 0x12, 0x31};
        const uint8_t sequence[2] = {0x00, 0x07};
        StoreAdd(0xDF5D, sizeof number, number, nullptr);
        StoreAdd(0x5F24, sizeof expiry, expiry, nullptr);
        StoreAdd(0x5F32, sizeof sequence, sequence, nullptr);
    }
}

// The output record with a guard on both sides.
struct Output {
    uint8_t before[8];
    uint8_t record[PP_DEBIT_OUTPUT_SIZE_CURRENCY];
    uint8_t after[8];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    uint32_t amount = static_cast<uint32_t>(data[1] << 8 | data[2]);
    fuzz::FakeCardAndModuleInstall(data + 3, size - 3, PP_ERR_COMM);
    fuzz::g_fakePad.displayMax = 2 * PP_DISPLAY_LINE_LEN + 2;
    fuzz::g_fakePad.interindustry = (flags & 0x08) != 0;
    fuzz::g_fakePad.cardAnswerAllowed = false;
    g_mode = (flags & 0x40) != 0 ? 0 : 1;
    const int16_t tkr = flags & 0x03;
    g_terminalSettings.wTkr = tkr == 3 ? 1 : tkr;
    g_terminalSettings.bVerifyExp = (flags & 0x04) != 0 ? 1 : 0;
    g_terminalSettings.bDebConf = 1;
    g_terminalSettings.bDebPin = (flags & 0x20) != 0 ? 1 : 0;

    PadInstall(&fuzz::kFakePad);
    PlatSetClock(&fuzz::kFrozenClock);
    PurseSetRecords(&kRecords);
    SamForget();
    SetSession((flags & 0x10) != 0);
    if (flags & 0x80) g_purseApp.bOptions2 = 0x01;
    SessionSetOpen(true);

    Output out;
    std::memset(&out, 0xA5, sizeof out);
    PurseDebitRequest r{};
    r.wSize = PP_PURSE_DEBIT_REQUEST_SIZE;
    r.iTimeout = 30;
    r.dwAmount = amount == 0 ? 1 : amount;
    r.wTransNo = 77;
    r.pszDateTime = "20240115103045";
    r.pOutput = out.record;
    const int16_t rc = PP_iMPDebit(&r);

    const size_t n = g_mode != 0 ? PP_DEBIT_OUTPUT_SIZE_CURRENCY : PP_DEBIT_OUTPUT_SIZE;
    for (size_t i = 0; i < sizeof out.before; ++i) {
        if (out.before[i] != 0xA5 || out.after[i] != 0xA5) __builtin_trap();
    }
    for (size_t i = n; i < sizeof out.record; ++i) {
        if (out.record[i] != 0xA5) __builtin_trap();
    }
    if (rc > 0) __builtin_trap();
    if (r.wLogStatus > PP_LOG_DEBIT_UNKNOWN || r.wReceipt > 1) __builtin_trap();
    if (rc == PP_OK) {
        const bool chip = (flags & 0x10) != 0;
        const size_t last = chip ? PP_DEBIT_OUTPUT_CHIP_LEN - 1 : n - 1;
        bool cr = false;
        for (size_t i = 0; i <= last; ++i) cr = cr || out.record[i] == '\r';
        if (!cr || r.wLogStatus == PP_LOG_DEBIT_UNKNOWN) __builtin_trap();
        if (g_purseSession.dwBalance + r.dwAmount != 10000) __builtin_trap();
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (out.record[i] != ' ') __builtin_trap();
        }
        if (g_purseSession.dwBalance != 10000) __builtin_trap();
    }
    if (rc != PP_ERR_PURSE_AMOUNT && g_purseSession.wPurseKind != PURSE_KIND_NONE) {
        __builtin_trap();
    }

    SessionSetOpen(false);
    SlotCardInstall(PP_SLOT_CARD, nullptr);
    SlotCardInstall(PP_SLOT_SAM, nullptr);
    PurseSetRecords(nullptr);
    PlatSetClock(nullptr);
    PadInstall(nullptr);
    return 0;
}
