/*
 * host_test.exe - a minimal payment host for TORNIKEL.dll, linked with its import library.
 *
 * Runs PP_iOpen, PP_pszIdentification, PP_iDisplay, PP_iWaitKey, PP_iGetString and PP_iClose
 * in this order, prints each result, and compares it with what the command line expects.
 * It also checks that every export is reachable by name and by its ordinal and that both
 * give the function the import library binds, and that the ten bitmaps load.
 *
 *   host_test [--open RC] [--ident TEXT | --ident-prefix TEXT] [--display TEXT]
 *             [--display-rc RC] [--key VALUE] [--string TEXT] [--string-rc RC]
 *             [--max N] [--timeout SECONDS] [--prompt TEXT] [--no-key] [--no-string]
 *             [--mag TRACK2 TRACK1] [--card PAN NAME TRACK1 TRACK2]
 *             [--pin ACCOUNT WORKINGKEY K BLOCK] [--apdu COMMAND ANSWER]...
 *             [--mpb TYPE NUMBER TEXT MODE] [--emv PAN NAME TRACK2 TRACK1DATA APPCODE CVM MODE]
 *             [--purse PAN APPCODE BALANCE AMOUNT]
 *
 * Defaults: every result 0 except PP_iWaitKey's (a key value or a code, compared only when
 * --key is given), a 30-second time-out, at most 16 characters. Exits 0 when everything matched, 1
 * otherwise, 2 on a usage error.
 *
 * The card cases run after the text entry, in this order:
 *   --mag    shows "DESLIZE O CARTAO", waits for a swipe (PP_iMagCardWait) and compares both
 *            tracks read with PP_iMagCardRead.
 *   --card   PP_iGetCard with the 44-byte record, then with the 41-byte one: result 0, card
 *            type 1 at offset 36 (34), the PAN, name and track outputs, and the bytes after the
 *            record untouched.
 *   --pin    PP_iGetPIN with the 32-byte record, then with the 30-byte one, master key K: the
 *            PIN block (16 upper-case hexadecimal characters) must be BLOCK both times.
 *   --emv    PP_iGetCard with an inserted EMV card, the 44-byte record, then the 41-byte one:
 *            result 0, card type 3, the application code, the cardholder verification flags
 *            and (44-byte form only) the mode written back, the PAN, name, track 2 and
 *            track 1 discretionary data, and the bytes after the record untouched.
 *   --apdu   shows "INSIRA O CHIP", waits for a card in slot 0, powers it on and sends each
 *            COMMAND (hexadecimal) with PP_iSCTransmit, comparing the answer (data and status
 *            word) with ANSWER; powers the card off at the end.
 *
 *   --purse  the purse, last: PP_iGetCard (purse only) with an inserted purse card in the
 *            44-byte record, then in the 41-byte one: result 0, card type 4 and the application
 *            code at their offsets, the PAN, PP_iMPGetBalance giving BALANCE; then PP_iMPDebit of
 *            AMOUNT (the customer confirms and keys the PIN): result 0, wLogStatus 0, the
 *            output record's new balance and carriage return, nothing written after it, the
 *            purse session ended; the card read again with the new balance, and its log read
 *            one record per call up to PP_ERR_PURSE_LOG_END, the newest record the debit.
 *
 * Before PP_iOpen, independent of the PIN pad:
 *   --mpb    loads the parameter library MPBSIM.DLL with LoadLibrary, checks that its 18
 *            MPB_i functions resolve by name, reads record TYPE (a letter) NUMBER with
 *            MPB_iReadParameter (__stdcall) and compares it with TEXT, reads it again into a
 *            buffer of exactly its length (no terminator, nothing written beyond), compares
 *            MPB_iGetMode with MODE, and unloads the library.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "tornikel.h"

struct Options {
    int openRc;
    const char* ident;
    int identPrefix;
    const char* display;
    int displayRc;
    int checkKey;
    int key;
    int runKey;
    const char* string;
    int stringRc;
    int runString;
    int maxLength;
    int timeout;
    const char* prompt;
    const char* mag[2];     /* track 2, track 1 */
    const char* card[4];    /* PAN, name, track 1, track 2 */
    const char* pin[4];     /* account, working key, master key number, block */
    const char* apdu[8][2]; /* command, answer */
    int apdus;
    const char* mpb[4];   /* record type, number, text, mode */
    const char* emv[7];   /* PAN, name, track 2, track 1 data, application code, CVM flags, mode */
    const char* purse[4]; /* PAN, application code, balance, amount */
};

static int ParseInt(const char* text, int* out);

/* Any function's address, for comparing them (casts to void (*)(void) are always allowed). */
typedef void (*AnyFn)(void);

static int g_failures;
static int g_checks;

static void Expect(const char* what, long got, long want) {
    ++g_checks;
    if (got == want) {
        printf("%s: %ld\n", what, got);
    } else {
        printf("%s: %ld, expected %ld  <-- MISMATCH\n", what, got, want);
        ++g_failures;
    }
}

static void ExpectText(const char* what, const char* got, const char* want, int prefix) {
    ++g_checks;
    size_t n = prefix ? strlen(want) : strlen(want) + 1;
    if (got != NULL && strncmp(got, want, n) == 0) {
        printf("%s: \"%s\"\n", what, got);
    } else {
        printf("%s: \"%s\", expected %s\"%s\"  <-- MISMATCH\n", what, got ? got : "(null)",
               prefix ? "a text beginning with " : "", want);
        ++g_failures;
    }
}

/* The function an import thunk jumps to: MinGW may hand out the address of the thunk
 * (jmp dword ptr [import slot]) instead of the imported function's. */
static AnyFn ThroughThunk(AnyFn f) {
    const unsigned char* code;
    memcpy(&code, &f, sizeof code);
    if (code[0] == 0xFF && code[1] == 0x25) {
        AnyFn* slot;
        memcpy(&slot, code + 2, sizeof slot);
        return *slot;
    }
    return f;
}

/* Every export by name and by ordinal from the loaded DLL, against the import library's
 * binding. */
static void CheckExports(void) {
    const struct {
        const char* name;
        int ordinal;
        AnyFn bound;
    } exports[] = {
        {"PP_iOpen", 1, (AnyFn)PP_iOpen},
        {"PP_iClose", 2, (AnyFn)PP_iClose},
        {"PP_pszIdentification", 3, (AnyFn)PP_pszIdentification},
        {"PP_iDisplay", 10, (AnyFn)PP_iDisplay},
        {"PP_iGetPIN", 11, (AnyFn)PP_iGetPIN},
        {"PP_iGetCard", 12, (AnyFn)PP_iGetCard},
        {"PP_iGetString", 13, (AnyFn)PP_iGetString},
        {"PP_iWaitKey", 14, (AnyFn)PP_iWaitKey},
        {"PP_iMagCardWait", 15, (AnyFn)PP_iMagCardWait},
        {"PP_iMagCardRead", 16, (AnyFn)PP_iMagCardRead},
        {"PP_iSCPower", 17, (AnyFn)PP_iSCPower},
        {"PP_iSCGetCapabilities", 18, (AnyFn)PP_iSCGetCapabilities},
        {"PP_iSCTransmit", 19, (AnyFn)PP_iSCTransmit},
        {"PP_iRemoveCard", 20, (AnyFn)PP_iRemoveCard},
        {"PP_iSCVerifyPIN", 21, (AnyFn)PP_iSCVerifyPIN},
        {"PP_iMPCheckPurse", 40, (AnyFn)PP_iMPCheckPurse},
        {"PP_iMPBlackList", 41, (AnyFn)PP_iMPBlackList},
        {"PP_iMPDebit", 42, (AnyFn)PP_iMPDebit},
        {"PP_iMPShowBalance", 43, (AnyFn)PP_iMPShowBalance},
        {"PP_iMPReadLog", 44, (AnyFn)PP_iMPReadLog},
        {"PP_iMPGetCardInfo", 45, (AnyFn)PP_iMPGetCardInfo},
        {"PP_iMPGetSamInfo", 46, (AnyFn)PP_iMPGetSamInfo},
        {"PP_iMPGetBalance", 47, (AnyFn)PP_iMPGetBalance},
    };
    HMODULE dll = GetModuleHandleA("TORNIKEL.dll");
    ++g_checks;
    if (dll == NULL) {
        printf("GetModuleHandle(TORNIKEL.dll) failed  <-- MISMATCH\n");
        ++g_failures;
        return;
    }
    int bad = 0;
    for (size_t i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
        AnyFn byName = (AnyFn)GetProcAddress(dll, exports[i].name);
        AnyFn byOrdinal = (AnyFn)GetProcAddress(dll, MAKEINTRESOURCEA(exports[i].ordinal));
        if (byName == NULL || byName != byOrdinal || byName != ThroughThunk(exports[i].bound)) {
            printf("export %s: by name %p, by ordinal %d %p, imported %p  <-- MISMATCH\n",
                   exports[i].name, (void*)byName, exports[i].ordinal, (void*)byOrdinal,
                   (void*)ThroughThunk(exports[i].bound));
            bad = 1;
        }
    }
    if (bad) {
        ++g_failures;
    } else {
        printf("exports: 23 by name and ordinal\n");
    }
}

/* The ten pictures load as 8-bit DIB sections of their sizes. */
static void CheckBitmaps(void) {
    static const struct {
        const char* name;
        int width;
        int height;
    } bitmaps[] = {
        {"GC1BMP", 150, 165}, {"GC2BMP", 150, 165}, {"GC3BMP", 150, 165}, {"GC4BMP", 150, 165},
        {"GP1BMP", 150, 146}, {"GP2BMP", 150, 146}, {"GP3BMP", 150, 146}, {"GP4BMP", 150, 146},
        {"DB1BMP", 150, 146}, {"DB2BMP", 150, 146},
    };
    HMODULE dll = GetModuleHandleA("TORNIKEL.dll");
    int bad = 0;
    ++g_checks;
    for (size_t i = 0; i < sizeof bitmaps / sizeof bitmaps[0]; ++i) {
        HBITMAP picture =
            (HBITMAP)LoadImageA(dll, bitmaps[i].name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        BITMAP info;
        memset(&info, 0, sizeof info);
        if (picture == NULL || GetObjectA(picture, sizeof info, &info) == 0 ||
            info.bmWidth != bitmaps[i].width || info.bmHeight != bitmaps[i].height ||
            info.bmBitsPixel != 8) {
            printf("bitmap %s: %ldx%ld, %d bits per pixel, expected %dx%d, 8  <-- MISMATCH\n",
                   bitmaps[i].name, info.bmWidth, info.bmHeight, info.bmBitsPixel, bitmaps[i].width,
                   bitmaps[i].height);
            bad = 1;
        }
        if (picture != NULL) DeleteObject(picture);
    }
    if (bad) {
        ++g_failures;
    } else {
        printf("bitmaps: 10 loaded with LoadImage\n");
    }
}

/* Hexadecimal text to bytes; -1 when it is not pairs of hexadecimal digits or too long. */
static int HexToBin(const char* hex, unsigned char* out, int size) {
    int n = 0;
    for (; hex[0] != '\0'; hex += 2) {
        unsigned int byte;
        if (hex[1] == '\0' || n == size || sscanf(hex, "%2x", &byte) != 1) return -1;
        out[n++] = (unsigned char)byte;
    }
    return n;
}

static void PrintHex(const char* what, const unsigned char* bytes, int n) {
    printf("%s (%d bytes): ", what, n);
    for (int i = 0; i < n; ++i) printf("%02X", bytes[i]);
    printf("\n");
}

static int16_t TK_API NoAbort(void) {
    return 0;
}

/* A swipe read with PP_iMagCardWait and PP_iMagCardRead. */
static void MagCase(const struct Options* o) {
    char track[PP_TRACK1_SIZE];
    Expect("PP_iDisplay(\"DESLIZE O CARTAO\")", PP_iDisplay("DESLIZE O CARTAO"), 0);
    Expect("PP_iMagCardWait", PP_iMagCardWait((int16_t)o->timeout, NoAbort), 0);
    Expect("PP_iMagCardRead(2)", PP_iMagCardRead(PP_TRACK_2, sizeof track, track), 0);
    ExpectText("track 2", track, o->mag[0], 0);
    Expect("PP_iMagCardRead(1)", PP_iMagCardRead(PP_TRACK_1, sizeof track, track), 0);
    ExpectText("track 1", track, o->mag[1], 0);
}

/* The record is written into `record` at offset 0; the rest of the 64 bytes is 0xA5. */
static void CardCase(const struct Options* o, int packed) {
    unsigned char record[64];
    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE];
    char track1Data[PP_TRACK1_DATA_SIZE];
    const size_t size = packed ? sizeof(CardRequestPacked) : sizeof(CardRequest);
    const size_t typeOffset = packed ? 34 : 36;
    char what[64];
    memset(record, 0xA5, sizeof record);
    memset(track1Data, 'x', sizeof track1Data);
/* Fills record form r (both forms share the field names, not the layout) for this call's
   buffers and copies it to the start of `record`. */
#define FILL_CARD_REQUEST(r, recordSize)    \
    do {                                    \
        memset(&(r), 0, sizeof(r));         \
        (r).wSize = (recordSize);           \
        (r).iTimeout = (int16_t)o->timeout; \
        (r).pszDate = "20260101";           \
        (r).pszTrack1 = track1;             \
        (r).pszTrack2 = track2;             \
        (r).pszPan = pan;                   \
        (r).pszName = name;                 \
        (r).pszTrack1Data = track1Data;     \
        (r).wCardType = 0xFFFF;             \
        memcpy(record, &(r), sizeof(r));    \
    } while (0)
    if (packed) {
        CardRequestPacked r;
        FILL_CARD_REQUEST(r, PP_CARD_REQUEST_PACKED_SIZE);
    } else {
        CardRequest r;
        FILL_CARD_REQUEST(r, PP_CARD_REQUEST_SIZE);
    }
#undef FILL_CARD_REQUEST
    snprintf(what, sizeof what, "PP_iGetCard (%u-byte record)", (unsigned)size);
    Expect(what, PP_iGetCard((CardRequest*)record), 0);
    uint16_t cardType, cvmFlags, appCode;
    memcpy(&cardType, record + typeOffset, 2);
    memcpy(&cvmFlags, record + typeOffset + 2, 2);
    memcpy(&appCode, record + typeOffset + 4, 2);
    snprintf(what, sizeof what, "wCardType at offset %u", (unsigned)typeOffset);
    Expect(what, cardType, PP_CARD_MAGNETIC);
    Expect("wCvmFlags", cvmFlags, 0);
    Expect("wAppCode", appCode, 0);
    Expect("bAppByte", record[typeOffset + 6], 0);
    ExpectText("pszPan", pan, o->card[0], 0);
    ExpectText("pszName", name, o->card[1], 0);
    ExpectText("pszTrack1", track1, o->card[2], 0);
    ExpectText("pszTrack2", track2, o->card[3], 0);
    int touched = 0;
    for (size_t i = size; i < sizeof record; ++i) touched += record[i] != 0xA5;
    snprintf(what, sizeof what, "bytes changed after the %u-byte record", (unsigned)size);
    Expect(what, touched, 0);
}

/* An EMV transaction: the record at the start of `record`, the rest of its 64 bytes 0xA5. */
static void EmvCase(const struct Options* o, int packed) {
    unsigned char record[64];
    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE];
    char track1Data[PP_TRACK1_DATA_SIZE];
    const size_t size = packed ? sizeof(CardRequestPacked) : sizeof(CardRequest);
    const size_t typeOffset = packed ? 34 : 36;
    int appCode = 0, cvm = 0, mode = 0;
    char what[64];
    ParseInt(o->emv[4], &appCode); /* checked in main */
    ParseInt(o->emv[5], &cvm);
    ParseInt(o->emv[6], &mode);
    memset(record, 0xA5, sizeof record);
#define FILL_EMV_REQUEST(r, recordSize)     \
    do {                                    \
        memset(&(r), 0, sizeof(r));         \
        (r).wSize = (recordSize);           \
        (r).iTimeout = (int16_t)o->timeout; \
        (r).pszDate = "20250615";           \
        (r).pszTrack1 = track1;             \
        (r).pszTrack2 = track2;             \
        (r).pszPan = pan;                   \
        (r).pszName = name;                 \
        (r).pszTrack1Data = track1Data;     \
        memcpy(record, &(r), sizeof(r));    \
    } while (0)
    if (packed) {
        CardRequestPacked r;
        FILL_EMV_REQUEST(r, PP_CARD_REQUEST_PACKED_SIZE);
    } else {
        CardRequest r;
        FILL_EMV_REQUEST(r, PP_CARD_REQUEST_SIZE);
    }
#undef FILL_EMV_REQUEST
    snprintf(what, sizeof what, "PP_iGetCard, EMV (%u-byte record)", (unsigned)size);
    Expect(what, PP_iGetCard((CardRequest*)record), 0);
    uint16_t cardType, cvmFlags, code, wMode;
    memcpy(&cardType, record + typeOffset, 2);
    memcpy(&cvmFlags, record + typeOffset + 2, 2);
    memcpy(&code, record + typeOffset + 4, 2);
    memcpy(&wMode, record + 8, 2);
    snprintf(what, sizeof what, "wCardType at offset %u", (unsigned)typeOffset);
    Expect(what, cardType, PP_CARD_EMV);
    Expect("wCvmFlags", cvmFlags, cvm);
    Expect("wAppCode", code, appCode);
    Expect("bAppByte", record[typeOffset + 6], 0);
    /* The packed form's mode is not written back. */
    Expect("wMode", wMode, packed ? 0 : mode);
    ExpectText("pszPan", pan, o->emv[0], 0);
    ExpectText("pszName", name, o->emv[1], 0);
    ExpectText("pszTrack2", track2, o->emv[2], 0);
    ExpectText("pszTrack1Data", track1Data, o->emv[3], 0);
    ExpectText("pszTrack1", track1, "", 0);
    int touched = 0;
    for (size_t i = size; i < sizeof record; ++i) touched += record[i] != 0xA5;
    snprintf(what, sizeof what, "bytes changed after the %u-byte record", (unsigned)size);
    Expect(what, touched, 0);
}

static void PinCase(const struct Options* o, int shortForm) {
    char block[PP_PIN_BLOCK_LEN + 1];
    int key = 0;
    int16_t rc;
    ParseInt(o->pin[2], &key); /* checked in main */
    memset(block, 0, sizeof block);
    if (shortForm) {
        PinRequestShort r;
        memset(&r, 0, sizeof r);
        r.wSize = PP_PIN_REQUEST_SHORT_SIZE;
        r.pszMessage = "SENHA:";
        r.iTimeout = (int16_t)o->timeout;
        r.pszAccount = o->pin[0];
        r.wMasterKey = (uint16_t)key;
        r.pszWorkingKey = o->pin[1];
        r.pszPinBlock = block;
        rc = PP_iGetPIN((PinRequest*)&r);
        Expect("PP_iGetPIN (30-byte record)", rc, 0);
    } else {
        PinRequest r;
        memset(&r, 0, sizeof r);
        r.wSize = PP_PIN_REQUEST_SIZE;
        r.iTimeout = (int16_t)o->timeout;
        r.pszMessage = "VALOR 10,00\rSENHA:";
        r.pszAccount = o->pin[0];
        r.wMasterKey = (uint16_t)key;
        r.pszWorkingKey = o->pin[1];
        r.pszPinBlock = block;
        rc = PP_iGetPIN(&r);
        Expect("PP_iGetPIN (32-byte record)", rc, 0);
    }
    ExpectText("PIN block", block, o->pin[3], 0);
}

/* Waits up to the time-out for a card in slot 0, powers it and sends the commands. */
static void ApduCase(const struct Options* o) {
    uint8_t present = 0;
    int16_t length = 0;
    Expect("PP_iDisplay(\"INSIRA O CHIP\")", PP_iDisplay("INSIRA O CHIP"), 0);
    for (int i = 0; i < o->timeout * 10 && present != 2; ++i) {
        if (PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_CARD_PRESENT, &length, &present) != 0) break;
        if (present != 2) Sleep(100);
    }
    Expect("card present in slot 0", present, 2);
    Expect("PP_iSCPower(0, on)", PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON), 0);
    for (int i = 0; i < o->apdus; ++i) {
        unsigned char command[PP_SC_COMMAND_MAX + 1], want[PP_SC_ANSWER_SIZE];
        unsigned char answer[PP_SC_ANSWER_SIZE];
        const int n = HexToBin(o->apdu[i][0], command, PP_SC_COMMAND_MAX + 1);
        const int wanted = HexToBin(o->apdu[i][1], want, sizeof want);
        int16_t got = -1;
        PrintHex("command", command, n);
        Expect("PP_iSCTransmit", PP_iSCTransmit(PP_SLOT_CARD, (int16_t)n, command, &got, answer),
               0);
        PrintHex("answer", answer, got > 0 ? got : 0);
        ++g_checks;
        if (got != wanted || memcmp(answer, want, (size_t)wanted) != 0) {
            printf("answer: %d bytes, expected %d: %s  <-- MISMATCH\n", got, wanted, o->apdu[i][1]);
            ++g_failures;
        }
    }
    Expect("PP_iSCPower(0, off)", PP_iSCPower(PP_SLOT_CARD, PP_POWER_OFF), 0);
}

/* PP_iGetCard for the purse (mode 3) in either record form, the record at the start of
 * `record` (the rest of its 64 bytes 0xA5); then the balance. Returns the card request's code. */
static int PurseRead(const struct Options* o, int packed, long balance) {
    unsigned char record[64];
    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE];
    const size_t size = packed ? sizeof(CardRequestPacked) : sizeof(CardRequest);
    const size_t typeOffset = packed ? 34 : 36;
    int appCode = 0;
    char what[80];
    ParseInt(o->purse[1], &appCode); /* checked in main */
    memset(record, 0xA5, sizeof record);
    track1[0] = track2[0] = pan[0] = name[0] = '\0';
#define FILL_PURSE_REQUEST(r, recordSize)   \
    do {                                    \
        memset(&(r), 0, sizeof(r));         \
        (r).wSize = (recordSize);           \
        (r).iTimeout = (int16_t)o->timeout; \
        (r).wMode = PP_MODE_PURSE;          \
        (r).pszDate = "20250615";           \
        (r).pszTrack1 = track1;             \
        (r).pszTrack2 = track2;             \
        (r).pszPan = pan;                   \
        (r).pszName = name;                 \
        memcpy(record, &(r), sizeof(r));    \
    } while (0)
    if (packed) {
        CardRequestPacked r;
        FILL_PURSE_REQUEST(r, PP_CARD_REQUEST_PACKED_SIZE);
    } else {
        CardRequest r;
        FILL_PURSE_REQUEST(r, PP_CARD_REQUEST_SIZE);
    }
#undef FILL_PURSE_REQUEST
    snprintf(what, sizeof what, "PP_iGetCard, purse (%u-byte record)", (unsigned)size);
    const int rc = PP_iGetCard((CardRequest*)record);
    Expect(what, rc, 0);
    uint16_t cardType, code;
    memcpy(&cardType, record + typeOffset, 2);
    memcpy(&code, record + typeOffset + 4, 2);
    snprintf(what, sizeof what, "wCardType at offset %u", (unsigned)typeOffset);
    Expect(what, cardType, PP_CARD_PURSE);
    snprintf(what, sizeof what, "wAppCode at offset %u", (unsigned)typeOffset + 4);
    Expect(what, code, appCode);
    ExpectText("pszPan", pan, o->purse[0], 0);
    int touched = 0;
    for (size_t i = size; i < sizeof record; ++i) touched += record[i] != 0xA5;
    snprintf(what, sizeof what, "bytes changed after the %u-byte record", (unsigned)size);
    Expect(what, touched, 0);
    uint32_t got = 0;
    Expect("PP_iMPGetBalance", PP_iMPGetBalance(&got), 0);
    Expect("balance", (long)got, balance);
    return rc;
}

/* The packed BCD digits of `n` bytes as a number. */
static long BcdValue(const unsigned char* bytes, int n) {
    long v = 0;
    for (int i = 0; i < n; ++i) v = v * 100 + (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F);
    return v;
}

/* The purse: read in both record forms, a debit, the card read again and its log. */
static void PurseCase(const struct Options* o) {
    int balance = 0, amount = 0;
    ParseInt(o->purse[2], &balance); /* checked in main */
    ParseInt(o->purse[3], &amount);
    if (PurseRead(o, 0, balance) != 0 || PurseRead(o, 1, balance) != 0) return;

    /* The output record of the currency mode (100 bytes), then guard bytes. */
    unsigned char out[PP_DEBIT_OUTPUT_SIZE_CURRENCY + 8];
    memset(out, 0xA5, sizeof out);
    PurseDebitRequest d;
    memset(&d, 0, sizeof d);
    d.wSize = PP_PURSE_DEBIT_REQUEST_SIZE;
    d.iTimeout = (int16_t)o->timeout;
    d.dwAmount = (uint32_t)amount;
    d.wTransNo = 42;
    d.pszDateTime = "20250615143005";
    d.pOutput = out;
    Expect("sizeof(PurseDebitRequest)", (long)sizeof d, PP_PURSE_DEBIT_REQUEST_SIZE);
    Expect("PP_iMPDebit", PP_iMPDebit(&d), 0);
    Expect("wLogStatus", d.wLogStatus, PP_LOG_DONE);
    /* p = 18 in currency mode: the new balance at p+42 to p+45, the carriage return at p+82. */
    Expect("debit output: new balance", BcdValue(out + 59, 4), (long)balance - amount);
    Expect("debit output: carriage return at 100", out[PP_DEBIT_OUTPUT_SIZE_CURRENCY - 1], '\r');
    int touched = 0;
    for (size_t i = PP_DEBIT_OUTPUT_SIZE_CURRENCY; i < sizeof out; ++i) touched += out[i] != 0xA5;
    Expect("bytes changed after the output record", touched, 0);
    uint32_t got = 1;
    Expect("PP_iMPGetBalance after the debit", PP_iMPGetBalance(&got), PP_ERR_NO_PURSE_CARD);

    if (PurseRead(o, 0, balance - amount) != 0) return;
    char record[PP_LOG_OUTPUT_SIZE_CURRENCY + 1];
    int records = 0, rc = 0;
    while (records < 8) {
        memset(record, 0, sizeof record);
        rc = PP_iMPReadLog(record);
        if (rc != 0) break;
        printf("PP_iMPReadLog: \"%s\"\n", record);
        if (records == 0) {
            char want[16];
            snprintf(want, sizeof want, "% 8d", amount);
            ++g_checks;
            if (strncmp(record + 7, want, 8) != 0 || strncmp(record + 5, "03", 2) != 0) {
                printf("newest log record: not the debit of %d  <-- MISMATCH\n", amount);
                ++g_failures;
            }
        }
        ++records;
    }
    Expect("PP_iMPReadLog at the end", rc, PP_ERR_PURSE_LOG_END);
    ++g_checks;
    if (records < 1) {
        printf("PP_iMPReadLog: no record  <-- MISMATCH\n");
        ++g_failures;
    }
}

/* The parameter library's two functions that the library calls, as it calls them. */
typedef short(__stdcall* MpbReadParameterFn)(char type, short number, short maxLength,
                                             char* buffer);
typedef short(__stdcall* MpbGetModeFn)(void);

/* MPBSIM.DLL loaded as the library loads the purse parameter library. */
static void MpbCase(const struct Options* o) {
    static const char* const names[] = {
        "MPB_iWriteParameter",  "MPB_iReadParameter",   "MPB_iClearParameters",
        "MPB_iGetMode",         "MPB_iReadParamOper",   "MPB_iChangeParamOper",
        "MPB_iBlackListClear",  "MPB_iBlackListInsert", "MPB_iBlackListRemove",
        "MPB_iBlackListSearch", "MPB_iBlackListInfo",   "MPB_iBatchClear",
        "MPB_iBatchStore",      "MPB_iBatchRetrieve",   "MPB_iBatchInfo",
        "MPB_iBatchNextTrNo",   "MPB_iBatchClose",      "MPB_iBatchOpen",
    };
    int number = 0, mode = 0;
    ParseInt(o->mpb[1], &number); /* checked in main */
    ParseInt(o->mpb[3], &mode);
    HMODULE lib = LoadLibraryA("MPBSIM.DLL");
    ++g_checks;
    if (lib == NULL) {
        printf("LoadLibrary(MPBSIM.DLL) failed: error %lu  <-- MISMATCH\n", GetLastError());
        ++g_failures;
        return;
    }
    int missing = 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (GetProcAddress(lib, names[i]) == NULL) {
            printf("MPBSIM.DLL lacks %s  <-- MISMATCH\n", names[i]);
            missing = 1;
        }
    }
    if (missing) {
        ++g_failures;
    } else {
        printf("MPBSIM.DLL: 18 MPB_i functions by name\n");
    }
    MpbReadParameterFn read = (MpbReadParameterFn)(AnyFn)GetProcAddress(lib, "MPB_iReadParameter");
    MpbGetModeFn getMode = (MpbGetModeFn)(AnyFn)GetProcAddress(lib, "MPB_iGetMode");
    if (read != NULL && getMode != NULL) {
        char record[256];
        char what[64];
        const short length = (short)strlen(o->mpb[2]);
        memset(record, 0xA5, sizeof record);
        snprintf(what, sizeof what, "MPB_iReadParameter('%c', %d, 255)", o->mpb[0][0], number);
        Expect(what, read(o->mpb[0][0], (short)number, 255, record), 0);
        ExpectText("record", record, o->mpb[2], 0);
        /* Exactly its length: the whole buffer without a terminator, nothing beyond. */
        memset(record, 0xA5, sizeof record);
        snprintf(what, sizeof what, "MPB_iReadParameter('%c', %d, %d)", o->mpb[0][0], number,
                 length);
        Expect(what, read(o->mpb[0][0], (short)number, length, record), 0);
        Expect("record bytes as the text", memcmp(record, o->mpb[2], (size_t)length), 0);
        Expect("byte after the maximum length", (unsigned char)record[length], 0xA5);
        Expect("MPB_iGetMode", getMode(), mode);
    }
    FreeLibrary(lib);
}

static int ParseInt(const char* text, int* out) {
    char* end = NULL;
    long value = strtol(text, &end, 0);
    if (end == text || *end != '\0') return 0;
    *out = (int)value;
    return 1;
}

static int ParseArgs(int argc, char** argv, struct Options* o) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        int ok = 1;
        if (strcmp(a, "--no-key") == 0) {
            o->runKey = 0;
            continue;
        }
        if (strcmp(a, "--no-string") == 0) {
            o->runString = 0;
            continue;
        }
        /* Options with several values. */
        const char** values = NULL;
        int count = 0;
        if (strcmp(a, "--mag") == 0) {
            values = o->mag;
            count = 2;
        } else if (strcmp(a, "--card") == 0) {
            values = o->card;
            count = 4;
        } else if (strcmp(a, "--pin") == 0) {
            values = o->pin;
            count = 4;
        } else if (strcmp(a, "--mpb") == 0) {
            values = o->mpb;
            count = 4;
        } else if (strcmp(a, "--emv") == 0) {
            values = o->emv;
            count = 7;
        } else if (strcmp(a, "--purse") == 0) {
            values = o->purse;
            count = 4;
        } else if (strcmp(a, "--apdu") == 0) {
            if (o->apdus == 8) {
                fprintf(stderr, "host_test: at most 8 --apdu\n");
                return 0;
            }
            values = o->apdu[o->apdus++];
            count = 2;
        }
        if (values != NULL) {
            if (i + count >= argc) {
                fprintf(stderr, "host_test: %s needs %d values\n", a, count);
                return 0;
            }
            for (int k = 0; k < count; ++k) values[k] = argv[++i];
            continue;
        }
        if (v == NULL) {
            fprintf(stderr, "host_test: %s needs a value\n", a);
            return 0;
        }
        ++i;
        if (strcmp(a, "--open") == 0) {
            ok = ParseInt(v, &o->openRc);
        } else if (strcmp(a, "--ident") == 0 || strcmp(a, "--ident-prefix") == 0) {
            o->ident = v;
            o->identPrefix = strcmp(a, "--ident-prefix") == 0;
        } else if (strcmp(a, "--display") == 0) {
            o->display = v;
        } else if (strcmp(a, "--display-rc") == 0) {
            ok = ParseInt(v, &o->displayRc);
        } else if (strcmp(a, "--key") == 0) {
            ok = ParseInt(v, &o->key);
            o->checkKey = 1;
        } else if (strcmp(a, "--string") == 0) {
            o->string = v;
        } else if (strcmp(a, "--string-rc") == 0) {
            ok = ParseInt(v, &o->stringRc);
        } else if (strcmp(a, "--max") == 0) {
            ok = ParseInt(v, &o->maxLength);
        } else if (strcmp(a, "--timeout") == 0) {
            ok = ParseInt(v, &o->timeout);
        } else if (strcmp(a, "--prompt") == 0) {
            o->prompt = v;
        } else {
            fprintf(stderr, "host_test: unknown option %s\n", a);
            return 0;
        }
        if (!ok) {
            fprintf(stderr, "host_test: %s wants a number, not %s\n", a, v);
            return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    struct Options o = {0};
    o.display = "  TORNIKEL\rteste do host";
    o.runKey = 1;
    o.runString = 1;
    o.maxLength = 16;
    o.timeout = 30;
    o.prompt = "Digite:";
    if (!ParseArgs(argc, argv, &o)) return 2;
    int masterKey;
    if (o.pin[0] != NULL && !ParseInt(o.pin[2], &masterKey)) {
        fprintf(stderr, "host_test: --pin wants a master key number, not %s\n", o.pin[2]);
        return 2;
    }
    int mpbNumber, mpbMode;
    if (o.mpb[0] != NULL && (strlen(o.mpb[0]) != 1 || !ParseInt(o.mpb[1], &mpbNumber) ||
                             !ParseInt(o.mpb[3], &mpbMode))) {
        fprintf(stderr, "host_test: --mpb wants a type letter, a number, a text and a mode\n");
        return 2;
    }
    int emvNumber;
    if (o.emv[0] != NULL && (!ParseInt(o.emv[4], &emvNumber) || !ParseInt(o.emv[5], &emvNumber) ||
                             !ParseInt(o.emv[6], &emvNumber))) {
        fprintf(stderr, "host_test: --emv wants numbers for the code, the flags and the mode\n");
        return 2;
    }
    int purseNumber;
    if (o.purse[0] != NULL &&
        (!ParseInt(o.purse[1], &purseNumber) || !ParseInt(o.purse[2], &purseNumber) ||
         !ParseInt(o.purse[3], &purseNumber))) {
        fprintf(stderr,
                "host_test: --purse wants a PAN and numbers for the code, the balance "
                "and the amount\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);

    CheckExports();
    CheckBitmaps();
    if (o.mpb[0] != NULL) MpbCase(&o);

    int rc = PP_iOpen();
    Expect("PP_iOpen", rc, o.openRc);
    if (rc == 0) {
        if (o.ident != NULL) {
            ExpectText("PP_pszIdentification", PP_pszIdentification(), o.ident, o.identPrefix);
        } else {
            printf("PP_pszIdentification: \"%s\"\n", PP_pszIdentification());
        }
        Expect("PP_iDisplay", PP_iDisplay(o.display), o.displayRc);
        if (o.runKey) {
            rc = PP_iWaitKey((int16_t)o.timeout, NULL);
            if (o.checkKey) {
                Expect("PP_iWaitKey", rc, o.key);
            } else {
                printf("PP_iWaitKey: %d\n", rc);
            }
        }
        if (o.runString) {
            char text[PP_STRING_MAX + 1];
            memset(text, 0, sizeof text);
            rc = PP_iGetString(o.prompt, (int16_t)o.maxLength, (int16_t)o.timeout, 0, NULL, text);
            Expect("PP_iGetString", rc, o.stringRc);
            if (rc == 0 && o.string != NULL) ExpectText("PP_iGetString text", text, o.string, 0);
        }
        if (o.mag[0] != NULL) MagCase(&o);
        if (o.card[0] != NULL) {
            CardCase(&o, 0);
            CardCase(&o, 1);
        }
        if (o.pin[0] != NULL) {
            PinCase(&o, 0);
            PinCase(&o, 1);
        }
        if (o.apdus > 0) ApduCase(&o);
        if (o.emv[0] != NULL) {
            EmvCase(&o, 0);
            EmvCase(&o, 1);
        }
        if (o.purse[0] != NULL) PurseCase(&o);
        Expect("PP_iClose", PP_iClose(), 0);
    }
    printf("host_test: %d passed, %d failed\n", g_checks - g_failures, g_failures);
    return g_failures == 0 ? 0 : 1;
}
