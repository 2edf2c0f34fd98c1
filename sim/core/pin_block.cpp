/*
 * Forms clear PIN blocks and runs them through libcrypto's triple DES. For an online PIN the
 * working key is deciphered under the master key and then enciphers the format 0 block;
 * OnlinePinFromBlock undoes this and checks the result. Failures travel as empty vectors, which
 * the next step refuses by its size check.
 */
#include "core/pin_block.h"

#include <openssl/evp.h>

namespace sim {
namespace {

// Packs hex digits (0-9 and F) into bytes, two to a byte.
std::vector<uint8_t> Pack(const std::string& nibbles) {
    // F is the one letter handled here, and an unpaired last nibble is dropped, so callers pad to
    // an even length first.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < nibbles.size(); i += 2) {
        auto v = [](char c) { return static_cast<uint8_t>(c == 'F' ? 15 : c - '0'); };
        out.push_back(static_cast<uint8_t>(v(nibbles[i]) << 4 | v(nibbles[i + 1])));
    }
    return out;
}

// Handles exactly one block. The sizes are not checked here: callers must pass 24 key bytes and 8
// block bytes.
std::vector<uint8_t> Ecb(const EVP_CIPHER* cipher, const std::vector<uint8_t>& key24,
                         const std::vector<uint8_t>& block, bool encrypt) {
    std::vector<uint8_t> out(16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // With padding left on, enciphering 8 bytes would give 16, and deciphering would reject a
    // block that does not end in padding.
    const bool ok = ctx != nullptr &&
                    EVP_CipherInit_ex(ctx, cipher, nullptr, key24.data(), nullptr, encrypt) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n, block.data(), 8) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok || n + m != 8) return {};
    out.resize(8);
    return out;
}

}  // namespace

std::vector<uint8_t> PinBlockFormat0(const std::string& pin, const std::string& account) {
    // PIN 1234 gives the field 041234FFFFFFFFFF. With account 1234567890123456 the account field
    // is 0000456789012345, and the XOR of both is 04127198 76FEDCBA.
    std::string pinField = "0" + std::string(1, "0123456789ABCDEF"[pin.size() & 15]) + pin;
    pinField.resize(16, 'F');
    std::vector<uint8_t> pinBytes;
    for (size_t i = 0; i < 16; i += 2) {
        // Unlike Pack, this takes A to F, because the length nibble of a PIN of 10 to 12 digits is
        // a letter.
        auto v = [](char c) { return static_cast<uint8_t>(c >= 'A' ? c - 'A' + 10 : c - '0'); };
        pinBytes.push_back(static_cast<uint8_t>(v(pinField[i]) << 4 | v(pinField[i + 1])));
    }
    // The 12 rightmost digits of the account number without its check digit.
    std::string digits = account.size() > 1 ? account.substr(0, account.size() - 1) : "";
    if (digits.size() > 12) digits = digits.substr(digits.size() - 12);
    // Short accounts are filled with zeros on the left. An account of at most one digit gives an
    // all-zero field, and the PIN field then comes out unchanged.
    const std::vector<uint8_t> panBytes = Pack(std::string(16 - digits.size(), '0') + digits);
    for (size_t i = 0; i < 8; ++i) pinBytes[i] ^= panBytes[i];
    return pinBytes;
}

std::vector<uint8_t> PinBlockOffline(const std::string& pin, int format) {
    const int f = format & 0x0F;
    if (f == 14 || f == 15) {
        std::string nibbles = pin;
        nibbles.resize(16, 'F');
        return Pack(nibbles);
    }
    // Format 2 with PIN 1234 gives 24 12 34 FF FF FF FF FF; format 15 above gives 12 34 and six
    // bytes FF.
    std::vector<uint8_t> out = {static_cast<uint8_t>(f << 4 | (pin.size() & 15))};
    std::string digits = pin;
    digits.resize(14, 'F');
    const std::vector<uint8_t> packed = Pack(digits);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

namespace {

std::vector<uint8_t> SingleDes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block,
                               bool encrypt) {
    if (key.size() != 8 || block.size() != 8) return {};
    // Triple DES with three equal keys is single DES.
    std::vector<uint8_t> key24(key);
    key24.insert(key24.end(), key.begin(), key.end());
    key24.insert(key24.end(), key.begin(), key.end());
    return Ecb(EVP_des_ede3_ecb(), key24, block, encrypt);
}

}  // namespace

std::vector<uint8_t> DesEncrypt(const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& block) {
    return SingleDes(key, block, true);
}

std::vector<uint8_t> DesDecrypt(const std::vector<uint8_t>& key,
                                const std::vector<uint8_t>& block) {
    return SingleDes(key, block, false);
}

std::vector<uint8_t> TripleDesDecrypt(const std::vector<uint8_t>& key16,
                                      const std::vector<uint8_t>& block) {
    if (key16.size() != 16 || block.size() != 8) return {};
    std::vector<uint8_t> key24(key16);
    // The first 8 key bytes serve again as the third DES key, the usual two-key form of triple
    // DES.
    key24.insert(key24.end(), key16.begin(), key16.begin() + 8);
    return Ecb(EVP_des_ede3_ecb(), key24, block, false);
}

std::vector<uint8_t> OnlinePinBlock(const std::string& pin, const std::string& account,
                                    const std::vector<uint8_t>& encipheredWorkingKey,
                                    const std::vector<uint8_t>& masterKey) {
    const std::vector<uint8_t> workingKey = TripleDesDecrypt(masterKey, encipheredWorkingKey);
    return DesEncrypt(workingKey, PinBlockFormat0(pin, account));
}

std::string OnlinePinFromBlock(const std::vector<uint8_t>& block, const std::string& account,
                               const std::vector<uint8_t>& encipheredWorkingKey,
                               const std::vector<uint8_t>& masterKey) {
    const std::vector<uint8_t> workingKey = TripleDesDecrypt(masterKey, encipheredWorkingKey);
    std::vector<uint8_t> clear = DesDecrypt(workingKey, block);
    if (clear.size() != 8) return "";
    // The account field is the format 0 block of an empty PIN with its control nibbles off.
    const std::vector<uint8_t> accountField = PinBlockFormat0("", account);
    // This block is 00 and seven bytes FF. XORing it in cancels the F padding inside accountField,
    // so only the account digits are taken off.
    const std::vector<uint8_t> emptyPin = PinBlockFormat0("", "");
    for (size_t i = 0; i < 8; ++i) clear[i] ^= accountField[i] ^ emptyPin[i];
    const size_t length = clear[0] & 0x0F;
    if ((clear[0] >> 4) != 0 || length < 4 || length > 12) return "";
    std::string pin;
    // The 14 nibbles after the control byte are all checked, since a wrong key or account tends to
    // show as a non-digit or as broken padding.
    for (size_t i = 0; i < 14; ++i) {
        const uint8_t nibble = (clear[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
        // The digits, then F padding.
        if (i < length ? nibble > 9 : nibble != 0x0F) return "";
        if (i < length) pin += static_cast<char>('0' + nibble);
    }
    return pin;
}

}  // namespace sim
