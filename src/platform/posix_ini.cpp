// INI file reading on POSIX with the rules of the Windows profile functions.
//
// The file is read in fixed chunks and parsed as a stream, so no line is ever held whole:
// a line of any length is handled without a line buffer and without truncation. Rules:
// - lines end at CR, LF or a NUL byte (so CR, LF and CR LF endings all work); a UTF-8 byte
//   order mark at the start of the file is skipped;
// - "[name]" starts a section: the name runs to the last ']' of the line and is trimmed of
//   blanks, text after that ']' is ignored, leading blanks before '[' are allowed; a line that
//   starts with '[' but has no ']' is skipped and the current section goes on;
// - ';' as the first non-blank character makes the line a comment;
// - "key=value" inside a section is a key: the key trimmed of blanks, the value trimmed of
//   blanks (spaces and tabs) and then freed of one pair of matching quotes (' or ") around it;
//   a ';' inside a value is part of it; a line without '=' is not a key;
// - names compare case-insensitively (ASCII) after trimming; only the first section of a
//   name and the first key of a name in it count;
// - section and key names longer than 255 characters never match.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix_path.h"

namespace {

enum { INI_CHUNK = 512, INI_NAME_MAX = 255 };
enum { INI_EOF = -1, INI_EOL = -2 };

struct IniReader {
    int fd;
    size_t pos;
    size_t len;
    bool eof;
    unsigned char chunk[INI_CHUNK];
};

bool IsBlank(int c) {
    return c == ' ' || c == '\t';
}

// Fills the chunk when it is used up. Returns false at the end of the file; a read error
// ends the file.
bool IniFill(IniReader* r) {
    if (r->pos < r->len) return true;
    if (r->eof) return false;
    ssize_t n;
    do {
        n = read(r->fd, r->chunk, sizeof r->chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        r->eof = true;
        return false;
    }
    r->pos = 0;
    r->len = static_cast<size_t>(n);
    return true;
}

// Next byte of the file, INI_EOL at a line end, or INI_EOF.
int IniNext(IniReader* r) {
    if (!IniFill(r)) return INI_EOF;
    int c = r->chunk[r->pos++];
    return (c == '\r' || c == '\n' || c == '\0') ? INI_EOL : c;
}

// Starts reading the open file, past a UTF-8 byte order mark.
void IniStart(IniReader* r, int fd) {
    r->fd = fd;
    r->pos = 0;
    r->len = 0;
    r->eof = false;
    static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
    if (IniFill(r) && r->len >= 3 && std::memcmp(r->chunk, kMark, 3) == 0) r->pos = 3;
}

// Skips to the end of the current line. Returns INI_EOL or INI_EOF.
int IniSkipLine(IniReader* r, int c) {
    while (c != INI_EOL && c != INI_EOF) c = IniNext(r);
    return c;
}

int IniSkipBlanks(IniReader* r) {
    int c;
    do {
        c = IniNext(r);
    } while (IsBlank(c));
    return c;
}

// A section or key name as read from the file, trimmed of blanks.
struct IniName {
    char text[INI_NAME_MAX + 1];
    size_t len;      // characters stored
    size_t trimmed;  // length without trailing blanks
    bool overflow;   // a non-blank character did not fit
};

void NameStart(IniName* name) {
    name->len = 0;
    name->trimmed = 0;
    name->overflow = false;
}

void NameAdd(IniName* name, int c) {
    if (name->len == 0 && IsBlank(c)) return;
    if (name->len == INI_NAME_MAX) {
        if (!IsBlank(c)) name->overflow = true;
        return;
    }
    name->text[name->len++] = static_cast<char>(c);
    if (!IsBlank(c)) name->trimmed = name->len;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the name from the file equals `want` (already trimmed, `wantLen` characters).
bool NameEquals(const IniName* name, const char* want, size_t wantLen) {
    if (name->overflow || name->trimmed != wantLen) return false;
    for (size_t i = 0; i < wantLen; ++i) {
        if (Lower(name->text[i]) != Lower(want[i])) return false;
    }
    return true;
}

// Trims blanks on both sides of `text` in place of a pointer and a length.
const char* Trim(const char* text, size_t* length) {
    while (IsBlank(*text)) ++text;
    size_t n = std::strlen(text);
    while (n > 0 && IsBlank(text[n - 1])) --n;
    *length = n;
    return text;
}

// Reads the value after '=' to the end of the line into out (size >= 1): trimmed, unquoted,
// cut to size - 1 characters. Returns the number of characters stored before the NUL.
uint32_t IniReadValue(IniReader* r, char* out, uint32_t size) {
    // The first `size` raw characters are kept; one more than the result can hold, so that a
    // leading quote can still be dropped afterwards.
    uint64_t count = 0;    // characters of the value read so far
    uint64_t trimmed = 0;  // count up to the last non-blank character
    int first = 0;
    int lastNonBlank = 0;
    int c = IniSkipBlanks(r);
    for (; c != INI_EOL && c != INI_EOF; c = IniNext(r)) {
        if (count < size) out[count] = static_cast<char>(c);
        if (count == 0) first = c;
        ++count;
        if (!IsBlank(c)) {
            trimmed = count;
            lastNonBlank = c;
        }
    }
    uint64_t start = 0;
    uint64_t length = trimmed;
    if (trimmed >= 2 && (first == '"' || first == '\'') && lastNonBlank == first) {
        start = 1;
        length = trimmed - 2;
    }
    if (length > size - 1) length = size - 1;
    if (start != 0) std::memmove(out, out + 1, static_cast<size_t>(length));
    out[length] = '\0';
    return static_cast<uint32_t>(length);
}

// Looks the key up in the open file. Returns true with the value in `out` when found.
bool IniSearch(IniReader* r, const char* section, size_t sectionLen, const char* key, size_t keyLen,
               char* out, uint32_t size, uint32_t* copied) {
    IniName name;
    bool inSection = false;
    for (;;) {
        int c = IniSkipBlanks(r);
        if (c == INI_EOF) return false;
        if (c == INI_EOL) continue;
        if (c == '[') {
            // The name runs to the last ']' of the line.
            NameStart(&name);
            bool closed = false;
            size_t trimmed = 0;
            bool overflow = false;
            for (c = IniNext(r); c != INI_EOL && c != INI_EOF; c = IniNext(r)) {
                if (c == ']') {
                    closed = true;
                    trimmed = name.trimmed;
                    overflow = name.overflow;
                }
                NameAdd(&name, c);
            }
            if (closed) {
                // Only the first section of the name counts: its end ends the search.
                if (inSection) return false;
                name.trimmed = trimmed;
                name.overflow = overflow;
                inSection = NameEquals(&name, section, sectionLen);
            }
            if (c == INI_EOF) return false;
            continue;
        }
        if (c == ';' || !inSection) {
            if (IniSkipLine(r, c) == INI_EOF) return false;
            continue;
        }
        NameStart(&name);
        for (; c != '=' && c != INI_EOL && c != INI_EOF; c = IniNext(r)) NameAdd(&name, c);
        if (c == INI_EOF) return false;
        if (c == INI_EOL) continue;  // no '=': not a key
        if (NameEquals(&name, key, keyLen)) {
            *copied = IniReadValue(r, out, size);
            return true;
        }
        if (IniSkipLine(r, c) == INI_EOF) return false;
    }
}

const int kNoFile = -1;  // what open() gives for a file it cannot open

// Opens the INI file: a bare name in PlatIniDirectory(). Returns the descriptor or -1.
int IniOpen(const char* fileName) {
    char path[POSIX_PATH_SIZE];
    bool ok = PosixPathHasDirectory(fileName)
                  ? PosixPathConvert(fileName, path, sizeof path)
                  : PosixPathJoin(PlatIniDirectory(), fileName, path, sizeof path);
    if (!ok || fileName[0] == '\0') return kNoFile;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

const char* PlatIniDirectory() {
    const char* dir = std::getenv("TORNIKEL_INI_DIR");
    return (dir != nullptr && dir[0] != '\0') ? dir : "/etc";
}

uint32_t PlatIniGetString(const char* section, const char* key, const char* def, char* out,
                          uint32_t size, const char* fileName) {
    if (out == nullptr || size == 0) return 0;
    if (section != nullptr && key != nullptr && fileName != nullptr) {
        int fd = IniOpen(fileName);
        if (fd >= 0) {
            IniReader reader;
            IniStart(&reader, fd);
            size_t sectionLen, keyLen;
            const char* wantSection = Trim(section, &sectionLen);
            const char* wantKey = Trim(key, &keyLen);
            uint32_t copied = 0;
            bool found =
                IniSearch(&reader, wantSection, sectionLen, wantKey, keyLen, out, size, &copied);
            close(fd);
            if (found) return copied;
        }
    }
    // The default, trailing blanks trimmed, cut to the buffer.
    size_t n = def != nullptr ? std::strlen(def) : 0;
    while (n > 0 && IsBlank(def[n - 1])) --n;
    if (n > size - 1) n = size - 1;
    if (n > 0) std::memmove(out, def, n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}
