// The virtual EMV card's GENERATE AC: the cryptogram recomputed here the way a class-01
// security module holding the issuer master key does it (two diversifications, then a CBC MAC,
// on libcrypto's triple DES), the issuer application data laid out as the terminal reads it,
// the cryptogram types and CID bits, both response formats, and the tampered cryptogram.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "cards/emv_arqc.h"
#include "cards/emv_card.h"
#include "support/emv_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Triple DES of one block with a two-key value: the first eight bytes are repeated as the third
// key, so K1 K2 becomes K1 K2 K1. The key must have 16 bytes, and the first eight bytes of the
// block are read.
Bytes Ede(const Bytes& key16, const Bytes& block) {
    Bytes key24 = key16;
    key24.insert(key24.end(), key16.begin(), key16.begin() + 8);
    Bytes out(16);
    int n = 0, m = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, key24.data(), nullptr);
    // Padding is switched off once the cipher is set. Left on, the final call would add a whole
    // extra block to an input that is already eight bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 8);
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(8);
    return out;
}

// What the module does: derive (data), derive (data), MAC with a zero starting value.
Bytes ModuleDerive(const Bytes& parent, const Bytes& data) {
    Bytes inverted = data;
    for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
    // The left half of the new key is the encrypted data, the right half the encrypted complement,
    // both under the parent key. The result is 16 bytes and can be the parent of the next
    // derivation.
    Bytes key = Ede(parent, data);
    const Bytes right = Ede(parent, inverted);
    key.insert(key.end(), right.begin(), right.end());
    return key;
}

// The data is taken by value because it is filled up with zeros to a multiple of eight. Data that
// already fits gets no extra block. The 37 bytes from ModuleCryptogram become 40, five blocks.
Bytes ModuleMac(const Bytes& key, Bytes data) {
    while (data.size() % 8 != 0) data.push_back(0);
    Bytes chain(8, 0);
    for (size_t i = 0; i < data.size(); i += 8) {
        for (size_t k = 0; k < 8; ++k) chain[k] ^= data[i + k];
        // Each block goes through the full triple DES, not just the last one, and the result feeds
        // the next block.
        chain = Ede(key, chain);
    }
    return chain;
}

const Bytes kImk = sim::HexBytes(sim::emv::kTestImk);
const Bytes kPan = sim::HexBytes("5067210000000012");
// The eight fields are 29 bytes together, the 1D that the commands below carry as their length. A
// field of another size needs that length changed in each of them.
const std::string kCdol1Data =
    "000000010000"
    "000000000000"
    "0076"
    "0000000000"
    "0986"
    "250601"
    "00"
    "11223344";

struct Answer {
    uint8_t cid = 0;
    Bytes atc, ac, iad;
};

// Selects, gets the processing options and asks for a cryptogram of the type in P1.
Answer GenerateAc(const std::string& statements, const std::string& p1 = "80") {
    // Returns an empty answer if the statements are not accepted. Otherwise the card is selected
    // and asked for its processing options first, since it refuses a cryptogram request with 6985
    // before both are done.
    auto card = support::EmvCardFrom("app A0000000041010\n" + statements);
    Answer a;
    if (!card) return a;
    support::Send(*card, "00A4040007A000000004101000");
    support::Send(*card, "80A8000002830000");
    Bytes r = card->transmit(sim::HexBytes("80AE" + p1 + "001D" + kCdol1Data + "00"));
    EXPECT_GE(r.size(), 2u);
    EXPECT_EQ(sim::BytesHex({r.end() - 2, r.end()}), "9000");
    r.resize(r.size() - 2);
    Bytes v;
    // Format 1 is one value without inner tags: one byte of CID, two of counter, eight of
    // cryptogram, then the issuer data. The fixed part is 11 bytes, so anything shorter is not cut
    // up.
    if (sim::emv::FindTlv(r, 0x80, &v) && v.size() >= 11) {
        a.cid = v[0];
        a.atc.assign(v.begin() + 1, v.begin() + 3);
        a.ac.assign(v.begin() + 3, v.begin() + 11);
        a.iad.assign(v.begin() + 11, v.end());
    } else if (Bytes t; sim::emv::FindTlv(r, 0x77, &t)) {
        Bytes cid;
        sim::emv::FindTlv(t, 0x9F27, &cid);
        // FF marks a format 2 answer without tag 9F27. No test expects that value, so a missing
        // CID cannot pass as a type 00.
        a.cid = cid.empty() ? 0xFF : cid[0];
        sim::emv::FindTlv(t, 0x9F36, &a.atc);
        sim::emv::FindTlv(t, 0x9F26, &a.ac);
        sim::emv::FindTlv(t, 0x9F10, &a.iad);
    }
    return a;
}

// The module's check of an answer of a card with this PAN, country and sequence number.
Bytes ModuleCryptogram(const Answer& a, const Bytes& pan = kPan,
                       const Bytes& country = {0x00, 0x76}, uint8_t psn = 0x01,
                       const Bytes& imk = kImk) {
    // The two derivation blocks overlap in the card number. For the default card the first is 50
    // 67 21 00 76 00 00 00, from three PAN bytes and the country. The second is 67 21 00 00 00 00
    // 12 01, from PAN bytes 1 to 7 and the sequence number.
    Bytes first(pan.begin(), pan.begin() + 3);
    first.insert(first.end(), country.begin(), country.end());
    first.insert(first.end(), {0, 0, 0});
    Bytes second(pan.begin() + 1, pan.begin() + 8);
    second.push_back(psn);
    const Bytes key = ModuleDerive(ModuleDerive(imk, first), second);
    Bytes data = sim::HexBytes(kCdol1Data);
    // 5C 00 is fixed here and not read from the card's processing options answer, so it has to
    // agree with what the card returns there. It follows the terminal data and comes before the
    // counter and the CVR; another order gives another MAC.
    data.insert(data.end(), {0x5C, 0x00});
    data.insert(data.end(), a.atc.begin(), a.atc.end());
    data.insert(data.end(), a.iad.begin() + 3, a.iad.begin() + 7);  // the CVR
    return ModuleMac(key, data);
}

TEST(GenerateAc, TheArqcVerifiesInAModuleHoldingTheIssuerMasterKey) {
    const Answer a = GenerateAc("");
    EXPECT_EQ(a.cid, 0x80);
    EXPECT_EQ(sim::BytesHex(a.atc), "0002");
    // Length 06, key index 01, cryptogram version 0C, CVR.
    EXPECT_EQ(sim::BytesHex(a.iad), "06010C03A00000");
    EXPECT_EQ(sim::BytesHex(a.ac), sim::BytesHex(ModuleCryptogram(a)));
    // The functions a simulated module repeats give the same cryptogram.
    sim::keys::Key imk;
    ASSERT_TRUE(sim::keys::KeyFromHex(sim::emv::kTestImk, &imk));
    // A second calculation with the simulator's own functions, from the same inputs. The issuer
    // data from byte 3 to its end is just the four CVR bytes here, since the whole is seven bytes
    // long.
    const sim::keys::Block ac =
        sim::emv::Arqc(sim::emv::ArqcCardKey(imk, kPan, {0x00, 0x76}, 0x01),
                       sim::emv::ArqcInput(sim::HexBytes(kCdol1Data), {0x5C, 0x00}, a.atc,
                                           {a.iad.begin() + 3, a.iad.end()}));
    EXPECT_EQ(sim::BytesHex({ac.begin(), ac.end()}), sim::BytesHex(a.ac));
}

TEST(GenerateAc, BothFormatsCarryTheSameValues) {
    const Answer one = GenerateAc("ac format 1");
    const Answer two = GenerateAc("ac format 2");
    EXPECT_EQ(one.cid, two.cid);
    EXPECT_EQ(one.atc, two.atc);
    EXPECT_EQ(one.ac, two.ac);
    EXPECT_EQ(one.iad, two.iad);
}

TEST(GenerateAc, ATamperedArqcIsRefused) {
    const Answer a = GenerateAc("tamper-ac");
    // The CID still says ARQC. The fault does not show in the answer's form, only when the
    // cryptogram is checked.
    EXPECT_EQ(a.cid, 0x80);
    EXPECT_NE(sim::BytesHex(a.ac), sim::BytesHex(ModuleCryptogram(a)));
    // A card with another master key fails against the default key and passes against its own. The
    // difference therefore comes from the key and not from the data or the calculation.
    const Answer other = GenerateAc("imk 00112233445566778899AABBCCDDEEFF");
    EXPECT_NE(sim::BytesHex(other.ac), sim::BytesHex(ModuleCryptogram(other)));
    EXPECT_EQ(sim::BytesHex(other.ac),
              sim::BytesHex(ModuleCryptogram(other, kPan, {0x00, 0x76}, 0x01,
                                             sim::HexBytes("00112233445566778899AABBCCDDEEFF"))));
}

TEST(GenerateAc, KeysFollowThePanTheCountryAndTheSequenceNumber) {
    // The terminal data keeps country 0076 while the card is given 840. The keys must follow the
    // card's country, which is why 08 40 is passed to the check.
    const Answer a = GenerateAc(
        "pan 4111111111111111\ncountry 840\npsn 03\nkey-index 02\n"
        "cryptogram-version 0A");
    EXPECT_EQ(sim::BytesHex(a.iad).substr(0, 6), "06020A");
    EXPECT_EQ(sim::BytesHex(a.ac), sim::BytesHex(ModuleCryptogram(
                                       a, sim::HexBytes("4111111111111111"), {0x08, 0x40}, 0x03)));
}

TEST(GenerateAc, TheCryptogramTypeFollowsTheRequestAndTheDecision) {
    // P1 asks for a type: 80 for an ARQC, 40 for a TC, 00 for an AAC. The second CVR byte follows
    // the type given: 0x80 plus the type bits shifted right by two, so 80 gives A0, 40 gives 90
    // and C0 gives B0. The row with CID 3F keeps A0, so that statement replaces the byte sent and
    // leaves the decision alone.
    struct Row {
        const char* statements;
        const char* p1;
        uint8_t cid;
        const char* cvr;
    } kRows[] = {
        {"", "80", 0x80, "03A00000"},             // ARQC asked, ARQC given
        {"", "00", 0x00, "03800000"},             // AAC asked: always AAC
        {"decision tc", "80", 0x40, "03900000"},  // a TC for an ARQC request
        {"decision aac", "40", 0x00, "03800000"},
        {"decision aar", "80", 0xC0, "03B00000"},
        {"cid-bits 09", "80", 0x89, "03A00000"},  // advice, reason code
        {"cid 3F", "80", 0x3F, "03A00000"},
        {"cvr 01020304", "80", 0x80, "01020304"},
    };
    for (const Row& r : kRows) {
        const Answer a = GenerateAc(r.statements, r.p1);
        EXPECT_EQ(a.cid, r.cid) << r.statements;
        // Six hex digits are skipped: the length, the key index and the cryptogram version.
        EXPECT_EQ(sim::BytesHex(a.iad).substr(6), r.cvr) << r.statements;
        // The check takes the CVR from the answer, so it must hold for a CVR set by a statement as
        // well.
        EXPECT_EQ(sim::BytesHex(a.ac), sim::BytesHex(ModuleCryptogram(a))) << r.statements;
    }
    // The statement replaces the whole issuer data. Two bytes hold no CVR, so this answer is not
    // passed to ModuleCryptogram.
    EXPECT_EQ(sim::BytesHex(GenerateAc("iad 0A0B").iad), "0A0B");
}

TEST(GenerateAc, AVerifiedPinAndABlockedPinShowInTheCvr) {
    auto card = support::EmvCardFrom("app A0000000041010\npin-tries 1\n");
    ASSERT_TRUE(card);
    support::Send(*card, "00A4040007A000000004101000");
    support::Send(*card, "80A8000002830000");
    // With one try allowed, this wrong PIN uses it up: 63C0 reports zero tries left. The block is
    // a plain PIN block, 24 for four digits, then 9999 and filler.
    EXPECT_EQ(support::Send(*card, "0020008008249999FFFFFFFFFF"), "63C0");
    const std::string answer = support::Send(*card, "80AE80001D" + kCdol1Data + "00");
    // The last 12 hex digits are the four CVR bytes and the status word. Compared with 03A00000
    // from an untouched card, the second byte gains 02 and the third becomes 80.
    EXPECT_EQ(answer.substr(answer.size() - 12), "03A280009000");
}

TEST(GenerateAc, CommandsOutOfPlaceAreRefused) {
    auto card = support::EmvCardFrom("app A0000000041010\n");
    ASSERT_TRUE(card);
    const std::string genAc = "80AE80001D" + kCdol1Data + "00";
    EXPECT_EQ(support::Send(*card, genAc), "6985");  // nothing selected
    support::Send(*card, "00A4040007A000000004101000");
    EXPECT_EQ(support::Send(*card, genAc), "6985");  // before the processing options
    support::Send(*card, "80A8000002830000");
    // One byte is dropped and the length lowered to 1C to match, so the command is well formed but
    // shorter than the card expects. This and the next two checks run once the card is ready,
    // otherwise 6985 would hide their own status words.
    EXPECT_EQ(support::Send(*card, "80AE80001C" + kCdol1Data.substr(2) + "00"), "6700");
    EXPECT_EQ(support::Send(*card, "80AEC0001D" + kCdol1Data + "00"), "6A86");
    EXPECT_EQ(support::Send(*card, "00AE80001D" + kCdol1Data + "00"), "6E00");
}

}  // namespace
