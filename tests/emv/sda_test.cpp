// Static data authentication with certificates signed for real (libcrypto keys): every check
// with its trace message and the TVR and TSI it leaves, the key sizes and exponents, the
// remainder, the issuer identifier, the expiry, the SDA Tag List, and ICC data missing set by
// the record reading surviving the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "config/config.h"
#include "emv/app_data.h"
#include "emv/sda.h"
#include "emv/store.h"
#include "emv_store_fixture.h"
#include "sda_signer.h"
#include "support/scripted_card.h"
#include "support/temp_config.h"
#include "tornikel.h"

namespace {

using emv_test::Cat;
using emv_test::Tlv;
using sda_test::KeyPair;
using support::Bytes;
using support::Hex;

// The first five bytes, A0 00 00 00 04, followed by the key index form the name of the INI
// section: index F1 leads to A000000004F1.
const Bytes kAid = Hex("A0 00 00 00 04 10 10");
// Starts with 54 13 33 00, the default issuer identifier of the certificate, so an unchanged card
// passes that comparison.
const Bytes kPan = Hex("54 13 33 00 89 60 10 11");
// The records marked for offline data authentication.
const Bytes kRecordData = Cat({Tlv(0x5A, kPan), Tlv(0x5F24, Hex("29 12 31")),
                               Tlv(0x8C, Hex("9F 02 06 9F 1A 02 95 05 9A 03 9C 01"))});

// Size and public exponent select a key pair. The same two values give the same pair throughout
// the process, so a key can be asked for again wherever it is needed.
struct KeySize {
    int bits;
    unsigned long exponent;
};

// A card's SDA data, built and signed from these fields, then placed in the store.
struct Card {
    KeySize ca = {1024, 3};
    KeySize issuer = {768, 3};  // 96 bytes: 4 bytes of remainder under a 1024-bit CA key
    // Changes to these two go in before signing. The RSA operation then still recovers a
    // well-formed block and the hash covers the changed field, so the check of that field fails
    // and not an earlier one. To damage an object after signing, use `changes`.
    sda_test::IssuerCertificate certificate;
    sda_test::SignedStaticData signedData;
    Bytes pan = kPan;
    // Bit 40 of the first byte announces SDA: 5C has it, and 1C, used for the card without SDA,
    // does not.
    Bytes aip = Hex("5C 00");
    uint8_t caIndex = 0xF1;
    // Unset means no 9F4A in the store; set but empty means a stored 9F4A of length 0.
    std::optional<Bytes> tagList;
    Bytes recordData = kRecordData;
    std::optional<Bytes> signedExtra;  // hashed after the record data; default: the tag list's
    uint8_t tvrBefore = 0x00;
    const char* date = "20250115";
    // Objects replaced (a value) or removed (nullopt) after the card was built.
    std::map<uint16_t, std::optional<Bytes>> changes;
};

// The INI: the card's CA key under index F1, an entry with a 4-byte exponent under F3 and one
// without modulus under F4.
std::string Ini(const Card& card) {
    // Must be the pair that RunSda signs with, which holds as both ask for it by the same size and
    // exponent. The entry under F3 borrows 32 bytes of its modulus, so what makes it unusable is
    // the exponent of 4 bytes.
    const KeyPair& ca = sda_test::Key(card.ca.bits, card.ca.exponent);
    return sda_test::CaKeySection("A000000004F1", ca) +
           "[A000000004F3]\nExp=01000001\nMod00=" + support::HexText(ca.modulus.data(), 32) +
           "\n[A000000004F4]\nExp=03\n";
}

// What a run leaves behind. `staticData` is read after the step, so it includes the tag list
// values that were added to the record data.
struct Outcome {
    int16_t code;
    std::string trace;
    uint8_t tvr;
    uint8_t tsi;
    Bytes staticData;
};

// The data store, the static data buffer and the configuration file name are shared by the whole
// process. TearDown clears them so that no card or key reaches the next case.
class StaticDataAuthentication : public testing::Test {
   protected:
    void SetUp() override { ConfigResetFileNameForTests(); }
    void TearDown() override {
        StoreClear();
        EmvStaticDataSetLength(0);
        ConfigResetFileNameForTests();
    }

    // Goes from the card's fields to the outcome of the step: write the CA key to the INI, sign
    // the certificate and the static data, apply `changes`, fill the store and the static data
    // buffer, then run EmvSda with tracing on. Each call prepares everything again, so it can be
    // used several times in one case.
    Outcome RunSda(const Card& card) {
        config_.Write(Ini(card));
        const KeyPair& ca = sda_test::Key(card.ca.bits, card.ca.exponent);
        const KeyPair& issuer = sda_test::Key(card.issuer.bits, card.issuer.exponent);
        const sda_test::Certified certified = sda_test::Certify(card.certificate, issuer, ca);
        // The default suits a tag list that holds just 82, whose value is the AIP. Any other list
        // needs `signedExtra`, also an empty one, since a set but empty list would still pick the
        // AIP here.
        Bytes extra = card.signedExtra.value_or(card.tagList ? card.aip : Bytes{});
        const Bytes signedData =
            sda_test::SignStaticData(card.signedData, Cat({card.recordData, extra}), issuer);

        std::map<uint16_t, std::optional<Bytes>> objects = {
            {0x8F, Bytes{card.caIndex}},
            {0x90, certified.certificate},
            {0x9F32, issuer.exponent},
            {0x93, signedData},
            {0x5A, card.pan},
        };
        // A key that fits into the certificate has no remainder, and then tag 92 is left out
        // rather than stored empty.
        if (!certified.remainder.empty()) objects[0x92] = certified.remainder;
        if (card.tagList) objects[0x9F4A] = *card.tagList;
        // Applied last, so that a change wins over what was built and can also bring in an object
        // the card would not have. A removed object stays in the map as nullopt and is skipped
        // when the store is filled.
        for (const auto& [tag, value] : card.changes) objects[tag] = value;

        Bytes terminal = emv_test::TerminalObjects(card.aip);
        // The TVR is the first terminal object, so its first value byte is at index 2. This has to
        // be done before the bytes are copied into the store.
        terminal[2] = card.tvrBefore;  // 95 05, then TVR byte 1
        emv_test::PrepareStore(terminal);
        for (const auto& [tag, value] : objects) {
            if (!value) continue;
            EXPECT_EQ(StoreAdd(tag, static_cast<int16_t>(value->size()), value->data(), nullptr),
                      0);
        }
        int16_t length = 0;
        // The buffer is filled directly and its length set afterwards, as if the records had been
        // read. The record data has to fit the buffer.
        uint8_t* staticData = EmvStaticData(&length);
        std::copy(card.recordData.begin(), card.recordData.end(), staticData);
        EmvStaticDataSetLength(static_cast<int16_t>(card.recordData.size()));

        // Tracing starts after the set-up, so the text holds messages of the step alone. It is
        // read while the object still lives, because the file sits in its temporary directory.
        emv_test::TraceFile trace;
        Outcome out;
        out.code = EmvSda(kAid.data(), static_cast<int16_t>(kAid.size()), card.date);
        out.trace = trace.Text();
        out.tvr = emv_test::TvrByte1();
        out.tsi = emv_test::TsiByte1();
        // Asked for again because the step may have made the static data longer.
        staticData = EmvStaticData(&length);
        out.staticData.assign(staticData, staticData + length);
        return out;
    }

    tk_test::TempConfig config_{""};
};

// The trace of a failed check: its message on a line of its own.
std::string Message(const char* text) {
    // An empty text stands for no trace at all, not for two line breaks.
    return text[0] == '\0' ? std::string() : "\n\n" + std::string(text);
}

// One way to spoil a card. `tamper` gets the default card before anything is signed, so it can
// change fields to be signed as well as stored objects.
struct Check {
    const char* name;
    std::function<void(Card&)> tamper;
    const char* message;  // "" for none
    uint8_t tvr;          // TVR byte 1 after the step
    uint8_t tsi;          // TSI byte 1 after the step
    int16_t code;
};

// The baseline for the table of failures: the unchanged card passes, so each row there fails
// because of its own change. A pass leaves no trace, no TVR bit, the SDA bit 80 in the TSI and the
// record data as it was.
TEST_F(StaticDataAuthentication, a_card_signed_by_its_issuer_under_a_configured_ca_key_passes) {
    const Outcome out = RunSda(Card{});
    EXPECT_EQ(out.code, PP_OK);
    EXPECT_EQ(out.trace, "");
    EXPECT_EQ(out.tvr, 0x00);
    EXPECT_EQ(out.tsi, 0x80);
    EXPECT_EQ(out.staticData, kRecordData);
}

// TVR byte 1 ends as 80 when SDA is not done, 40 when it failed, and 60 when ICC data is missing
// besides. TSI bit 80 is set after each failure and stays clear only when the AIP lacks SDA. The
// return code is separate: most failed checks still give PP_OK, and a card data error is kept for
// a malformed index or exponent and a missing PAN.
TEST_F(StaticDataAuthentication, every_check_fails_with_its_message_and_leaves_the_tvr_and_tsi) {
    // The returned function runs after this one has ended, so it has to capture tag and value by
    // copy.
    auto change = [](uint16_t tag, std::optional<Bytes> value) {
        return [=](Card& c) { c.changes[tag] = value; };
    };
    // As long as a 1024-bit modulus and, being all FF, not below it. The length check passes and
    // the RSA operation is what refuses it; the 96 bytes do the same for the 768-bit issuer key.
    const Bytes ones128(128, 0xFF);
    const Bytes ones96(96, 0xFF);
    // Several rows sit at a border. Index F2 has no section and F3 an exponent of 4 bytes, and
    // both count as an absent key, while F4 is found and fails on its modulus length of 0. The
    // issuer key length 249 is one above the 248 bytes of the 1984-bit key that passes elsewhere.
    // An absent remainder counts as missing data (60), one of the wrong length as a failure (40).
    const Check rows[] = {
        {"no SDA in the AIP", [](Card& c) { c.aip = Hex("1C 00"); }, "*** SDA not supported", 0x80,
         0x00, PP_OK},
        {"no CA key index", change(0x8F, std::nullopt), "*** CAPKIdx ausente", 0x60, 0x80, PP_OK},
        {"a CA key index of 2 bytes", change(0x8F, Hex("F1 00")), "*** CAPKIdx invalido", 0x60,
         0x80, PP_ERR_CARD_DATA},
        {"a CA key index of 0 bytes", change(0x8F, Bytes{}), "*** CAPKIdx invalido", 0x60, 0x80,
         PP_ERR_CARD_DATA},
        {"no issuer certificate", change(0x90, std::nullopt), "*** IssPKCert ausente", 0x60, 0x80,
         PP_OK},
        {"no issuer exponent", change(0x9F32, std::nullopt), "*** IssPKExp ausente", 0x60, 0x80,
         PP_OK},
        {"an issuer exponent of 4 bytes", change(0x9F32, Hex("00 01 00 01")),
         "*** Tam. IssPKExp invalido", 0x60, 0x80, PP_ERR_CARD_DATA},
        {"an issuer exponent of 0 bytes", change(0x9F32, Bytes{}), "*** Tam. IssPKExp invalido",
         0x60, 0x80, PP_ERR_CARD_DATA},
        {"no signed static data", change(0x93, std::nullopt), "*** SSAppData ausente", 0x60, 0x80,
         PP_OK},
        {"a CA key index the configuration lacks", [](Card& c) { c.caIndex = 0xF2; },
         "*** CAPK ausente", 0x40, 0x80, PP_OK},
        {"a CA key entry that is not usable", [](Card& c) { c.caIndex = 0xF3; }, "*** CAPK ausente",
         0x40, 0x80, PP_OK},
        {"a certificate one byte short",
         [](Card& c) {
             // Tampering comes before RunSda makes its certificate, so one is made here with the
             // default keys and cut from 128 to 127 bytes, the first number in the message. If the
             // default sizes change, these have to follow.
             const KeyPair& ca = sda_test::Key(1024, 3);
             Bytes cert = sda_test::Certify(c.certificate, sda_test::Key(768, 3), ca).certificate;
             cert.pop_back();
             c.changes[0x90] = cert;
         },
         "*** tam. IssPKCert <> tam. CAPKMod (127) (128)", 0x40, 0x80, PP_OK},
        {"a CA key entry without modulus", [](Card& c) { c.caIndex = 0xF4; },
         "*** tam. IssPKCert <> tam. CAPKMod (128) (0)", 0x40, 0x80, PP_OK},
        {"a certificate not below the CA modulus", change(0x90, ones128), "*** 1o RSA falhou", 0x40,
         0x80, PP_OK},
        {"certificate header 6B", [](Card& c) { c.certificate.header = 0x6B; },
         "*** 1o Certificado invalido", 0x40, 0x80, PP_OK},
        {"certificate format 03", [](Card& c) { c.certificate.format = 0x03; },
         "*** 1o Certificado invalido", 0x40, 0x80, PP_OK},
        {"certificate trailer BD", [](Card& c) { c.certificate.trailer = 0xBD; },
         "*** 1o Certificado invalido", 0x40, 0x80, PP_OK},
        {"an issuer key length of 249", [](Card& c) { c.certificate.keyLength = 249; },
         "*** Tam. IssPK invalido", 0x40, 0x80, PP_OK},
        {"an exponent length that differs from 9F32",
         [](Card& c) { c.certificate.exponentLength = 3; }, "*** Tam. IssPKExp invalido", 0x40,
         0x80, PP_OK},
        {"no remainder for a key that needs one", change(0x92, std::nullopt),
         "*** IssPKRem ausente", 0x60, 0x80, PP_OK},
        {"a remainder one byte too long", change(0x92, Hex("01 02 03 04 05")),
         "*** Tam. IssPKRem invalido", 0x40, 0x80, PP_OK},
        {"hash algorithm 02", [](Card& c) { c.certificate.hashAlgorithm = 0x02; },
         "*** Algoritmo hash invalido", 0x40, 0x80, PP_OK},
        {"a wrong certificate hash", [](Card& c) { c.certificate.breakHash = true; },
         "*** 1o hash invalido", 0x40, 0x80, PP_OK},
        {"a remainder the issuer did not certify", change(0x92, Hex("01 02 03 04")),
         "*** 1o hash invalido", 0x40, 0x80, PP_OK},
        {"no PAN", change(0x5A, std::nullopt), "", 0x40, 0x80, PP_ERR_CARD_DATA},
        {"an issuer identifier of another PAN",
         [](Card& c) { c.certificate.issuerId = Hex("54 13 33 01"); },
         "*** PAN no certificado nao bate", 0x40, 0x80, PP_OK},
        {"an issuer identifier of two digits",
         [](Card& c) { c.certificate.issuerId = Hex("54 FF FF FF"); },
         "*** PAN invalido no certificado", 0x40, 0x80, PP_OK},
        {"an expiry that is not BCD", [](Card& c) { c.certificate.expiry = Hex("1A 49"); },
         "*** Val. invalida no certificado", 0x40, 0x80, PP_OK},
        {"an expired certificate", [](Card& c) { c.certificate.expiry = Hex("12 24"); },
         "*** Certificado expirado", 0x40, 0x80, PP_OK},
        {"a certificate that expired the month before",
         [](Card& c) {
             // 01 25 is good through 31 January 2025, so 1 February is the first day on which it
             // fails.
             c.certificate.expiry = Hex("01 25");
             c.date = "20250201";
         },
         "*** Certificado expirado", 0x40, 0x80, PP_OK},
        {"a constructed tag in the tag list", [](Card& c) { c.tagList = Hex("70"); },
         "*** Constructed Data Object no SDA Tag List", 0x40, 0x80, PP_OK},
        {"a tag list cut inside a two-byte tag", [](Card& c) { c.tagList = Hex("82 9F"); },
         "*** SDA Tag List invalido", 0x40, 0x80, PP_OK},
        {"a tag list naming a tag the store lacks", [](Card& c) { c.tagList = Hex("9F 7F"); },
         "*** SDA Tag List com tag desconhecida", 0x40, 0x80, PP_OK},
        {"tag list values beyond the static data buffer",
         [](Card& c) {
             // 499 record bytes and the 2 bytes of the AIP make 501, one more than the buffer
             // holds.
             c.recordData = Bytes(499, 0x42);
             c.tagList = Hex("82");
         },
         "*** SDA Tag List excede os dados estaticos", 0x40, 0x80, PP_OK},
        {"issuer key algorithm 02", [](Card& c) { c.certificate.keyAlgorithm = 0x02; },
         "*** Issuer Public Key Algorithm Indicator invalido", 0x40, 0x80, PP_OK},
        {"signed data one byte short", [](Card& c) { c.changes[0x93] = Bytes(95, 0x01); },
         "*** Tam. SSAppData invalido", 0x40, 0x80, PP_OK},
        {"signed data not below the issuer modulus", change(0x93, ones96), "*** 2o RSA falhou",
         0x40, 0x80, PP_OK},
        {"signed data header 6B", [](Card& c) { c.signedData.header = 0x6B; },
         "*** 2o Certificado invalido", 0x40, 0x80, PP_OK},
        {"signed data format 02", [](Card& c) { c.signedData.format = 0x02; },
         "*** 2o Certificado invalido", 0x40, 0x80, PP_OK},
        {"signed data trailer BD", [](Card& c) { c.signedData.trailer = 0xBD; },
         "*** 2o Certificado invalido", 0x40, 0x80, PP_OK},
        {"a wrong signed data hash", [](Card& c) { c.signedData.breakHash = true; },
         "*** 2o hash invalido", 0x40, 0x80, PP_OK},
        {"record data other than signed", [](Card& c) { c.signedExtra = Hex("00"); },
         "*** 2o hash invalido", 0x40, 0x80, PP_OK},
        {"a tag list value the issuer did not sign",
         [](Card& c) {
             // The issuer signs 5C 01 while the store keeps the AIP 5C 00. The tag list itself is
             // in order, so only the second hash can tell the difference.
             c.tagList = Hex("82");
             c.signedExtra = Hex("5C 01");
         },
         "*** 2o hash invalido", 0x40, 0x80, PP_OK},
    };
    for (const Check& row : rows) {
        SCOPED_TRACE(row.name);
        // A new card for each row, so that one change does not add to the last.
        Card card;
        row.tamper(card);
        const Outcome out = RunSda(card);
        EXPECT_EQ(out.trace, Message(row.message));
        EXPECT_EQ(out.tvr, row.tvr);
        EXPECT_EQ(out.tsi, row.tsi);
        EXPECT_EQ(out.code, row.code);
    }
}

// The certificate has room for the CA modulus length less 36 bytes. Under 1024 bits that is 128 -
// 36 = 92: a 768-bit key of 96 bytes leaves 4 for the remainder, a 736-bit key fits exactly, and a
// 640-bit key of 80 bytes gets 12 bytes of padding. With 1984 bits for both, 248 - 212 = 36 bytes
// go to the remainder.
TEST_F(StaticDataAuthentication, ca_and_issuer_keys_of_every_size_and_both_exponents_pass) {
    struct Keys {
        const char* name;
        KeySize ca;
        KeySize issuer;
        bool withUnneededRemainder;
    };
    const Keys rows[] = {
        {"exponent 3 for both, issuer key with remainder", {1024, 3}, {768, 3}, false},
        {"exponent 01 00 01 for both", {1024, 65537}, {768, 65537}, false},
        {"CA exponent 3, issuer 01 00 01", {1024, 3}, {768, 65537}, false},
        {"CA exponent 01 00 01, issuer 3", {1024, 65537}, {768, 3}, false},
        {"an issuer key that fills the certificate exactly (N - 36)", {1024, 3}, {736, 3}, false},
        {"an issuer key shorter than its room, padded", {1024, 3}, {640, 65537}, false},
        {"a remainder present though the key fits is ignored", {1024, 3}, {640, 3}, true},
        {"a CA key of 1984 bits and an issuer key of 1984 bits", {1984, 3}, {1984, 65537}, false},
    };
    for (const Keys& row : rows) {
        SCOPED_TRACE(row.name);
        Card card;
        card.ca = row.ca;
        card.issuer = row.issuer;
        // RunSda stores no 92 for this key, so the change adds one. Its bytes are arbitrary: had
        // they gone into the hash, the card would fail.
        if (row.withUnneededRemainder) card.changes[0x92] = Hex("01 02 03");
        const Outcome out = RunSda(card);
        EXPECT_EQ(out.code, PP_OK);
        EXPECT_EQ(out.trace, "");
        EXPECT_EQ(out.tvr, 0x00);
        EXPECT_EQ(out.tsi, 0x80);
    }
}

// The last digit that is not F sets how many digits count, and at least 3 are needed: 12 FF FF FF
// gives 2 and is invalid. Within that length F is no longer padding, and a digit above 9 matches
// nothing, not even itself. So 12 34 5F F7 fails against a PAN that starts with the same bytes,
// while 12 34 5F FF passes with the five digits 12345.
TEST_F(StaticDataAuthentication,
       the_issuer_identifier_is_compared_up_to_its_last_digit_that_is_not_f) {
    struct Identifier {
        const char* id;
        const char* pan;
        const char* message;
    };
    const Identifier rows[] = {
        {"12 3F FF FF", "12 34 56 78 90 12 34 56", ""},  // 3 digits compared
        {"12 FF FF FF", "12 34 56 78 90 12 34 56", "*** PAN invalido no certificado"},
        {"FF FF FF FF", "12 34 56 78 90 12 34 56", "*** PAN invalido no certificado"},
        {"12 34 56 7F", "12 34 56 78 90 12 34 56", ""},  // 7 digits compared
        {"12 34 56 7F", "12 34 56 88 90 12 34 56", "*** PAN no certificado nao bate"},
        {"12 34 56 78", "12 34 56 78 90 12 34 56", ""},  // all 8 digits
        {"12 34 56 78", "12 34 56 79 90 12 34 56", "*** PAN no certificado nao bate"},
        {"12 3F FF FF", "12 44 56 78 90 12 34 56", "*** PAN no certificado nao bate"},
        {"1A 3F FF FF", "1A 34 56 78 90 12 34 56", "*** PAN no certificado nao bate"},
        {"12 F4 FF FF", "12 F4 56 78 90 12 34 56", "*** PAN no certificado nao bate"},
        {"12 34 5F F7", "12 34 5F F7 90 12 34 56", "*** PAN no certificado nao bate"},
        // A PAN shorter than the identifier: its missing digits match nothing.
        {"12 34 56 78", "12 34 56", "*** PAN no certificado nao bate"},
        {"12 34 5F FF", "12 34 56", ""},
    };
    for (const Identifier& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " against " + row.pan);
        Card card;
        card.certificate.issuerId = Hex(row.id);
        card.pan = Hex(row.pan);
        const Outcome out = RunSda(card);
        EXPECT_EQ(out.trace, Message(row.message));
        // The expected TVR follows from the message: each mismatch or invalid identifier ends as
        // SDA failed, the rows without a message as passed.
        EXPECT_EQ(out.tvr, row.message[0] == '\0' ? 0x00 : 0x40);
    }
}

TEST_F(StaticDataAuthentication, the_certificate_expiry_is_checked_only_with_a_transaction_date) {
    struct Expiry {
        const char* expiry;
        const char* date;
        const char* message;
    };
    // MMYY is taken as the last day of its month, so 01 25 passes on 20250131 and fails a day
    // later. A null date skips the comparison, but an empty text does not.
    const Expiry rows[] = {
        {"12 24", nullptr, ""},                     // expired, but no date to compare with
        {"12 24", "", "*** Certificado expirado"},  // an empty text is no valid date: the latest
        {"01 25", "20250131", ""},
        {"01 25", "20250201", "*** Certificado expirado"},
        {"02 24", "20240229", "*** Certificado expirado"},  // February ends on the 28th
        {"02 24", "20240228", ""},
        {"12 49", "20491231", ""},
        {"1A 24", nullptr, "*** Val. invalida no certificado"},  // digits checked without a date
    };
    for (const Expiry& row : rows) {
        // A null pointer must not be added to a std::string, so the row without a date gets a text
        // of its own.
        SCOPED_TRACE(std::string(row.expiry) + " on " + (row.date ? row.date : "no date"));
        Card card;
        card.certificate.expiry = Hex(row.expiry);
        card.date = row.date;
        const Outcome out = RunSda(card);
        EXPECT_EQ(out.trace, Message(row.message));
    }
}

// Only the values named by the list are added, without tag or length, and they follow the record
// data in the order of the list. The signature has to cover the same bytes in the same order.
TEST_F(StaticDataAuthentication, the_sda_tag_list_values_join_the_hashed_static_data) {
    Card card;
    card.tagList = Hex("82");
    Outcome out = RunSda(card);
    EXPECT_EQ(out.trace, "");
    EXPECT_EQ(out.tvr, 0x00);
    EXPECT_EQ(out.staticData, Cat({kRecordData, Hex("5C 00")}));

    // Two-byte tags, and record data that fills the buffer with the value exactly.
    Card full;
    // The list adds 2 bytes for the AIP and 1 for the exponent, so 498 + 3 = 501 goes one byte
    // beyond the buffer.
    full.recordData = Bytes(EMV_STATIC_DATA_SIZE - 2, 0x42);
    full.tagList = Hex("82 9F 32");
    // The list names two tags, so the AIP alone, which is the default, would give the wrong hash.
    full.signedExtra = Cat({Hex("5C 00"), sda_test::Key(768, 3).exponent});
    // The sizes on both sides of the limit count on an exponent of one byte.
    ASSERT_EQ(sda_test::Key(768, 3).exponent.size(), 1u);
    out = RunSda(full);
    EXPECT_EQ(out.trace, "\n\n*** SDA Tag List excede os dados estaticos");

    // One record byte less: 497 + 3 = 500 fills the buffer exactly and passes. The list and the
    // signed values stay as set above.
    full.recordData = Bytes(EMV_STATIC_DATA_SIZE - 3, 0x42);
    out = RunSda(full);
    EXPECT_EQ(out.trace, "");
    EXPECT_EQ(out.staticData.size(), 500u);

    // An empty tag list adds nothing.
    Card empty;
    empty.tagList = Bytes{};
    // Has to be set explicitly, because any tag list that is set, also an empty one, makes RunSda
    // sign the AIP by default.
    empty.signedExtra = Bytes{};
    out = RunSda(empty);
    EXPECT_EQ(out.trace, "");
    EXPECT_EQ(out.staticData, kRecordData);
}

// Bit 20 may already be set by the record reading. The step can add it for data it misses itself,
// but must not clear it: a missing CA key turns 20 into 60 and 00 into 40, and a pass leaves 20 or
// 2F as it was.
TEST_F(StaticDataAuthentication, icc_data_missing_set_by_the_record_reading_stays_set) {
    struct Mend {
        const char* name;
        uint8_t before;
        std::function<void(Card&)> tamper;
        uint8_t after;
    };
    const Mend rows[] = {
        {"a card that passes keeps the bit", 0x20, [](Card&) {}, 0x20},
        {"a missing CA key keeps it", 0x20, [](Card& c) { c.caIndex = 0xF2; }, 0x60},
        {"a missing issuer certificate keeps it", 0x20,
         [](Card& c) { c.changes[0x90] = std::nullopt; }, 0x60},
        {"without it before, the bit set in advance is taken back", 0x00,
         [](Card& c) { c.caIndex = 0xF2; }, 0x40},
        {"without it before, a missing remainder sets it", 0x00,
         [](Card& c) { c.changes[0x92] = std::nullopt; }, 0x60},
        {"other TVR bits stay as they were", 0x2F, [](Card&) {}, 0x2F},
    };
    for (const Mend& row : rows) {
        SCOPED_TRACE(row.name);
        Card card;
        card.tvrBefore = row.before;
        row.tamper(card);
        EXPECT_EQ(RunSda(card).tvr, row.after);
    }
}

}  // namespace

namespace {

// Runs the real record reading in front of the SDA step, where RunSda fills the store and the
// static data buffer by hand. It shows that the bytes the reading collects are those the issuer
// signed.
TEST_F(StaticDataAuthentication,
       records_read_for_offline_data_authentication_are_what_the_issuer_signed) {
    const KeyPair& ca = sda_test::Key(1024, 3);
    const KeyPair& issuer = sda_test::Key(768, 3);
    config_.Write(sda_test::CaKeySection("A000000004F1", ca));
    const sda_test::Certified certified = sda_test::Certify({}, issuer, ca);
    // Record 1 of SFI 2 is the one signed (its template value), with the AIP of the tag list.
    const Bytes signedRecord = Cat({kRecordData, Tlv(0x9F4A, Hex("82"))});
    // The record is signed as the value of its template, without the 70 and its length, followed
    // by the AIP that the tag list 82 adds.
    const Bytes signedData =
        sda_test::SignStaticData({}, Cat({signedRecord, Hex("5C 00")}), issuer);
    // Holds what is needed to check the signature. It is read without the mark for offline data
    // authentication, so none of it may enter the signed data.
    const Bytes keyRecord = Cat({Tlv(0x8F, Hex("F1")), Tlv(0x90, certified.certificate),
                                 Tlv(0x9F32, issuer.exponent), Tlv(0x92, certified.remainder)});

    // The AIP starts as 00 00 here; the 5C 00 that announces SDA comes from the card's answer
    // below.
    emv_test::PrepareStore(emv_test::TerminalObjects());
    emv_test::TraceFile trace;
    support::ScriptedCard card;
    card.Expect(Hex("00 A4 04 00 07 A0 00 00 00 04 10 10"),
                emv_test::Ok(Tlv(0x6F, Cat({Tlv(0x84, kAid), Tlv(0xA5, Tlv(0x50, Hex("41")))}))));
    // After the AIP 5C 00 come two file entries of 4 bytes. 10 01 01 01 is SFI 2 (10 shifted right
    // by 3), record 1 to 1, with one record for offline data authentication. 18 01 02 00 is SFI 3,
    // records 1 to 2, with none.
    card.Expect(Hex("80 A8 00 00 02 83 00"),
                emv_test::Ok(Tlv(0x80, Hex("5C 00 10 01 01 01 18 01 02 00"))));
    // P2 is the SFI shifted left by 3 plus 4: SFI 2 gives 14, and SFI 3 gives 1C in the next two
    // commands.
    card.Expect(Hex("00 B2 01 14 00"), emv_test::Ok(Tlv(0x70, signedRecord)));
    card.Expect(Hex("00 B2 01 1C 00"), emv_test::Ok(Tlv(0x70, keyRecord)));
    card.Expect(Hex("00 B2 02 1C 00"), emv_test::Ok(Tlv(0x70, Tlv(0x93, signedData))));

    // Has to come before EmvSda, which takes its objects from the store and the static data from
    // the buffer this call fills.
    ASSERT_EQ(EmvReadAppData(kAid.data(), static_cast<int16_t>(kAid.size())), PP_OK);
    // Asked before the SDA step, so the whole script of five commands must have been used by the
    // reading.
    EXPECT_TRUE(card.Finished());
    // No 57, 5F20...: the record reading set ICC data missing.
    EXPECT_EQ(emv_test::TvrByte1(), 0x20);
    EXPECT_EQ(EmvSda(kAid.data(), static_cast<int16_t>(kAid.size()), "20250115"), PP_OK);
    EXPECT_EQ(emv_test::TvrByte1(), 0x20);  // passed, and ICC data missing stays
    EXPECT_EQ(emv_test::TsiByte1(), 0x80);
    // Both headings come from the reading; a passing SDA adds nothing after them.
    EXPECT_EQ(trace.Text(), "\n\n-- EMV: Get Processing Options\n\n-- EMV: Read Application Data");
}

}  // namespace
