// The track parsers on any text: ParseTrack2 and ParseTrack1 stay within their outputs and
// terminate what they write. Input[0] chooses the output sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/track.h"

namespace {
void CheckTerminated(const char* text, size_t size) {
    if (std::memchr(text, 0, size) == nullptr) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const int16_t panSize = static_cast<int16_t>(1 + (input[0] & 0x1F));
    const int16_t nameSize = static_cast<int16_t>(1 + (input[0] >> 3));
    // The track as a text of exactly its length, so that a read past its end is caught.
    char* track = new char[size];
    std::memcpy(track, input + 1, size - 1);
    track[size - 1] = '\0';
    char* pan = new char[panSize];
    char* name = new char[nameSize];
    char expiry[5];
    char service[4];
    std::memset(pan, 'x', panSize);
    if (ParseTrack2(track, pan, panSize, service)) {
        CheckTerminated(pan, panSize);
        CheckTerminated(service, sizeof service);
    }
    std::memset(pan, 'x', panSize);
    std::memset(name, 'x', nameSize);
    if (ParseTrack1(track, pan, panSize, name, nameSize, expiry, service)) {
        CheckTerminated(pan, panSize);
        CheckTerminated(name, nameSize);
    }
    ParseTrack1(track, nullptr, 0, nullptr, 0, nullptr, nullptr);
    StripSentinels(track);
    delete[] name;
    delete[] pan;
    delete[] track;
    return 0;
}
