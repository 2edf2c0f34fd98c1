// emv-ca-ini: the terminal configuration lines (PPTUKO.INI) of the CA public keys that the
// simulator's virtual EMV cards are signed with.
#include <cstdio>
#include <cstring>
#include <string>

#include "cards/emv_sda.h"
#include "cards/test_keys.h"
#include "core/virtual_card.h"

namespace {

const char kUsage[] =
    "Usage: emv-ca-ini [KEY RID [INDEX]]\n"
    "Prints the PPTUKO.INI section of a CA test key: a section named by the RID (5 bytes) and\n"
    "the index in hexadecimal, \"Exp\" and \"Mod00\", \"Mod01\", ... Without INDEX the key's\n"
    "own index (ca-1024 F1, ca-1984 F3). Without arguments the CA sections of\n"
    "sim/scenarios/PPTUKO-test.ini. Keys:";

int Usage(FILE* to, int code) {
    std::fprintf(to, "%s", kUsage);
    for (const std::string& name : sim::keys::TestRsaKeyNames())
        std::fprintf(to, " %s", name.c_str());
    std::fprintf(to, "\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // Requested help goes to stdout with status 0; bad arguments print the same text to stderr
    // with status 2, so output redirected into an INI file does not receive it.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Usage(stdout, 0);
    if (argc == 1) {
        std::fputs(sim::emv::TestCaKeySections().c_str(), stdout);
        return 0;
    }
    if (argc != 3 && argc != 4) return Usage(stderr, 2);
    const sim::keys::RsaKeyPair* key = sim::keys::TestRsaKey(argv[1]);
    const std::vector<uint8_t> rid = sim::HexBytes(argv[2]);
    const std::vector<uint8_t> index = argc == 4 ? sim::HexBytes(argv[3]) : std::vector<uint8_t>{};
    // HexBytes skips spaces and stops quietly at a bad digit, so the byte count alone proves
    // little. The text length closes the gap: "A000000003" is 5 bytes in 10 characters, while "A0
    // 00 00 00 03" is also 5 bytes but 14 characters and is refused. An unknown key name must fail
    // here too, since the key is dereferenced below.
    if (key == nullptr || rid.size() != 5 || std::strlen(argv[2]) != 10 ||
        (argc == 4 && (index.size() != 1 || std::strlen(argv[3]) != 2))) {
        return Usage(stderr, 2);
    }
    std::fputs(
        sim::emv::CaKeyIniLines(*key, rid, argc == 4 ? index[0] : sim::emv::CaKeyIndex(argv[1]))
            .c_str(),
        stdout);
    return 0;
}
