/*
 * mpbsim.c - a stand-in for the batch, blacklist and parameter library ("MPB"/"Driver32" of
 * MERUPAGO.INI), built as libmpb-sim.so (C calling convention) and as the 32-bit MPBSIM.DLL
 * (__stdcall, undecorated names through mpbsim.def).
 *
 * It serves parameter records and the mode from a plain text parameter file, read afresh at
 * every call (so edits take effect at once, and the library keeps no state of its own):
 *   - the file named by the environment variable TORNIKEL_MPB_PARAMS when it is set and not
 *     empty;
 *   - otherwise mpbsim.txt in the directory of the library file itself.
 *
 * File format, one item a line (line ends LF or CR LF; lines of more than 2000 characters are
 * ignored):
 *   # comment            a line whose first character is '#'; empty lines are ignored too
 *   mode <n>             the value MPB_iGetMode returns (decimal, may be negative); without a
 *                        mode line 0; the first one counts
 *   <t> <number> <text>  record of type letter <t>, record number <number> (decimal, 0 to
 *                        32767), text = everything after the single space behind the number,
 *                        up to the line end, trailing blanks included. In the text \xHH is the
 *                        byte HH (list bytes, for example) and \\ a backslash; any other
 *                        backslash is kept. The first line of a type and number counts.
 *
 * MPB_iReadParameter copies the record's bytes, at most maxLength of them, and adds a
 * terminating zero when the record is shorter than maxLength (a record of maxLength bytes or
 * more fills the whole buffer without a terminator, as an outside library may do).
 *
 * The other sixteen functions are stubs: the stand-in keeps neither a batch nor a blacklist nor
 * written parameters. Their signatures are the stand-in's own (README.md lists them).
 *
 * Result codes: 0 done; -220 not found (record, batch entry, blacklisted card); -221 bad
 * argument; -222 the parameter file cannot be read; -223 not kept by the stand-in (writes).
 */
#if !defined(_WIN32) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE /* dladdr */
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#define MPB_CALL __stdcall
#define MPB_EXPORT
#else
#include <dlfcn.h>
#define MPB_CALL
#define MPB_EXPORT __attribute__((visibility("default")))
#endif

enum {
    MPBSIM_OK = 0,
    MPBSIM_NOT_FOUND = -220,
    MPBSIM_BAD_ARGUMENT = -221,
    MPBSIM_NO_FILE = -222,
    MPBSIM_NOT_KEPT = -223,
};

enum { LINE_MAX_CHARS = 2000, PATH_CHARS = 4096 };

#if defined(_WIN32)
static HMODULE s_module;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) s_module = instance;
    return TRUE;
}
#endif

/* The parameter file's path; 0 when none can be formed. */
static int ParameterFilePath(char* path, size_t size) {
    const char* named = getenv("TORNIKEL_MPB_PARAMS");
    if (named != NULL && named[0] != '\0') {
        if (strlen(named) >= size) return 0;
        strcpy(path, named);
        return 1;
    }
    char self[PATH_CHARS];
#if defined(_WIN32)
    DWORD n = GetModuleFileNameA(s_module, self, sizeof self);
    if (n == 0 || n >= sizeof self) return 0;
#else
    Dl_info info;
    if (dladdr((void*)&ParameterFilePath, &info) == 0 || info.dli_fname == NULL ||
        strlen(info.dli_fname) >= sizeof self) {
        return 0;
    }
    strcpy(self, info.dli_fname);
#endif
    char* slash = strrchr(self, '/');
    char* backslash = strrchr(self, '\\');
    if (backslash != NULL && (slash == NULL || backslash > slash)) slash = backslash;
    size_t dirLength = slash != NULL ? (size_t)(slash - self) + 1 : 0;
    static const char kName[] = "mpbsim.txt";
    if (dirLength + sizeof kName > size) return 0;
    memcpy(path, self, dirLength);
    memcpy(path + dirLength, kName, sizeof kName);
    return 1;
}

static FILE* OpenParameterFile(void) {
    char path[PATH_CHARS];
    return ParameterFilePath(path, sizeof path) ? fopen(path, "rb") : NULL;
}

/* Reads one line without its line end; returns -1 at the end of the file, 0 for a line that
 * was too long (skipped), 1 for a line. */
static int ReadLine(FILE* f, char* line, size_t size) {
    if (fgets(line, (int)size, f) == NULL) return -1;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
        if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
        return 1;
    }
    if (feof(f)) return 1; /* the last line without a line end */
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
    }
    return 0;
}

/* A decimal number at *p (an optional '-', then digits), moving *p past it. */
static int ReadNumber(const char** p, long* value) {
    const char* s = *p;
    int negative = *s == '-';
    if (negative) ++s;
    if (*s < '0' || *s > '9') return 0;
    long v = 0;
    while (*s >= '0' && *s <= '9') {
        if (v < 100000) v = v * 10 + (*s - '0');
        ++s;
    }
    *value = negative ? -v : v;
    *p = s;
    return 1;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* Decodes the record text (escapes) into out; returns its length in bytes. */
static size_t DecodeText(const char* text, char* out) {
    size_t n = 0;
    while (*text != '\0') {
        if (text[0] == '\\' && text[1] == '\\') {
            out[n++] = '\\';
            text += 2;
        } else if (text[0] == '\\' && text[1] == 'x' && HexValue(text[2]) >= 0 &&
                   HexValue(text[3]) >= 0) {
            out[n++] = (char)(HexValue(text[2]) * 16 + HexValue(text[3]));
            text += 4;
        } else {
            out[n++] = *text++;
        }
    }
    return n;
}

/* Looks for the mode line (wantMode) or the record type/number. Returns 1 when found, with the
 * mode in *mode or the record in record/length (record holds LINE_MAX_CHARS + 2 bytes). */
static int FindInFile(FILE* f, int wantMode, char type, long number, long* mode, char* record,
                      size_t* length) {
    char line[LINE_MAX_CHARS + 2];
    int got;
    while ((got = ReadLine(f, line, sizeof line)) >= 0) {
        if (got == 0 || line[0] == '\0' || line[0] == '#') continue;
        const char* p = line;
        long value;
        if (strncmp(line, "mode", 4) == 0 && (line[4] == ' ' || line[4] == '\t')) {
            p = line + 5;
            while (*p == ' ' || *p == '\t') ++p;
            if (wantMode && ReadNumber(&p, &value)) {
                *mode = value;
                return 1;
            }
            continue;
        }
        if (wantMode || line[0] != type || line[1] != ' ') continue;
        p = line + 2;
        if (!ReadNumber(&p, &value) || value != number || (*p != ' ' && *p != '\0')) continue;
        if (*p == ' ') ++p;
        *length = DecodeText(p, record);
        return 1;
    }
    return 0;
}

static short ReadRecord(char type, long number, short maxLength, char* buffer) {
    if (buffer == NULL || maxLength <= 0) return MPBSIM_BAD_ARGUMENT;
    FILE* f = OpenParameterFile();
    if (f == NULL) return MPBSIM_NO_FILE;
    char record[LINE_MAX_CHARS + 2];
    size_t length = 0;
    long unusedMode = 0;
    int found = FindInFile(f, 0, type, number, &unusedMode, record, &length);
    fclose(f);
    if (!found) return MPBSIM_NOT_FOUND;
    if (length >= (size_t)maxLength) {
        memcpy(buffer, record, (size_t)maxLength);
    } else {
        memcpy(buffer, record, length);
        buffer[length] = '\0';
    }
    return MPBSIM_OK;
}

/* Parameters ---------------------------------------------------------------------------------- */

MPB_EXPORT short MPB_CALL MPB_iReadParameter(char type, short number, short maxLength,
                                             char* buffer) {
    return ReadRecord(type, number, maxLength, buffer);
}

MPB_EXPORT short MPB_CALL MPB_iGetMode(void) {
    FILE* f = OpenParameterFile();
    if (f == NULL) return 0;
    long mode = 0;
    size_t unusedLength = 0;
    if (!FindInFile(f, 1, 0, 0, &mode, NULL, &unusedLength)) mode = 0;
    fclose(f);
    return (short)mode;
}

/* Stub: parameters are the file's; nothing is written. */
MPB_EXPORT short MPB_CALL MPB_iWriteParameter(char type, short number, short length,
                                              const char* buffer) {
    (void)type;
    (void)number;
    (void)length;
    return buffer == NULL ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_KEPT;
}

/* Stub: the file is left as it is. */
MPB_EXPORT short MPB_CALL MPB_iClearParameters(void) {
    return MPBSIM_NOT_KEPT;
}

/* The operator record: record 'O' 0 of the file. */
MPB_EXPORT short MPB_CALL MPB_iReadParamOper(short maxLength, char* buffer) {
    return ReadRecord('O', 0, maxLength, buffer);
}

/* Stub: the operator record is the file's. */
MPB_EXPORT short MPB_CALL MPB_iChangeParamOper(short length, const char* buffer) {
    (void)length;
    return buffer == NULL ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_KEPT;
}

/* Blacklist: always empty -------------------------------------------------------------------- */

MPB_EXPORT short MPB_CALL MPB_iBlackListClear(void) {
    return MPBSIM_OK;
}

MPB_EXPORT short MPB_CALL MPB_iBlackListInsert(const char* cardNumber) {
    return cardNumber == NULL ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_KEPT;
}

MPB_EXPORT short MPB_CALL MPB_iBlackListRemove(const char* cardNumber) {
    return cardNumber == NULL ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_FOUND;
}

/* -220: the card is not on the (empty) list. */
MPB_EXPORT short MPB_CALL MPB_iBlackListSearch(const char* cardNumber) {
    return cardNumber == NULL ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_FOUND;
}

MPB_EXPORT short MPB_CALL MPB_iBlackListInfo(int32_t* entries) {
    if (entries == NULL) return MPBSIM_BAD_ARGUMENT;
    *entries = 0;
    return MPBSIM_OK;
}

/* Batch: always empty; transaction numbers count from 1 in each process ---------------------- */

static int32_t s_nextTransaction = 1;

MPB_EXPORT short MPB_CALL MPB_iBatchClear(void) {
    return MPBSIM_OK;
}

MPB_EXPORT short MPB_CALL MPB_iBatchStore(short length, const char* record) {
    (void)length;
    return record == NULL ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_KEPT;
}

MPB_EXPORT short MPB_CALL MPB_iBatchRetrieve(short index, short maxLength, char* buffer) {
    (void)index;
    return buffer == NULL || maxLength <= 0 ? MPBSIM_BAD_ARGUMENT : MPBSIM_NOT_FOUND;
}

MPB_EXPORT short MPB_CALL MPB_iBatchInfo(int32_t* entries) {
    if (entries == NULL) return MPBSIM_BAD_ARGUMENT;
    *entries = 0;
    return MPBSIM_OK;
}

MPB_EXPORT short MPB_CALL MPB_iBatchNextTrNo(int32_t* number) {
    if (number == NULL) return MPBSIM_BAD_ARGUMENT;
    *number = s_nextTransaction;
    s_nextTransaction = s_nextTransaction == INT32_MAX ? 1 : s_nextTransaction + 1;
    return MPBSIM_OK;
}

MPB_EXPORT short MPB_CALL MPB_iBatchClose(void) {
    return MPBSIM_OK;
}

MPB_EXPORT short MPB_CALL MPB_iBatchOpen(void) {
    return MPBSIM_OK;
}
