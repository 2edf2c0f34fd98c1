// The virtual EMV card's static data authentication data, checked the way a terminal checks
// them (EMV 4.4 Book 2, section 5) with libcrypto as the reference: the issuer public key
// certificate recovered with the CA public key, its hash, the issuer key rebuilt from the
// certificate and the remainder, the signed static application data recovered with it and its
// hash over the records and the SDA Tag List. Every switch spoils exactly its own check.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cards/emv_sda.h"
#include "cards/test_keys.h"
#include "support/emv_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

// x^e mod n with libcrypto's big numbers, as long as n.
Bytes RsaRecover(const Bytes& x, const Bytes& n, const Bytes& e) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr);
    BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, bx, be, bn, ctx);
    Bytes out(n.size());
    BN_bn2binpad(r, out.data(), static_cast<int>(out.size()));
    BN_free(bx);
    BN_free(bn);
    BN_free(be);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

Bytes Sha1(const Bytes& data) {
    Bytes d(SHA_DIGEST_LENGTH);
    SHA1(data.data(), data.size(), d.data());
    return d;
}

Bytes Slice(const Bytes& b, size_t from, size_t count) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

std::string Hex(const Bytes& b) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t v : b) {
        s += kDigits[v >> 4];
        s += kDigits[v & 15];
    }
    return s;
}

struct Terminal {
    std::string caKeyName;  // the CA key the terminal holds
    uint8_t caIndex;
    std::string date = "20250601";
};

// The checks that fail, named as the card's switches; a check that leaves nothing to go on
// with ends the list.
std::set<std::string> FailedChecks(const support::ReadCard& card, const Terminal& terminal) {
    std::set<std::string> failed;
    const Bytes* index = card.find(0x8F);
    const Bytes* cert = card.find(0x90);
    const Bytes* exponent = card.find(0x9F32);
    const Bytes* ssad = card.find(0x93);
    const Bytes* pan = card.find(0x5A);
    if (index == nullptr) failed.insert("no-ca-index");
    if (index != nullptr && index->size() != 1) failed.insert("ca-index-length");
    if (cert == nullptr) failed.insert("no-certificate");
    if (exponent == nullptr) failed.insert("no-exponent");
    if (exponent != nullptr && (exponent->empty() || exponent->size() > 3)) {
        failed.insert("exponent-tag-length");
    }
    if (ssad == nullptr) failed.insert("no-ssad");
    if (!failed.empty() || pan == nullptr) return failed;
    const sim::keys::RsaKeyPair* ca = sim::keys::TestRsaKey(terminal.caKeyName);
    if ((*index)[0] != terminal.caIndex || ca == nullptr) return {"ca-key-missing"};
    const size_t n = ca->modulus.size();
    if (cert->size() != n) return {"cert-length"};

    const Bytes x = RsaRecover(*cert, ca->modulus, ca->exponent);
    if (x[0] != 0x6A) failed.insert("cert-header");
    if (x[1] != 0x02) failed.insert("cert-format");
    if (x[n - 1] != 0xBC) failed.insert("cert-trailer");
    const size_t l = x[13];
    if (l > 248) return failed.insert("ipk-length"), failed;
    if (x[14] != exponent->size()) failed.insert("exponent-length");
    Bytes remainder;
    if (l > n - 36) {
        const Bytes* r = card.find(0x92);
        if (r == nullptr) return failed.insert("remainder-missing"), failed;
        if (r->size() + n - 36 != l) return failed.insert("remainder-length"), failed;
        remainder = *r;
    }
    if (x[11] != 0x01) failed.insert("hash-algorithm");
    Bytes hashed = Slice(x, 1, n - 22);
    hashed.insert(hashed.end(), remainder.begin(), remainder.end());
    hashed.insert(hashed.end(), exponent->begin(), exponent->end());
    if (Sha1(hashed) != Slice(x, n - 21, 20)) failed.insert("cert-hash");
    // Issuer identifier: its significant digits (trailing F left out, at least 3) are the
    // leftmost PAN digits.
    const std::string id = Hex(Slice(x, 2, 4)), panDigits = Hex(Slice(*pan, 0, 4));
    size_t last = id.find_last_not_of('F');
    if (last == std::string::npos || last < 2) {
        failed.insert("issuer-id-short");
    } else if (id.substr(0, last + 1) != panDigits.substr(0, last + 1)) {
        failed.insert("issuer-id");
    }
    const std::string mmyy = Hex(Slice(x, 6, 2));
    if (mmyy.find_first_not_of("0123456789") != std::string::npos) {
        failed.insert("cert-date");
    } else if ("20" + mmyy.substr(2, 2) + mmyy.substr(0, 2) + "31" < terminal.date) {
        failed.insert("cert-expired");  // month-end precision is enough for these dates
    }
    if (x[12] != 0x01) failed.insert("ipk-algorithm");
    Bytes ipk = Slice(x, 15, std::min(l, n - 36));
    ipk.insert(ipk.end(), remainder.begin(), remainder.end());
    if (ssad->size() != l) return failed.insert("ssad-length"), failed;

    const Bytes y = RsaRecover(*ssad, ipk, *exponent);
    if (y[0] != 0x6A) failed.insert("ssad-header");
    if (y[1] != 0x03) failed.insert("ssad-format");
    if (y[l - 1] != 0xBC) failed.insert("ssad-trailer");
    Bytes signedData = Slice(y, 1, l - 22);
    signedData.insert(signedData.end(), card.staticData.begin(), card.staticData.end());
    if (Sha1(signedData) != Slice(y, l - 21, 20)) failed.insert("ssad-hash");
    return failed;
}

const char kAid[] = "A0000000041010";

support::ReadCard Read(const std::string& statements) {
    auto card = support::EmvCardFrom(std::string("app ") + kAid + "\n" + statements);
    if (!card) return {};
    support::ReadCard read = support::ReadApplication(*card, kAid);
    EXPECT_EQ(read.failure, "");
    return read;
}

struct KeyPair {
    const char* ca;
    const char* issuer;
    bool remainder;
};

void PrintTo(const KeyPair& k, std::ostream* os) {
    *os << k.ca << " over " << k.issuer;
}

class SdaWithKeys : public testing::TestWithParam<KeyPair> {};

TEST_P(SdaWithKeys, TheCardsDataVerify) {
    const KeyPair& k = GetParam();
    const support::ReadCard read =
        Read(std::string("ca-key ") + k.ca + "\nissuer-key " + k.issuer + "\n");
    EXPECT_EQ(read.aip, (Bytes{0x5C, 0x00}));
    EXPECT_EQ(read.find(0x92) != nullptr, k.remainder);
    EXPECT_EQ(*read.find(0x8F), Bytes{sim::emv::CaKeyIndex(k.ca)});
    EXPECT_EQ(FailedChecks(read, {k.ca, sim::emv::CaKeyIndex(k.ca)}), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Keys, SdaWithKeys,
                         testing::Values(KeyPair{"ca-1024", "issuer-1024", true},
                                         KeyPair{"ca-1024", "issuer-640", false},
                                         KeyPair{"ca-1984", "issuer-1984", true},
                                         KeyPair{"ca-1984", "issuer-1408", false}));

TEST(Sda, TheStaticDataAreTheSignedRecordsAndTheAip) {
    auto card = support::EmvCardFrom(std::string("app ") + kAid + "\n");
    ASSERT_TRUE(card);
    const support::ReadCard read = support::ReadApplication(*card, kAid);
    // Records 1 and 2 of SFI 1 (their template values) and the AIP of the SDA Tag List.
    Bytes expected;
    for (uint8_t r = 1; r <= 2; ++r) {
        const Bytes& record = *card->record(0, 1, r);
        expected.insert(expected.end(), record.begin() + 2, record.end());
    }
    expected.insert(expected.end(), {0x5C, 0x00});
    EXPECT_EQ(Hex(read.staticData), Hex(expected));
    EXPECT_EQ(Hex(card->staticData(0)), Hex(expected));
}

TEST(Sda, RecordsOfSfi11AndAboveAreSignedWhole) {
    const support::ReadCard read = Read(
        "no-records\nrecord 11 1 sda 5A 5F24 57 5F20 9F1F 8C 5F28 5F34 8E\n"
        "record 12 1 8F 9F32 92\nrecord 12 2 90\nrecord 12 3 93\n");
    EXPECT_EQ(Hex(read.afl), "5801010160010300");
    EXPECT_EQ(read.staticData.front(), 0x70);
    EXPECT_EQ(FailedChecks(read, {"ca-1024", 0xF1}), std::set<std::string>{});
}

struct Switch {
    std::string statements;
    std::set<std::string> failed;
};

void PrintTo(const Switch& s, std::ostream* os) {
    *os << s.statements;
}

class SdaSwitch : public testing::TestWithParam<Switch> {};

TEST_P(SdaSwitch, SpoilsExactlyItsCheck) {
    const Switch& s = GetParam();
    EXPECT_EQ(FailedChecks(Read(s.statements), {"ca-1024", 0xF1}), s.failed);
}

std::vector<Switch> Switches() {
    std::vector<Switch> out;
    for (const sim::emv::SdaBreak& b : sim::emv::SdaBreakNames()) {
        const std::string name = b.name;
        out.push_back({"sda-break " + name, {name == "record-data" ? "ssad-hash" : name}});
    }
    out.push_back({"cert-expiry 0525", {"cert-expired"}});
    out.push_back({"issuer-id 50672FFF", {}});
    out.push_back({"issuer-id 50673FFF", {"issuer-id"}});
    out.push_back({"issuer-id 5067210F", {}});
    out.push_back({"dac 1234", {}});  // the data authentication code is not checked
    out.push_back({"ca-index F3", {"ca-key-missing"}});
    // A statement that changes a signed record before the card is built is signed with it.
    out.push_back({"tag 5F20 4F5554524F204E4F4D45", {}});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Switches, SdaSwitch, testing::ValuesIn(Switches()));

TEST(Sda, CaKeyLinesForTheTerminalConfiguration) {
    const sim::keys::RsaKeyPair* ca = sim::keys::TestRsaKey("ca-1024");
    ASSERT_NE(ca, nullptr);
    const std::string modulus = Hex(ca->modulus);
    EXPECT_EQ(sim::emv::CaKeyIniLines(*ca, {0xA0, 0x00, 0x00, 0x00, 0x04}, 0xF1),
              "[A000000004F1]\r\nExp=03\r\nMod00=" + modulus.substr(0, 64) +
                  "\r\nMod01=" + modulus.substr(64, 64) + "\r\nMod02=" + modulus.substr(128, 64) +
                  "\r\nMod03=" + modulus.substr(192, 64) + "\r\n");
    const sim::keys::RsaKeyPair* big = sim::keys::TestRsaKey("ca-1984");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->modulus.size(), 248u);
}

}  // namespace
