/*
 * Builds simulated EMV cards from scenario statements, reads an application from them by command,
 * and checks its static data signature with reference cryptography. EmvCardFrom yields a powered
 * card, ReadApplication selects the application and collects its objects and static bytes, and
 * SdaFailures works on that result. A read that breaks off leaves its reason in the failure field,
 * so look there before using the rest.
 */
#include "support/emv_card.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>

#include "core/scenario.h"
#include "core/virtual_card.h"
#include "crypto/openssl_reference.h"

namespace support {
namespace {

// Lets tests write short statements: "pan 4000" becomes "card 0 emv pan 4000". Lines that already
// start with "card " and comment lines pass through, and blank ones are dropped.
std::string ScenarioText(const std::string& statements) {
    std::istringstream in(statements);
    std::string line, text;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first);
        text += (line.rfind("card ", 0) == 0 || line[0] == '#' ? "" : "card 0 emv ") + line + "\n";
    }
    return text;
}

// The objects at the top level of a template value (constructed ones are not entered).
bool Objects(const std::vector<uint8_t>& data, std::vector<sim::emv::DataObject>* out) {
    size_t i = 0;
    sim::emv::DataObject o;
    while (i < data.size()) {
        // ReadTlv moves i past the object it read. On failure the objects found so far stay in the
        // output.
        if (!sim::emv::ReadTlv(data, &i, &o)) return false;
        out->push_back(o);
    }
    return true;
}

// Does no range check; the caller must keep from + count within the bytes.
Bytes Slice(const Bytes& b, size_t from, size_t count) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

}  // namespace

// Returns short names of the checks that failed, so a test can compare the exact set. Findings
// that do not hinder later steps are collected; one that leaves a later step without usable input
// returns at once.
std::set<std::string> SdaFailures(const ReadCard& card, const Bytes* caModulus,
                                  const Bytes* caExponent, const std::string& date) {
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
    if (caModulus == nullptr || caExponent == nullptr) return {"ca-key-missing"};
    const size_t n = caModulus->size();
    if (cert->size() != n) return {"cert-length"};

    // Raising the certificate to the CA exponent recovers its plain content, as long as the
    // modulus. It starts with 6A, ends with BC, and carries the issuer key from byte 15 and a
    // 20-byte hash just before the trailer.
    const Bytes x = RefModExp(*cert, *caExponent, *caModulus);
    if (x[0] != 0x6A) failed.insert("cert-header");
    if (x[1] != 0x02) failed.insert("cert-format");
    if (x[n - 1] != 0xBC) failed.insert("cert-trailer");
    // The length of the issuer's modulus, which also fixes the length of the signature checked
    // below.
    const size_t l = x[13];
    if (l > 248) return failed.insert("ipk-length"), failed;
    if (x[14] != exponent->size()) failed.insert("exponent-length");
    Bytes remainder;
    // The certificate has room for n - 36 key bytes: 15 go to the fields in front, 20 to the hash
    // and one to the trailer. With n = 128 that is 92, so a 112-byte issuer key needs a remainder
    // of exactly 20 bytes.
    if (l > n - 36) {
        const Bytes* r = card.find(0x92);
        if (r == nullptr) return failed.insert("remainder-missing"), failed;
        if (r->size() + n - 36 != l) return failed.insert("remainder-length"), failed;
        remainder = *r;
    }
    if (x[11] != 0x01) failed.insert("hash-algorithm");
    // The hash runs from the format byte to the end of the key field, padding included, then over
    // the remainder and the exponent. The order is part of the signature format.
    Bytes hashed = Slice(x, 1, n - 22);
    hashed.insert(hashed.end(), remainder.begin(), remainder.end());
    hashed.insert(hashed.end(), exponent->begin(), exponent->end());
    if (RefSha1(hashed.data(), hashed.size()) != Slice(x, n - 21, 20)) failed.insert("cert-hash");
    // Issuer identifier: its significant digits (trailing F left out, at least 3) are the
    // leftmost PAN digits.
    const std::string id = sim::BytesHex(Slice(x, 2, 4)),
                      panDigits = sim::BytesHex(Slice(*pan, 0, 4));
    // For 400012FF the last digit is at index 5, so six digits are compared with the PAN. 40FFFFFF
    // gives index 1 and is too short.
    size_t last = id.find_last_not_of('F');
    if (last == std::string::npos || last < 2) {
        failed.insert("issuer-id-short");
    } else if (id.substr(0, last + 1) != panDigits.substr(0, last + 1)) {
        failed.insert("issuer-id");
    }
    // The date is stored as MMYY. 1225 becomes 20251231, which compares correctly as text if the
    // given date is YYYYMMDD.
    const std::string mmyy = sim::BytesHex(Slice(x, 6, 2));
    if (mmyy.find_first_not_of("0123456789") != std::string::npos) {
        failed.insert("cert-date");
    } else if ("20" + mmyy.substr(2, 2) + mmyy.substr(0, 2) + "31" < date) {
        failed.insert("cert-expired");  // month-end precision is enough for these dates
    }
    if (x[12] != 0x01) failed.insert("ipk-algorithm");
    // A key shorter than its field is followed by padding, which the minimum cuts off; a longer
    // one is completed by the remainder.
    Bytes ipk = Slice(x, 15, std::min(l, n - 36));
    ipk.insert(ipk.end(), remainder.begin(), remainder.end());
    if (ssad->size() != l) return failed.insert("ssad-length"), failed;

    // The same recovery, now with the issuer key just rebuilt. The hash covers the recovered bytes
    // between header and hash, then the card's static data in the order it was read.
    const Bytes y = RefModExp(*ssad, *exponent, ipk);
    if (y[0] != 0x6A) failed.insert("ssad-header");
    if (y[1] != 0x03) failed.insert("ssad-format");
    if (y[l - 1] != 0xBC) failed.insert("ssad-trailer");
    Bytes signedData = Slice(y, 1, l - 22);
    signedData.insert(signedData.end(), card.staticData.begin(), card.staticData.end());
    if (RefSha1(signedData.data(), signedData.size()) != Slice(y, l - 21, 20))
        failed.insert("ssad-hash");
    return failed;
}

// A parse or build error fails the running test and gives a null pointer, which the caller must
// check. The cast is unchecked, so the builder has to produce an EmvCard.
std::shared_ptr<sim::emv::EmvCard> EmvCardFrom(const std::string& statements) {
    sim::Scenario scenario;
    std::string error;
    const bool parsed = sim::ScenarioParse(ScenarioText(statements), &scenario, &error);
    EXPECT_TRUE(parsed) << error;
    if (!parsed || !scenario.cards[0].builder) return nullptr;
    std::string why;
    auto card = std::static_pointer_cast<sim::emv::EmvCard>(
        scenario.cards[0].builder->build(sim::HexBytes(scenario.cards[0].atrHex), &why));
    EXPECT_TRUE(card) << why;
    if (card) {
        card->procedure().t0Procedure = scenario.cards[0].t0Procedure;
        card->powerOn();
    }
    return card;
}

// Stops after parsing, so errors from building the card do not appear here.
std::string EmvCardError(const std::string& statements) {
    sim::Scenario scenario;
    std::string error;
    sim::ScenarioParse(ScenarioText(statements), &scenario, &error);
    return error;
}

std::string Send(sim::VirtualCard& card, const std::string& commandHex) {
    return sim::BytesHex(card.transmit(sim::HexBytes(commandHex)));
}

// The first object wins when a tag occurs twice. The pointer leads into this object's list and
// ends with it; null means the tag is absent.
const std::vector<uint8_t>* ReadCard::find(uint32_t tag) const {
    for (const auto& o : objects) {
        if (o.tag == tag) return &o.value;
    }
    return nullptr;
}

// Stops at the first command that fails and returns what was read until then, with the command and
// its answer in failure.
ReadCard ReadApplication(sim::VirtualCard& card, const std::string& aidHex,
                         const std::string& pdolDataHex) {
    ReadCard read;
    const std::vector<uint8_t> aid = sim::HexBytes(aidHex);
    std::vector<uint8_t> select = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
    select.insert(select.end(), aid.begin(), aid.end());
    select.push_back(0x00);
    std::vector<uint8_t> r = card.transmit(select);
    // The size test comes first because size() - 2 would wrap on a shorter answer.
    if (r.size() < 2 || r[r.size() - 2] != 0x90) {
        read.failure = "SELECT " + sim::BytesHex(r);
        return read;
    }
    read.fci.assign(r.begin(), r.end() - 2);
    const std::vector<uint8_t> pdol = sim::HexBytes(pdolDataHex);
    // The PDOL data is wrapped in tag 83, so Lc is two more than its length: four bytes give 06 83
    // 04, none gives 02 83 00.
    std::vector<uint8_t> gpo = {0x80,
                                0xA8,
                                0x00,
                                0x00,
                                static_cast<uint8_t>(pdol.size() + 2),
                                0x83,
                                static_cast<uint8_t>(pdol.size())};
    gpo.insert(gpo.end(), pdol.begin(), pdol.end());
    gpo.push_back(0x00);
    r = card.transmit(gpo);
    if (r.size() < 2 || r[r.size() - 2] != 0x90) {
        read.failure = "GET PROCESSING OPTIONS " + sim::BytesHex(r);
        return read;
    }
    r.resize(r.size() - 2);
    std::vector<uint8_t> value;
    // Template 80 holds the two AIP bytes and then the AFL without tags; template 77 carries them
    // as objects 82 and 94.
    if (sim::emv::FindTlv(r, 0x80, &value) && value.size() >= 2) {
        read.aip.assign(value.begin(), value.begin() + 2);
        read.afl.assign(value.begin() + 2, value.end());
    } else if (std::vector<uint8_t> t77; sim::emv::FindTlv(r, 0x77, &t77)) {
        sim::emv::FindTlv(t77, 0x82, &read.aip);
        sim::emv::FindTlv(t77, 0x94, &read.afl);
    }
    // An AFL entry is SFI, first record, last record and the number of records that are signed. 10
    // 01 03 01 means file 2, records 1 to 3, with record 1 alone going into the static data.
    for (size_t e = 0; e + 4 <= read.afl.size(); e += 4) {
        const uint8_t sfi = read.afl[e] >> 3;
        // The counter is an int, so a last record of 255 still ends the loop.
        for (int n = read.afl[e + 1]; n <= read.afl[e + 2]; ++n) {
            r = card.transmit(
                {0x00, 0xB2, static_cast<uint8_t>(n), static_cast<uint8_t>(sfi << 3 | 4), 0x00});
            if (r.size() < 2 || r[r.size() - 2] != 0x90) {
                read.failure = "READ RECORD " + sim::BytesHex(r);
                return read;
            }
            r.resize(r.size() - 2);
            std::vector<uint8_t> t70;
            if (!sim::emv::FindTlv(r, 0x70, &t70) || !Objects(t70, &read.objects)) {
                read.failure = "record without template 70: " + sim::BytesHex(r);
                return read;
            }
            if (n < read.afl[e + 1] + read.afl[e + 3]) {
                // Files 1 to 10 contribute the content of template 70, higher ones the whole
                // record with its tag and length.
                read.staticData.insert(read.staticData.end(), sfi <= 10 ? t70.begin() : r.begin(),
                                       sfi <= 10 ? t70.end() : r.end());
            }
        }
    }
    // The SDA Tag List (only the AIP is allowed in it).
    if (const auto* list = read.find(0x9F4A);
        list != nullptr && *list == std::vector<uint8_t>{0x82}) {
        // The AIP goes behind the records, where the signature's hash expects it.
        read.staticData.insert(read.staticData.end(), read.aip.begin(), read.aip.end());
    }
    return read;
}

}  // namespace support
