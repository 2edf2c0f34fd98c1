// The simulated cards' test RSA keys, on libcrypto.
#include "cards/test_keys.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <map>
#include <mutex>

namespace sim::keys {
namespace {

// Gives the number big-endian in its shortest form, without leading zeros; a parameter the key
// lacks gives an empty vector. libcrypto allocates bn, so it is freed here on both paths, and
// BN_free accepts null.
std::vector<uint8_t> BigNumParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    std::vector<uint8_t> out;
    if (EVP_PKEY_get_bn_param(key, name, &bn) == 1) {
        out.resize(static_cast<size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
    }
    BN_free(bn);
    return out;
}

std::shared_ptr<RsaKeyPair> Load(const KeyFile& file) {
    // Length -1 makes the BIO read the PEM text up to its terminating zero.
    BIO* bio = BIO_new_mem_buf(file.pem, -1);
    EVP_PKEY* key =
        bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (key == nullptr) return nullptr;
    auto pair = std::make_shared<RsaKeyPair>();
    pair->name = file.name;
    pair->modulus = BigNumParam(key, OSSL_PKEY_PARAM_RSA_N);
    pair->exponent = BigNumParam(key, OSSL_PKEY_PARAM_RSA_E);
    // The shared pointer gets libcrypto's own free function, because evp_pkey_st is an incomplete
    // type that it could not delete by itself.
    pair->key.reset(key, EVP_PKEY_free);
    return pair;
}

}  // namespace

// Parses a key's PEM on the first request and serves later ones from the map, under one lock for
// lookup and insertion. Entries are not erased, so the returned pointer stays valid while the
// program runs. A key whose PEM fails to parse is stored as null and not tried again.
const RsaKeyPair* TestRsaKey(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<RsaKeyPair>> loaded;
    std::lock_guard<std::mutex> hold(lock);
    auto it = loaded.find(name);
    if (it != loaded.end()) return it->second.get();
    for (size_t i = 0; i < kKeyFileCount; ++i) {
        if (name != kKeyFiles[i].name) continue;
        std::shared_ptr<RsaKeyPair> pair = Load(kKeyFiles[i]);
        loaded[name] = pair;
        return pair.get();
    }
    return nullptr;
}

std::vector<std::string> TestRsaKeyNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < kKeyFileCount; ++i) names.emplace_back(kKeyFiles[i].name);
    return names;
}

std::vector<uint8_t> RsaPrivate(const RsaKeyPair& key, const std::vector<uint8_t>& block) {
    // RSA without padding works on one block of exactly the modulus length, for example 128 bytes
    // for a 1024-bit key.
    if (block.size() != key.modulus.size()) return {};
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.key.get(), nullptr);
    std::vector<uint8_t> out(key.modulus.size());
    size_t length = out.size();
    // Without padding the "decryption" is the bare private-key operation m^d mod n.
    const bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
                    EVP_PKEY_decrypt(ctx, out.data(), &length, block.data(), block.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return {};
    // Leading zero bytes of the result are kept: the output is as long as the modulus.
    out.resize(length);
    out.insert(out.begin(), key.modulus.size() - length, 0);
    return out;
}

}  // namespace sim::keys
