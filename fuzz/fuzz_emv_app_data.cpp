// A hostile card through the application data step and static data authentication: the card's
// answers (SELECT, GET PROCESSING OPTIONS, the records) are the fuzz input. Input: flags
// (bit 0 T=1, bit 1 with a transaction date), then the answers (fake_card.h).
//
// The configuration holds a CA key with exponent 1 (RSA is then the identity below the
// modulus), so that the fuzzer reaches every check of the recovered certificate and signed
// data, and an issuer exponent 01 does the same for the second RSA step.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emv/app_data.h"
#include "emv/sda.h"
#include "emv/store.h"
#include "fake_card.h"
#include "fuzz_support.h"

namespace {

const uint8_t kAid[] = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};

// The terminal objects, as the transaction flow places them before the step.
const uint8_t kTerminalObjects[] = {
    0x95, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00,  // TVR
    0x9B, 0x02, 0x00, 0x00,                    // TSI
    0x82, 0x02, 0x00, 0x00,                    // AIP
    0x9F, 0x1A, 0x02, 0x00, 0x76,              // terminal country code
    0x5F, 0x2A, 0x02, 0x09, 0x86,              // transaction currency code
    0x9F, 0x33, 0x03, 0xE0, 0xE0, 0x80,        // terminal capabilities
};

void WriteConfig() {
    const std::string path = fuzz::WorkDir() + "/PPTUKO.INI";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return;
    // A 64-byte modulus of FF bytes in two pieces, exponent 01.
    std::fputs("[A000000003F1]\nExp=01\nMod00=", f);
    for (int i = 0; i < 32; ++i) std::fputs("FF", f);
    std::fputs("\nMod01=", f);
    for (int i = 0; i < 32; ++i) std::fputs("FF", f);
    std::fputs("\n", f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriteConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = input[0];
    fuzz::FakeCardInstall(input + 1, size - 1, flags & 1);

    StoreClear();
    std::memcpy(StoreBuffer(), kTerminalObjects, sizeof kTerminalObjects);
    StoreSetLength(sizeof kTerminalObjects);
    EmvStaticDataSetLength(0);

    int16_t r = EmvReadAppData(kAid, sizeof kAid);
    if (r > 0) __builtin_trap();
    if (StoreLength() < 0 || StoreLength() > STORE_CAPACITY) __builtin_trap();
    int16_t staticLength = -1;
    EmvStaticData(&staticLength);
    if (staticLength < 0 || staticLength > EMV_STATIC_DATA_SIZE) __builtin_trap();

    if (r == 0) {
        r = EmvSda(kAid, sizeof kAid, (flags & 2) != 0 ? "20250115" : nullptr);
        if (r != 0 && r != -48) __builtin_trap();
        EmvStaticData(&staticLength);
        if (staticLength < 0 || staticLength > EMV_STATIC_DATA_SIZE) __builtin_trap();
        if (StoreLength() < 0 || StoreLength() > STORE_CAPACITY) __builtin_trap();
    }
    return 0;
}
