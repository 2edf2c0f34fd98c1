// Trace log: every operation opens the file for appending in text mode, writes and closes
// it again, so the file can be read or removed while the library runs. Tracing never fails
// a caller; with no file name configured it costs one test.
#include "config/trace.h"

#include <cstdio>

#include "config/config.h"
#include "platform/platform.h"

namespace {

enum { kTraceNameMax = 259 };

char s_traceName[kTraceNameMax + 1] = "";

// Opens the trace file for appending in text mode, or returns null when tracing is off or the
// file cannot be opened. The explicit 't' keeps CR LF line ends on Windows even when the host
// process has made binary the default file mode (POSIX C libraries ignore the letter).
FILE* TraceOpen() {
    if (s_traceName[0] == '\0') return nullptr;
    return static_cast<FILE*>(PlatFileOpen(s_traceName, "at"));
}

}  // namespace

void TraceReadSetting() {
    // A file name longer than its limit is not opened under its cut name: tracing stays off
    // (there is no trace to report it in).
    ConfigGetBounded("Debug", "FileName", "", s_traceName, kTraceNameMax);
}

void TraceSetFileName(const char* fileName) {
    std::snprintf(s_traceName, sizeof(s_traceName), "%s", fileName != nullptr ? fileName : "");
}

const char* TraceFileName() {
    return s_traceName;
}

void TraceLine(const char* text) {
    FILE* f = TraceOpen();
    if (f == nullptr) return;
    std::fprintf(f, "\n\n%s", text != nullptr ? text : "");
    std::fclose(f);
}

void TraceNumber(long value) {
    FILE* f = TraceOpen();
    if (f == nullptr) return;
    std::fprintf(f, " (%ld)", value);
    std::fclose(f);
}

void TraceHex(const char* label, const uint8_t* bytes, int count) {
    FILE* f = TraceOpen();
    if (f == nullptr) return;
    std::fprintf(f, "\n%s >>", label != nullptr ? label : "");
    if (bytes != nullptr) {
        for (int i = 0; i < count; ++i) std::fprintf(f, " %02X", bytes[i]);
    }
    std::fclose(f);
}
