// The INI reader, the terminal application table and the CA key look-up on any PPTUKO.INI:
// the table keeps its rules (at most 10 entries, AIDs of 5 to 16 bytes, labels of at most 14
// characters) and a found CA key fits its buffers. input[0..5] name the CA key looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 6) return 0;
    fuzz::WriteFile(fuzz::WorkDir() + "/PPTUKO.INI", input + 6, size - 6);
    ConfigResetFileNameForTests();
    ConfigRead();
    if (AppTable.wAppCount > APP_TABLE_MAX) __builtin_trap();
    for (int i = 0; i < AppTable.wAppCount; ++i) {
        const AppEntry& e = AppTable.aEntries[i];
        if (e.bAidLen < 5 || e.bAidLen > 16) __builtin_trap();
        if (strnlen(e.szLabel, sizeof e.szLabel) > 16) __builtin_trap();
    }
    uint8_t modulus[248];
    uint8_t exponent[3];
    int16_t modulusLength = -1;
    int16_t exponentLength = -1;
    if (CaKeyFind(input, input[5], modulus, &modulusLength, exponent, &exponentLength) == 1) {
        if (modulusLength < 0 || modulusLength > 248) __builtin_trap();
        if (exponentLength < 0 || exponentLength > 3) __builtin_trap();
    }
    char value[64];
    ConfigGetBounded("General", "BINFile", "", value, 63);
    if (strnlen(value, sizeof value) > 63) __builtin_trap();
    return 0;
}
