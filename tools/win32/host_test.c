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
 *
 * Defaults: every result 0 except PP_iWaitKey's (a key value or a code, compared only when
 * --key is given), a 30-second time-out, at most 16 characters. Exits 0 when everything matched, 1
 * otherwise, 2 on a usage error.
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
};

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
    setvbuf(stdout, NULL, _IONBF, 0);

    CheckExports();
    CheckBitmaps();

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
        Expect("PP_iClose", PP_iClose(), 0);
    }
    printf("host_test: %d passed, %d failed\n", g_checks - g_failures, g_failures);
    return g_failures == 0 ? 0 : 1;
}
