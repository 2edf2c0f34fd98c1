/*
 * Builds POSIX paths in caller-owned buffers, leaving either a whole terminated path or, when the
 * buffer has any room, an empty string.
 */
#include "platform/posix_path.h"

#include <cstdio>
#include <cstring>

bool PosixPathConvert(const char* name, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    if (name == nullptr) return false;
    size_t length = std::strlen(name);
    // Equality fails too, because the terminator needs a byte: size 4 takes "abc" but not "abcd".
    if (length >= size) return false;
    for (size_t i = 0; i < length; ++i) out[i] = name[i] == '\\' ? '/' : name[i];
    out[length] = '\0';
    return true;
}

bool PosixPathHasDirectory(const char* name) {
    return name != nullptr &&
           (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr);
}

bool PosixPathJoin(const char* directory, const char* name, char* out, size_t size) {
    if (size == 0) return false;
    int n = std::snprintf(out, size, "%s/%s", directory, name);
    // snprintf returns the untruncated length, which exposes a cut result.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}
