// A hostile card through the whole EMV transaction of the chip branch of PP_iGetCard: the
// purse card's answer-bytes test, selection (directory or list, nested directories, next
// occurrence, the menu), application data, SDA, restrictions, cardholder verification with the
// offline PIN dialogue, terminal action analysis, GENERATE AC and the security module's ARQC
// check, and the card data to the host. The answers of the card and of the module are the fuzz
// input, and every answer also goes through the trace's masking.
//
// Input: flags (bit 0 T=1; bit 1 a transaction date; bit 2 an interindustry module; bit 3 PIN
// entry cancelled; bits 4-5 wMode), keys (four 2-bit menu keys: confirm, F3, F2, cancel), then
// the answers (fake_card.h), shared by the card and the module in the order they are asked.
//
// The configuration holds a CA key with exponent 1 for RID A000000003 (RSA is then the
// identity below the modulus), so that the fuzzer reaches the checks of the recovered data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "card/chip_branch.h"
#include "config/config.h"
#include "emv/app_data.h"
#include "emv/store.h"
#include "fake_card.h"
#include "fake_pad.h"
#include "fuzz_support.h"
#include "slot/exchange_trace.h"
#include "slot/pad.h"
#include "tornikel.h"

namespace {

uint8_t g_flags = 0;
uint8_t g_keys = 0;
int g_keyCount = 0;

int16_t Display(const char* text) {
    if (text == nullptr || std::strlen(text) > 40) __builtin_trap();
    return PP_OK;
}

int16_t WaitKey(int16_t timeout, LinkAbortFn) {
    if (timeout == 0) return PP_ERR_TIMEOUT;  // nothing pressed before
    if (g_keyCount >= 8) return PP_KEY_CONFIRM;
    const int key = (g_keys >> (2 * (g_keyCount++ % 4))) & 3;
    static const int16_t kKeys[] = {PP_KEY_CONFIRM, PP_KEY_F3, PP_KEY_F2, PP_ERR_CANCELLED};
    return kKeys[key];
}

int16_t GetString(const char*, int16_t maxLength, int16_t, int32_t, LinkAbortFn, char* output) {
    output[0] = '\0';
    if ((g_flags & 0x08) != 0) return PP_ERR_CANCELLED;
    if (maxLength < 4) __builtin_trap();
    std::strcpy(output, "1234");
    return PP_OK;
}

const uint8_t kCardAnswerBytes[] = {0x3B, 0x65, 0x00, 0x00, 0x9C, 0x11};

int16_t Capabilities(int16_t slot, int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    if (request == PP_CAP_CARD_PRESENT) {
        data[0] = 0;
        *length = 1;
        return PP_OK;
    }
    if (request == PP_CAP_PROTOCOL) {
        data[0] = slot == PP_SLOT_CARD ? (g_flags & 1) : 0;
        *length = 1;
        return PP_OK;
    }
    if (request != PP_CAP_ANSWER) return PP_ERR_PARAM;
    if (slot != PP_SLOT_CARD) return fuzz::FakeModuleAnswer((g_flags & 0x04) != 0, length, data);
    std::memcpy(data, kCardAnswerBytes, sizeof kCardAnswerBytes);
    *length = static_cast<int16_t>(sizeof kCardAnswerBytes);
    return PP_OK;
}

const PadOps kPad = {
    Display,     WaitKey, GetString, fuzz::FakePadNoSwipe, fuzz::FakePadNoTrack, fuzz::FakePadPower,
    Capabilities};

// Every exchange is also masked as the trace would write it.
int16_t Transmit(int16_t commandLength, const uint8_t* command, int16_t answerSize,
                 int16_t* answerLength, uint8_t* answer) {
    const int16_t r = fuzz::FakeTransmit(commandLength, command, answerSize, answerLength, answer);
    uint8_t copy[EXCHANGE_ANSWER_MAX];
    int16_t n = commandLength < EXCHANGE_ANSWER_MAX ? commandLength : int16_t{EXCHANGE_ANSWER_MAX};
    std::memcpy(copy, command, static_cast<size_t>(n));
    ExchangeMaskCommand(1, copy, n);
    ExchangeMaskCardholderData(copy, n);
    n = *answerLength < EXCHANGE_ANSWER_MAX ? *answerLength : int16_t{EXCHANGE_ANSWER_MAX};
    if (n > 0) std::memcpy(copy, answer, static_cast<size_t>(n));
    ExchangeMaskAnswer(copy, n);
    if (n > 2) ExchangeMaskCardholderData(copy, static_cast<int16_t>(n - 2));
    return r;
}

int16_t CardCapabilities(int16_t request, int16_t* length, uint8_t* data) {
    return Capabilities(PP_SLOT_CARD, request, length, data);
}

const SlotCard kCard = {Transmit, CardCapabilities};

void AddApp(char type, const char* label, const uint8_t* aid, uint8_t length, uint8_t swipe) {
    AppEntry* e = &AppTable.aEntries[AppTable.wAppCount++];
    std::memset(e, 0, sizeof *e);
    e->cType = type;
    std::memcpy(e->abAid, aid, length);
    e->bAidLen = length;
    std::strncpy(e->szLabel, label, sizeof e->szLabel - 1);
    e->bSwipe = swipe;
}

void SetUpTerminal() {
    const std::string ini = fuzz::WorkDir() + "/PPTUKO.INI";
    std::string text = "[A000000003F1]\nExp=01\nMod00=";
    text += std::string(64, 'F') + "\nMod01=" + std::string(64, 'F') + "\n";
    fuzz::WriteFile(ini, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    g_terminalSettings.abCountry[0] = 0x00;
    g_terminalSettings.abCountry[1] = 0x76;
    g_terminalSettings.abAppVersion[0] = 0x00;
    g_terminalSettings.abAppVersion[1] = 0x84;
    g_terminalSettings.bVerifyExp = 1;
    AppTable.wAppCount = 0;
    const uint8_t credit[] = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};
    const uint8_t debit[] = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x20, 0x10};
    const uint8_t family[] = {0xA0, 0x00, 0x00, 0x00, 0x04};
    const uint8_t swipe[] = {0xA0, 0x00, 0x00, 0x00, 0x05, 0x10, 0x10};
    AddApp('C', "CREDITO", credit, sizeof credit, 0);
    AddApp('D', "DEBITO", debit, sizeof debit, 0);
    AddApp('C', "FAMILIA", family, sizeof family, 0);
    AddApp('C', "TARJA", swipe, sizeof swipe, 1);
    PlatSetClock(&fuzz::kFakeClock);
    PadInstall(&kPad);
}

bool Text(const char* s, size_t size) {
    return std::memchr(s, '\0', size) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetUpTerminal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 2) return 0;
    g_flags = input[0];
    g_keys = input[1];
    g_keyCount = 0;
    fuzz::FakeCardInstall(input + 2, size - 2, g_flags & 1);
    SlotCardInstall(PP_SLOT_CARD, &kCard);
    SlotCardInstall(PP_SLOT_SAM, &kCard);
    ExchangeForgetCardholderData();

    char track1[PP_TRACK1_SIZE] = "", track2[PP_TRACK2_SIZE] = "", pan[PP_PAN_SIZE] = "";
    char name[PP_NAME_SIZE] = "", data[PP_TRACK1_DATA_SIZE] = "";
    static char date[] = "20250115";
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 4;
    r.wMode = static_cast<uint16_t>((g_flags >> 4) & 3);
    r.pszDate = (g_flags & 2) != 0 ? date : nullptr;
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    r.pszTrack1Data = data;

    const int16_t rc = ChipBranch(&r);
    // Codes only: never a positive value, and the internal outcomes stay inside.
    if (rc > 0 || rc == -45 || rc == -9999) __builtin_trap();
    if (StoreLength() < 0 || StoreLength() > STORE_CAPACITY) __builtin_trap();
    int16_t staticLength = -1;
    EmvStaticData(&staticLength);
    if (staticLength < 0 || staticLength > EMV_STATIC_DATA_SIZE) __builtin_trap();
    if (!Text(track2, sizeof track2) || !Text(pan, sizeof pan) || !Text(name, sizeof name) ||
        !Text(data, sizeof data)) {
        __builtin_trap();
    }
    if (rc == PP_OK) {
        if (r.wCardType != PP_CARD_EMV) __builtin_trap();
        for (const char* p = pan; *p != '\0'; ++p) {
            if (*p < '0' || *p > '9') __builtin_trap();
        }
    }
    return 0;
}
