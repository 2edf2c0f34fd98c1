// Magnetic track parsers (ISO/IEC 7813 tracks 1 and 2) and the sentinel stripper.
#include "util/track.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsTrack1Separator(char c) {
    return c == '^' || c == '>';
}

// Makes each given output an empty text.
void ClearText(char* out, int16_t size) {
    if (out != nullptr && size > 0) out[0] = '\0';
}

// Requires `count` digits at track[*pos] and copies them, terminated, to out when given.
bool TakeDigits(const char* track, int* pos, int count, char* out) {
    for (int k = 0; k < count; ++k) {
        if (!IsDigit(track[*pos + k])) return false;
    }
    if (out != nullptr) {
        for (int k = 0; k < count; ++k) out[k] = track[*pos + k];
        out[count] = '\0';
    }
    *pos += count;
    return true;
}

// Track 1 field up to the next '^' or '>': keeps at most size - 1 characters, skips the rest and
// terminates when a size is given. Leaves *pos after the separator. False at the end of the text.
bool TakeTrack1Field(const char* track, int* pos, char* out, int16_t size) {
    const bool keep = out != nullptr && size > 0;
    int kept = 0;
    int i = *pos;
    for (; !IsTrack1Separator(track[i]); ++i) {
        if (track[i] == '\0') return false;
        if (keep && kept < size - 1) out[kept++] = track[i];
    }
    if (keep) out[kept] = '\0';
    *pos = i + 1;
    return true;
}

}  // namespace

bool ParseTrack2(const char* track, char* pan, int16_t panSize, char* serviceCode) {
    ClearText(pan, panSize);
    ClearText(serviceCode, 4);
    if (track == nullptr || (pan != nullptr && panSize <= 0)) return false;

    int i = 0;
    for (; track[i] != '='; ++i) {
        if (!IsDigit(track[i]) || (pan != nullptr && i >= panSize - 1)) {
            ClearText(pan, panSize);
            return false;
        }
        if (pan != nullptr) pan[i] = track[i];
    }
    if (pan != nullptr) pan[i] = '\0';
    ++i;
    // Expiry date YYMM (not returned), then the service code.
    if (!TakeDigits(track, &i, 4, nullptr) || !TakeDigits(track, &i, 3, serviceCode)) {
        ClearText(pan, panSize);
        return false;
    }
    return true;
}

bool ParseTrack1(const char* track, char* pan, int16_t panSize, char* name, int16_t nameSize,
                 char* expiry, char* serviceCode) {
    ClearText(pan, panSize);
    ClearText(name, nameSize);
    ClearText(expiry, 5);
    ClearText(serviceCode, 4);
    if (track == nullptr) return false;

    int i = 0;
    if (static_cast<unsigned char>(track[0]) > '9') i = 1;  // format code
    bool ok =
        TakeTrack1Field(track, &i, pan, panSize) && TakeTrack1Field(track, &i, name, nameSize);
    if (ok) {
        int digits = i;
        ok = TakeDigits(track, &digits, 7, nullptr);
    }
    if (!ok) {
        ClearText(pan, panSize);
        ClearText(name, nameSize);
        return false;
    }
    TakeDigits(track, &i, 4, expiry);
    TakeDigits(track, &i, 3, serviceCode);
    return true;
}

void StripSentinels(char* text) {
    if (text == nullptr) return;
    const int from = text[0] == '%' ? 1 : 0;
    int n = 0;
    for (; n < 99 && text[from + n] != '\0' && text[from + n] != '?'; ++n) {
        text[n] = text[from + n];
    }
    text[n] = '\0';
}
