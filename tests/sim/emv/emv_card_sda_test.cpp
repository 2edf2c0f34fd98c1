// The virtual EMV card's static data authentication data, checked the way a terminal checks
// them (EMV 4.4 Book 2, section 5) with libcrypto as the reference: the issuer public key
// certificate recovered with the CA public key, its hash, the issuer key rebuilt from the
// certificate and the remainder, the signed static application data recovered with it and its
// hash over the records and the SDA Tag List. Every switch spoils exactly its own check.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cards/emv_sda.h"
#include "cards/test_keys.h"
#include "support/emv_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Terminal {
    std::string caKeyName;  // the CA key the terminal holds
    uint8_t caIndex;
    std::string date = "20250601";
};

// The checks that fail with the CA test key the terminal holds under this index.
std::set<std::string> FailedChecks(const support::ReadCard& card, const Terminal& terminal) {
    const sim::keys::RsaKeyPair* ca = sim::keys::TestRsaKey(terminal.caKeyName);
    const Bytes* index = card.find(0x8F);
    const bool held =
        ca != nullptr && index != nullptr && index->size() == 1 && (*index)[0] == terminal.caIndex;
    return support::SdaFailures(card, held ? &ca->modulus : nullptr, held ? &ca->exponent : nullptr,
                                terminal.date);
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
    EXPECT_EQ(sim::BytesHex(read.staticData), sim::BytesHex(expected));
    EXPECT_EQ(sim::BytesHex(card->staticData(0)), sim::BytesHex(expected));
}

TEST(Sda, RecordsOfSfi11AndAboveAreSignedWhole) {
    const support::ReadCard read = Read(
        "no-records\nrecord 11 1 sda 5A 5F24 57 5F20 9F1F 8C 5F28 5F34 8E\n"
        "record 12 1 8F 9F32 92\nrecord 12 2 90\nrecord 12 3 93\n");
    EXPECT_EQ(sim::BytesHex(read.afl), "5801010160010300");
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
    const std::string modulus = sim::BytesHex(ca->modulus);
    EXPECT_EQ(sim::emv::CaKeyIniLines(*ca, {0xA0, 0x00, 0x00, 0x00, 0x04}, 0xF1),
              "[A000000004F1]\r\nExp=03\r\nMod00=" + modulus.substr(0, 64) +
                  "\r\nMod01=" + modulus.substr(64, 64) + "\r\nMod02=" + modulus.substr(128, 64) +
                  "\r\nMod03=" + modulus.substr(192, 64) + "\r\n");
    const sim::keys::RsaKeyPair* big = sim::keys::TestRsaKey("ca-1984");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->modulus.size(), 248u);
}

}  // namespace
