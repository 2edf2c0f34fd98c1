// SHA-1 against OpenSSL's on any message, fed in pieces whose sizes come from the input, on
// the portable path and (where the processor has them) the SHA extensions.
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "crypto/sha1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + input[0];
    const uint8_t* message = input + 1;
    const size_t length = size - 1;
    uint8_t reference[SHA_DIGEST_LENGTH];
    SHA1(message, length, reference);
    for (bool portable : {true, false}) {
        Sha1ForcePortableForTests(portable);
        Sha1Context ctx;
        Sha1Init(&ctx);
        for (size_t at = 0; at < length; at += piece) {
            Sha1Update(&ctx, message + at, length - at < piece ? length - at : piece);
        }
        uint8_t digest[20];
        Sha1Final(digest, &ctx);
        if (std::memcmp(digest, reference, 20) != 0) __builtin_trap();
    }
    Sha1ForcePortableForTests(false);
    return 0;
}
