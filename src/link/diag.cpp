#include "link/diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/frame.h"
#include "platform/platform.h"

namespace {

char s_path[DIAG_PATH_SIZE] = "";
bool s_on = false;
// The running text entry does not echo (set by a sent 'Z' '5' '0' '0').
bool s_hidden = false;
// One rendered line: a frame of 272 bytes at four characters a byte, and the prefix.
char s_line[1300];

// A bounded writer into a character buffer; what does not fit is dropped.
struct Out {
    char* p;
    int size;
    int n;
    void put(char c) {
        if (n < size - 1) p[n++] = c;
    }
    void text(const char* s) {
        while (*s != '\0') put(*s++);
    }
    // A byte as it reads: printable characters as they are, the separators and other bytes
    // by name or in hexadecimal between angle brackets.
    void readable(uint8_t b) {
        static const char kHex[] = "0123456789ABCDEF";
        if (b >= 0x20 && b < 0x7F && b != '<') {
            put(static_cast<char>(b));
        } else if (b == LINK_FS) {
            text("<FS>");
        } else if (b == LINK_SUB) {
            text("<SUB>");
        } else if (b == '\r') {
            text("<CR>");
        } else {
            put('<');
            put(kHex[b >> 4]);
            put(kHex[b & 0x0F]);
            put('>');
        }
    }
    void masked(int count) {
        for (int i = 0; i < count; ++i) put('*');
    }
};

bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

bool Starts(const uint8_t* m, int length, const char* prefix) {
    const int n = static_cast<int>(std::strlen(prefix));
    return length >= n && std::memcmp(m, prefix, static_cast<size_t>(n)) == 0;
}

// An account number: its first 6 and last 4 digits stay when it is longer than 10 digits;
// a shorter one is masked whole.
void PutAccount(Out* out, const uint8_t* digits, int count) {
    for (int i = 0; i < count; ++i) {
        const bool keep = count > 10 && (i < 6 || i >= count - 4);
        if (keep) {
            out->readable(digits[i]);
        } else {
            out->put('*');
        }
    }
}

// A track of a swipe: leading start characters ('%', ';', the format code 'B'), the account
// number masked as above, the field separators ('^', '=') kept, everything else masked.
void PutTrack(Out* out, const uint8_t* t, int count) {
    int i = 0;
    while (i < count && !IsDigit(t[i]) && (t[i] == '%' || t[i] == ';' || t[i] == 'B')) {
        out->readable(t[i++]);
    }
    const int panStart = i;
    while (i < count && IsDigit(t[i])) ++i;
    PutAccount(out, &t[panStart], i - panStart);
    for (; i < count; ++i) {
        if (t[i] == '^' || t[i] == '=') {
            out->readable(t[i]);
        } else {
            out->put('*');
        }
    }
}

// Index of the first byte `b` in m[from..length), or length.
int Find(const uint8_t* m, int length, int from, uint8_t b) {
    while (from < length && m[from] != b) ++from;
    return from;
}

void PutPlain(Out* out, const uint8_t* m, int from, int to) {
    for (int i = from; i < to; ++i) out->readable(m[i]);
}

// A card-swipe message: "81." track 2 FS track 1 FS statuses.
void PutSwipe(Out* out, const uint8_t* m, int length) {
    PutPlain(out, m, 0, 3);
    int at = 3;
    for (int field = 0; at <= length; ++field) {
        const int end = Find(m, length, at, LINK_FS);
        if (field < 2) {
            PutTrack(out, &m[at], end - at);
        } else {
            PutPlain(out, m, at, end);
        }
        if (end >= length) break;
        out->readable(LINK_FS);
        at = end + 1;
    }
}

// PIN entry: "Z62." account FS working key (hexadecimal) and the rest (length limits, the
// prompt lines) in the clear.
void PutPinEntry(Out* out, const uint8_t* m, int length) {
    PutPlain(out, m, 0, 4);
    const int fs = Find(m, length, 4, LINK_FS);
    PutAccount(out, &m[4], fs - 4);
    if (fs >= length) return;
    out->readable(LINK_FS);
    int keyEnd = fs + 1;
    while (keyEnd < length && keyEnd < fs + 1 + 32 && m[keyEnd] != LINK_FS) ++keyEnd;
    // The key is 16 hexadecimal digits; the five characters of the limits follow it.
    const int key = keyEnd - (fs + 1) > 16 ? 16 : keyEnd - (fs + 1);
    out->masked(key);
    PutPlain(out, m, fs + 1 + key, length);
}

// Card commands and answers: what identifies them stays, their data are masked.
void PutCard(Out* out, const uint8_t* m, int length, bool sent) {
    int keep = length;
    if (sent && Starts(m, length, "I04")) {
        keep = 5 + 10;  // slot, direction, CLA INS P1 P2 and P3 in hexadecimal
    } else if (sent && Starts(m, length, "I14")) {
        keep = 5 + 1 + 5;  // slot, direction, count, CLA INS P1 P2 P3
    } else if (!sent && Starts(m, length, "I04")) {
        keep = Find(m, length, 3, LINK_FS) + 1;  // status, status word, FS
    } else if (!sent && length >= 3 && m[0] == 'I' && (m[1] == '1' || m[1] == '2') && m[2] == '4') {
        keep = 8;  // status, count, status word, FS
    }
    if (keep > length) keep = length;
    PutPlain(out, m, 0, keep);
    if (keep < length) out->masked(length - keep);
}

// What kind of message a frame carries, as a word at the front of its log line.
const char* KindOf(const uint8_t* m, int length, bool sent) {
    static const struct {
        bool sent;
        const char* prefix;
        const char* kind;
    } kKinds[] = {
        {true, "11", "probe"},        {true, "130", "ident"},       {true, "1398", "firmware"},
        {true, "1353\x1C", "binary"}, {true, "1351\x1C", "binary"}, {true, "13", "speed"},
        {true, "Q4", "magnetic"},     {true, "Z44", "keybuffer"},   {true, "Z8", "display"},
        {true, "Z2", "prompt"},       {true, "Z50", "textentry"},   {true, "Z42", "keywait"},
        {true, "72", "cancel"},       {true, "08", "masterkey"},    {true, "Z62.", "pinentry"},
        {true, "I07", "offlinepin"},  {true, "I0", "card"},         {true, "I1", "card"},
        {false, "13", "ident"},       {false, "Z45", "keys"},       {false, "Z43", "key"},
        {false, "Z51", "text"},       {false, "71", "pinblock"},    {false, "81.", "swipe"},
        {false, "I03", "atr"},        {false, "I07", "offlinepin"}, {false, "I0", "card"},
        {false, "I1", "card"},        {false, "I2", "card"},        {false, "08", "masterkey"},
        {false, "Q4", "magnetic"},
    };
    for (const auto& k : kKinds) {
        if (k.sent == sent && Starts(m, length, k.prefix)) return k.kind;
    }
    return "frame";
}

void Write(const char* text) {
    if (!s_on) return;
    FILE* f = static_cast<FILE*>(PlatFileOpen(s_path, "a"));
    if (f == nullptr) return;
    std::fprintf(f, "%10lu %s\n", static_cast<unsigned long>(PlatTickMs()), text);
    std::fclose(f);
}

}  // namespace

void DiagSetFile(const char* path) {
    s_path[0] = '\0';
    if (path != nullptr && std::strlen(path) < sizeof s_path) {
        std::memcpy(s_path, path, std::strlen(path) + 1);
    }
    s_on = s_path[0] != '\0';
    s_hidden = false;
}

void DiagReadSetting() {
    DiagSetFile(std::getenv("TORNIKEL_DIAG"));
}

bool DiagOn() {
    return s_on;
}

int DiagRenderMessage(const uint8_t* m, int length, bool sent, bool hidden, char* buffer,
                      int size) {
    Out out = {buffer, size, 0};
    if (length < 0) length = 0;
    if (!sent && Starts(m, length, "81.")) {
        PutSwipe(&out, m, length);
    } else if (sent && Starts(m, length, "Z62.")) {
        PutPinEntry(&out, m, length);
    } else if (!sent && Starts(m, length, "71")) {
        // '7' '1', the status in two digits, then the PIN length and block.
        const int keep = length < 4 ? length : 4;
        PutPlain(&out, m, 0, keep);
        out.masked(length - keep);
    } else if (!sent && hidden && Starts(m, length, "Z51")) {
        PutPlain(&out, m, 0, 3);
        out.masked(length - 3);
    } else if (length >= 2 && m[0] == 'I' && !Starts(m, length, "I03") &&
               !Starts(m, length, "I07") && !Starts(m, length, "I00") &&
               !Starts(m, length, "I05")) {
        PutCard(&out, m, length, sent);
    } else {
        PutPlain(&out, m, 0, length);
    }
    out.p[out.n] = '\0';
    return out.n;
}

void DiagFrame(bool sent, const uint8_t* frame, int length) {
    if (!s_on || length < 2) return;
    const uint8_t* m = frame + 1;
    const int n = length - 2;  // without the start and end bytes
    const char* kind = KindOf(m, n, sent);
    int at = std::snprintf(s_line, sizeof s_line, "%s %-10s ", sent ? ">" : "<", kind);
    DiagRenderMessage(m, n, sent, s_hidden, s_line + at, static_cast<int>(sizeof s_line) - at);
    if (sent && Starts(m, n, "Z50") && n > 3) s_hidden = m[3] == '0';
    Write(s_line);
}

void DiagControl(bool sent, uint8_t controlByte) {
    if (!s_on) return;
    const char* name = controlByte == LINK_NAK   ? "NAK"
                       : controlByte == LINK_EOT ? "EOT"
                       : controlByte == LINK_ACK ? "ACK"
                                                 : "control byte";
    std::snprintf(s_line, sizeof s_line, "%s %s", sent ? ">" : "<", name);
    Write(s_line);
}

void DiagNote(const char* text) {
    if (!s_on) return;
    std::snprintf(s_line, sizeof s_line, "- %s", text);
    Write(s_line);
}

void DiagNoteValue(const char* text, long value) {
    if (!s_on) return;
    std::snprintf(s_line, sizeof s_line, "- %s %ld", text, value);
    Write(s_line);
}

void DiagNoteText(const char* text, const char* detail) {
    if (!s_on) return;
    std::snprintf(s_line, sizeof s_line, "- %s %s", text, detail);
    Write(s_line);
}

int DiagMaskTrack(const char* track, char* buffer, int size) {
    Out out = {buffer, size, 0};
    PutTrack(&out, reinterpret_cast<const uint8_t*>(track), static_cast<int>(std::strlen(track)));
    out.p[out.n] = '\0';
    return out.n;
}

int DiagMaskAccount(const char* account, char* buffer, int size) {
    Out out = {buffer, size, 0};
    PutAccount(&out, reinterpret_cast<const uint8_t*>(account),
               static_cast<int>(std::strlen(account)));
    out.p[out.n] = '\0';
    return out.n;
}
