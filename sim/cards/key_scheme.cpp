// The simulator's shared key scheme, on libcrypto's DES.
#include "cards/key_scheme.h"

#include <openssl/evp.h>

#include <cstring>

namespace sim::keys {
namespace {

// Processes exactly one block. Padding is switched off because it would make enciphering produce a
// second block and deciphering expect padding bytes. The steps are chained, so the first failure
// skips the rest.
Block Cipher(const Key& key, const Block& data, bool encrypt) {
    // DES-EDE3 with K1 K2 K1: a double-length key.
    uint8_t key24[24];
    std::memcpy(key24, key.data(), 16);
    std::memcpy(key24 + 16, key.data(), 8);
    Block out{};
    uint8_t buffer[16];
    int n = 0, m = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const bool ok =
        ctx != nullptr &&
        EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key24, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_CipherUpdate(ctx, buffer, &n, data.data(), 8) == 1 &&
        EVP_CipherFinal_ex(ctx, buffer + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Copied only when all steps succeeded and produced 8 bytes; otherwise the result stays all
    // zeros.
    if (ok && n + m == 8) std::memcpy(out.data(), buffer, 8);
    return out;
}

}  // namespace

Block Encipher(const Key& key, const Block& data) {
    return Cipher(key, data, true);
}

Block Decipher(const Key& key, const Block& data) {
    return Cipher(key, data, false);
}

// The left half enciphers the data and the right half their complement. These two inputs always
// differ, so the halves of the new key differ too. A first byte 3F, for example, enters the right
// half as C0.
Key Diversify(const Key& parent, const Block& data) {
    Block inverted;
    for (size_t i = 0; i < 8; ++i) inverted[i] = static_cast<uint8_t>(~data[i]);
    const Block left = Encipher(parent, data);
    const Block right = Encipher(parent, inverted);
    Key out;
    std::memcpy(out.data(), left.data(), 8);
    std::memcpy(out.data() + 8, right.data(), 8);
    return out;
}

// A CBC chain with the full double-length key at every block, of which the last block is the MAC.
// Callers put a challenge into iv, or zeros when there is none.
Block Mac(const Key& key, const uint8_t* data, size_t length, const Block& iv) {
    Block chain = iv;
    size_t offset = 0;
    // The body runs at least once, so empty data give the enciphered iv and the data pointer is
    // not read. Nine bytes take two rounds, the second with seven zeros.
    do {
        for (size_t i = 0; i < 8; ++i) {
            const uint8_t b = offset + i < length ? data[offset + i] : 0;
            chain[i] = static_cast<uint8_t>(chain[i] ^ b);
        }
        chain = Encipher(key, chain);
        offset += 8;
    } while (offset < length);
    return chain;
}

Block Mac(const Key& key, const std::vector<uint8_t>& data, const Block& iv) {
    return Mac(key, data.data(), data.size(), iv);
}

// All 8 bytes are compared, so mac must point to at least that many.
bool MacMatches(const Key& key, const uint8_t* data, size_t length, const Block& iv,
                const uint8_t* mac) {
    const Block expected = Mac(key, data, length, iv);
    return std::memcmp(expected.data(), mac, 8) == 0;
}

// Bytes past the end count as zero: 10 bytes read at offset 8 give two bytes and six zeros.
Block ToBlock(const std::vector<uint8_t>& bytes, size_t offset) {
    Block out{};
    for (size_t i = 0; i < 8 && offset + i < bytes.size(); ++i) out[i] = bytes[offset + i];
    return out;
}

// Accepts exactly 32 digits in either case, without separators. The key is written byte by byte,
// so after false it may be partly overwritten and must not be used.
bool KeyFromHex(const std::string& hex, Key* key) {
    if (hex.size() != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        unsigned v = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = hex[2 * i + j];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else
                return false;
            // For 3F, v is first 3 and then 3 * 16 + 15 = 63.
            v = v << 4 | d;
        }
        (*key)[i] = static_cast<uint8_t>(v);
    }
    return true;
}

}  // namespace sim::keys
