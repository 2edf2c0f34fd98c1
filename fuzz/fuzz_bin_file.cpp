// The BIN range file: any file contents load or fail as the table's rules say (7n + 2 bytes
// with a good check value), and a loaded table is looked up safely. input[0..5]: the PAN
// digits looked up; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "card/bin_table.h"
#include "fuzz_support.h"
#include "tornikel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 6) return 0;
    static const bool configured = [] {
        const std::string ini = "[General]\nBINFile=" + fuzz::WorkDir() + "/bins.dat\n";
        fuzz::WriteFile(fuzz::WorkDir() + "/PPTUKO.INI",
                        reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
        return true;
    }();
    (void)configured;
    fuzz::WriteFile(fuzz::WorkDir() + "/bins.dat", input + 6, size - 6);
    BinTableResetForTests();
    const int16_t r = BinTableLoad();
    const size_t fileSize = size - 6 > BIN_FILE_MAX ? BIN_FILE_MAX : size - 6;
    if (r == PP_OK) {
        if (fileSize % 7 != 2) __builtin_trap();
        if (BinTableCount() != static_cast<int16_t>((fileSize - 2) / 7)) __builtin_trap();
        char pan[7];
        for (int i = 0; i < 6; ++i) pan[i] = static_cast<char>(input[i]);
        pan[6] = '\0';
        BinTableLookup(pan);
    } else if (r != PP_ERR_BIN_TABLE || BinTableCount() != -1) {
        __builtin_trap();
    }
    return 0;
}
