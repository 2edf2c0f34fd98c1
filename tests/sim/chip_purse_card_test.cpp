// The simulated card with a chip purse application against the library's command sequences: the
// payment system directory and the purse selection answer, the cardholder record, the card
// authentication after the chip purse key set-up, and the debit by a protected appended record,
// with both module kinds.
#include <gtest/gtest.h>

#include "cards/chip_purse_card.h"
#include "util/tlv.h"
#include "purse_host.h"
#include "testing/sim_pad.h"

using pursetest::Answer;
using pursetest::Bytes;
using pursetest::Cmd;
using pursetest::Exchange;
using pursetest::Hex;
namespace keys = sim::keys;

namespace {

// The helpers below depend on these values. The number is ten bytes long, as KeySetup needs;
// counter 8 becomes 9 after one authentication or debit; sequence 7 makes the first debit number
// 8. The auth-list names the tags 80, 9F42, C3 and 5F24, and AuthenticateCard appends the last
// three in that order, so a change to the list must be made there too.
const char kCard[] =
    "chip-purse aid A0000001234501\n"
    "chip-purse number 6012345678901234567F\n"
    "chip-purse balance 10000\n"
    "chip-purse sequence 7\n"
    "chip-purse counter 8\n"
    "chip-purse auth-list 809F42C35F24\n"
    "chip-purse app-id 5200\n"
    "chip-purse emv A0000000041010 2 MASTERCARD\n"
    "chip-purse emv A0000000031010 3 VISA\n";

// One module kind for the tests that run with both: its label, its kind, the scenario statements
// that add it to kCard, and the status word it returns for a wrong card cryptogram.
struct Kind {
    const char* name;
    keys::SamKind kind;
    const char* module;
    uint16_t refused;
};
// Each module gets two keys, one for each use of KeySetup. Class-01 keys 0 and 2 match the k it is
// called with. The interindustry masters 46 and 42 match the references sent for k = 0 and k = 2.
const Kind kKinds[] = {
    {"class-01", keys::SamKind::Class01,
     "sam class01\nsam key 6F82 0 0F0E0D0C0B0A09080706050403020100\n"
     "sam key 6F82 2 1F1E1D1C1B1A19181716151413121110\n",
     0x6A80},
    {"interindustry", keys::SamKind::Interindustry,
     "sam interindustry\nsam id 3146\nsam master 46 2F2E2D2C2B2A29282726252423222120\n"
     "sam master 42 3F3E3D3C3B3A39383736353433323130\n",
     0x6300},
};

// A value found with the library's TLV search (the first occurrence, templates not entered).
Bytes Find(uint16_t tag, const Bytes& data) {
    // A missing tag gives an empty result, and a chain of nested calls then ends empty as well.
    // One call is needed for each template level, for example 6F, then A5, then BF0C, then DF5D.
    int16_t n = 0;
    const uint8_t* v = nullptr;
    if (!TlvFind(tag, 0, static_cast<int16_t>(data.size()), data.data(), &n, &v)) return {};
    return Bytes(v, v + n);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Opens the pad with a scenario and powers its cards. The scenario goes in before PP_iOpen, and
// slot 1 is powered only if the scenario put a module there, so kCard alone also works.
struct Session {
    explicit Session(const std::string& scenario) {
        pad.scenario(scenario);
        EXPECT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
        if (pad.card(1) != nullptr) {
            EXPECT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
        }
    }
    // Dereferences the cast without a check: the scenario must have put a chip purse card into
    // slot 0.
    sim::ChipPurseCard& card() { return *dynamic_cast<sim::ChipPurseCard*>(pad.card(0)); }
    sim::SimPad pad;
};

// Selects the purse application; the selection answer.
Bytes SelectPurse() {
    const Answer a = Exchange(0, Cmd({0x00, 0xA4, 0x04, 0x00}, Hex("A0000001234501")));
    EXPECT_EQ(a.sw, 0x9000);
    return a.data;
}

// ChipPurseKeySetup (k) as the library sends it for the module kind.
void KeySetup(keys::SamKind kind, uint8_t k, const Bytes& df5d, uint8_t isoReference) {
    if (kind == keys::SamKind::Interindustry) {
        // Drops the first two of the ten bytes. The remaining 34 56 78 90 12 34 56 7F and their
        // complement CB A9 87 6F ED CB A9 80 make the 16 bytes that the length 0x10 after tag 94
        // announces.
        Bytes tail(df5d.begin() + 2, df5d.end()), inverted = tail;
        for (uint8_t& b : inverted) b = static_cast<uint8_t>(~b);
        Bytes env = Concat(
            {{0x84, 0x01, k == 0 ? isoReference : uint8_t{0x42}, 0x94, 0x10}, tail, inverted});
        // Only the debit set-up, with k = 2, adds object 87 with eight zero bytes. It also uses
        // the fixed reference 42, so isoReference matters only for k = 0.
        if (k != 0) env = Concat({env, Hex("8708"), Bytes(8, 0)});
        // P2 names the template being set: A4 for authentication, B4 for a cryptographic checksum,
        // as in ISO/IEC 7816-4.
        EXPECT_EQ(Exchange(1, Cmd({0x00, 0x22, 0x41, uint8_t(k == 0 ? 0xA4 : 0xB4)}, env)).sw,
                  0x9000);
        return;
    }
    // A class-01 module takes the same set-up as a series of commands that must keep their order:
    // the selections first, then two rounds of a data block (86) followed by a derivation (E8)
    // with key k, and a block of zeros at the end.
    EXPECT_EQ(Exchange(1, Hex("01A40200026F82")).sw, 0x9000);
    EXPECT_EQ(Exchange(1, Hex("01A4020001C3")).sw, 0x9000);
    // at() throws on an empty answer, so a module that returns no data fails the test instead of
    // being read past its end.
    EXPECT_EQ(Exchange(1, Hex("01A0000002")).data.at(0), 0xC3);
    // The first block is 60 12 34 02 00 00 00 00, eight bytes. The second one, sent below, starts
    // again at the third byte of the number, so 34 appears in both.
    const Bytes first = Concat({Bytes(df5d.begin(), df5d.begin() + 3), {0x02, 0x00}, Bytes(3, 0)});
    EXPECT_EQ(Exchange(1, Cmd({0x01, 0x86, 0x00, 0x00}, first)).sw, 0x9000);
    EXPECT_EQ(Exchange(1, {0x01, 0xE8, k, 0x02, 0x00}).sw, 0x9000);
    EXPECT_EQ(Exchange(1, Cmd({0x01, 0x86, 0x00, 0x00}, Bytes(df5d.begin() + 2, df5d.end()))).sw,
              0x9000);
    EXPECT_EQ(Exchange(1, {0x01, 0xE8, k, 0x02, 0x00}).sw, 0x9000);
    EXPECT_EQ(Exchange(1, Cmd({0x01, 0x86, 0x00, 0x00}, Bytes(8, 0))).sw, 0x9000);
}

// The card authentication of the chip purse application; the module's status word.
uint16_t AuthenticateCard(keys::SamKind kind, const Bytes& answer) {
    // DF5D lies four templates deep in the selection answer, while E6 on the next line stands
    // beside 6F at the top level.
    const Bytes df5d = Find(0xDF5D, Find(0xBF0C, Find(0xA5, Find(0x6F, answer))));
    const Bytes e6 = Find(0xE6, answer);
    KeySetup(kind, 0, df5d, 0x46);
    const Answer counter = Exchange(0, Hex("00CA00CF00"));
    EXPECT_EQ(counter.data.size(), 3u);
    // The card raises its counter during the authentication and uses the new value, so the module
    // needs the value read now plus one: 8 gives 00 00 09. The counter must be read before command
    // 88 is sent.
    const uint32_t ct =
        static_cast<uint32_t>(counter.data[0] << 16 | counter.data[1] << 8 | counter.data[2]) + 1;
    const bool iso = kind == keys::SamKind::Interindustry;
    // The key number goes into the low bits of P2: 6 for interindustry gives 0x96, 8 for class-01
    // gives 0x98. P2 is also part of the data checked by the module, so both uses must agree.
    const uint8_t keyNumber = iso ? 0x46 - 0x40 : 8;
    // The interindustry module supplies the challenge itself, and it is therefore not sent back to
    // it below. A class-01 module gets eight digits chosen here and needs them in its data.
    const Bytes challenge =
        iso ? Exchange(1, Hex("0084000008")).data : Bytes{'2', '0', '2', '6', '0', '3', '1', '5'};
    const uint8_t p2 = static_cast<uint8_t>(0x90 | keyNumber);
    const Answer ia = Exchange(0, Cmd({0x00, 0x88, 0x00, p2}, challenge));
    EXPECT_EQ(ia.sw, 0x9000);
    const Bytes cryptogram = Find(0x80, ia.data);
    EXPECT_EQ(cryptogram.size(), 8u);
    // Header, counter plus one, the challenge for a class-01 module, the listed values.
    Bytes data =
        Concat({{0x00, 0x88, 0x00, p2, 0x08}, {uint8_t(ct >> 16), uint8_t(ct >> 8), uint8_t(ct)}});
    if (!iso) data = Concat({data, challenge});
    // The order is that of the card's auth-list. 5F24 sits one level deeper, inside E5. For kCard
    // the values are 09 86, 00 00 27 10 and 27 12 31.
    const Bytes dataObjects[] = {Find(0x9F42, e6), Find(0xC3, e6), Find(0x5F24, Find(0xE5, e6))};
    for (const Bytes& value : dataObjects) data = Concat({data, value});
    // Without padding the interindustry data is 17 bytes: five of header, three of counter and
    // nine of listed values. The class-01 data is 25 with its challenge and is padded before the
    // cryptogram is added, so the cryptogram stays the last eight bytes in both cases.
    if (iso) return Exchange(1, Cmd({0x00, 0x82, 0x00, 0x00}, Concat({data, cryptogram}))).sw;
    return Exchange(1, Cmd({0x01, 0x4E, 0x00, 0x00}, Concat({keys::Pad80(data), cryptogram}))).sw;
}

// The chip purse debit as the library sends it; the card's answer.
Answer Debit(keys::SamKind kind, const Bytes& answer, uint32_t amount, uint32_t balanceAfter,
             bool tamper = false) {
    const bool iso = kind == keys::SamKind::Interindustry;
    const Answer purse = Exchange(0, iso ? Hex("00CA011800") : Hex("00CA012800"));
    EXPECT_EQ(Find(0xC4, Find(0xE5, purse.data)).size(), 4u);
    const Bytes df5d = Find(0xDF5D, Find(0xBF0C, Find(0xA5, Find(0x6F, answer))));
    // Key set 2 is for the debit, key set 0 for the card authentication. The set-up has to come
    // before the MAC commands below, which name no key themselves.
    KeySetup(kind, 2, df5d, 0x46);
    const Bytes counter = Exchange(0, Hex("00CA00CF00")).data;
    const uint32_t v =
        static_cast<uint32_t>(counter.at(0) << 16 | counter.at(1) << 8 | counter.at(2)) + 1;
    const Bytes seq = Find(0x5F32, Find(0xE6, answer));
    // The debit carries the next sequence number, 8 after the 7 in kCard. It comes from the
    // selection answer, so a second debit made from the same answer sends the same number again.
    const uint16_t n1 = static_cast<uint16_t>((seq.at(0) << 8 | seq.at(1)) + 1);
    const Bytes a4 = {uint8_t(amount >> 24), uint8_t(amount >> 16), uint8_t(amount >> 8),
                      uint8_t(amount)};
    const Bytes after = {uint8_t(balanceAfter >> 24), uint8_t(balanceAfter >> 16),
                         uint8_t(balanceAfter >> 8), uint8_t(balanceAfter)};
    const Bytes n = {uint8_t(n1 >> 8), uint8_t(n1)};
    // The parts add up to 37 bytes: 4 + 2 + 6 + 1 + 2 + 1 + 4 + 4 + 8 + 5. The first 13 do not
    // return when the log is read; the log entry starts at the second copy of the sequence number.
    const Bytes record = Concat({a4,
                                 n,
                                 Bytes(6, 0),
                                 {0x08},
                                 n,
                                 {0x03},
                                 a4,
                                 after,
                                 Hex("1234567890123450"),
                                 Hex("0012602603")});
    EXPECT_EQ(record.size(), 37u);
    const uint8_t sfi = iso ? 3 : 5;
    // The file number goes into the upper bits of P2: 3 gives 0x1B and 5 gives 0x2B. The length
    // byte already counts the eight MAC bytes, 37 + 8 = 45, because the MAC is calculated over
    // this header as it will be sent.
    const Bytes header = {0xA4, 0xDC, 0x00, uint8_t(sfi * 8 + 3), uint8_t(record.size() + 8)};
    // The counter is part of the MAC input but not of the command sent to the card. The card has
    // to use its own next value, so a wrong counter here shows up as a wrong MAC.
    const Bytes input = Concat({header, {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}, record});
    Bytes mac;
    if (iso) {
        mac = Exchange(1, Cmd({0x00, 0x2A, 0x8E, 0x80}, input)).data;
    } else {
        // A class-01 module takes the padded input in one command and hands out the eight MAC
        // bytes in the next. The interindustry module does both in one exchange and gets the input
        // unpadded.
        EXPECT_EQ(Exchange(1, Cmd({0x01, 0x54, 0x00, 0x00}, keys::Pad80(input))).sw, 0x9000);
        mac = Exchange(1, Hex("015A000008")).data;
    }
    Bytes command = Concat({header, record, mac});
    // Index 8 is the last byte of the amount, after five header bytes and three amount bytes. For
    // an amount of 100 it turns 0x64 into 0x65 once the MAC is finished, so the MAC no longer
    // fits.
    if (tamper) command[8] ^= 0x01;
    return Exchange(0, command);
}

TEST(ChipPurseCard, ListsItsApplicationsInItsPaymentSystemDirectory) {
    Session s(kCard);
    const Answer pse =
        Exchange(0, Cmd({0x00, 0xA4, 0x04, 0x00},
                        {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'}));
    EXPECT_EQ(pse.sw, 0x9000);
    // Tag 88 gives the directory's short file number 1, which the record command below uses: P2 0C
    // is 1 shifted left by three, plus 4 for reading by record number.
    EXPECT_EQ(Find(0x88, Find(0xA5, Find(0x6F, pse.data))), Hex("01"));
    const Answer record = Exchange(0, Hex("00B2010C00"));
    EXPECT_EQ(record.sw, 0x9000);
    const Bytes entries = Find(0x70, record.data);
    std::vector<std::string> names;
    for (int16_t i = 0; i < 3; ++i) {
        int16_t n = 0;
        const uint8_t* v = nullptr;
        // Find returns the first occurrence only, so the i-th entry has to be fetched with TlvFind
        // directly. The entries follow the order of the statements in kCard, the purse first.
        ASSERT_TRUE(TlvFind(0x61, i, static_cast<int16_t>(entries.size()), entries.data(), &n, &v));
        names.push_back(support::ToHex(Find(0x4F, Bytes(v, v + n))));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A0 00 00 01 23 45 01", "A0 00 00 00 04 10 10",
                                               "A0 00 00 00 03 10 10"}));
    // The list method: the next occurrence of A0 00 00 00.
    EXPECT_EQ(
        Find(0x84, Find(0x6F, Exchange(0, Cmd({0x00, 0xA4, 0x04, 0x00}, Hex("A0000000"))).data)),
        Hex("A0000000041010"));
    // P2 02 asks for the next match and continues from the selection before it, so these three
    // commands must stay in order. The purse does not match, as its fourth byte is 01. That leaves
    // two applications, and the third request finds none.
    EXPECT_EQ(
        Find(0x84, Find(0x6F, Exchange(0, Cmd({0x00, 0xA4, 0x04, 0x02}, Hex("A0000000"))).data)),
        Hex("A0000000031010"));
    EXPECT_EQ(Exchange(0, Cmd({0x00, 0xA4, 0x04, 0x02}, Hex("A0000000"))).sw, 0x6A82);
}

TEST(ChipPurseCard, AnswersItsSelectionWithThePurseObjectsAndItsHolderRecord) {
    Session s(kCard);
    const Bytes answer = SelectPurse();
    const Bytes fci = Find(0x6F, answer);
    EXPECT_EQ(Find(0x84, fci), Hex("A0000001234501"));
    EXPECT_EQ(Find(0xDF5D, Find(0xBF0C, Find(0xA5, fci))), Hex("6012345678901234567F"));
    const Bytes e6 = Find(0xE6, answer);
    // The balance 10000 is 00 00 27 10, the sequence is 7, and DF09 repeats the auth-list. kCard
    // does not set 9F42, 9F44, the two dates or the holder's name, so those expectations test the
    // card's defaults.
    EXPECT_EQ(Find(0x9F42, e6), Hex("0986"));
    EXPECT_EQ(Find(0x9F44, e6), Hex("02"));
    EXPECT_EQ(Find(0xC3, e6), Hex("00002710"));
    EXPECT_EQ(Find(0x5F32, e6), Hex("0007"));
    EXPECT_EQ(Find(0xDF09, e6), Hex("809F42C35F24"));
    EXPECT_EQ(Find(0x5F24, Find(0xE5, e6)), Hex("271231"));
    const Answer holder = Exchange(0, Hex("00B2012400"));
    EXPECT_EQ(holder.sw, 0x9000);
    EXPECT_EQ(Find(0x5F25, holder.data), Hex("200101"));
    const Bytes name = Find(0x5F20, holder.data);
    EXPECT_EQ(std::string(name.begin(), name.end()), "SILVA/ANA");
}

TEST(ChipPurseCard, IsAuthenticatedByEitherModuleKind) {
    for (const Kind& k : kKinds) {
        for (const bool bad : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (bad ? ", wrong cryptogram" : ""));
            // The fault statement is added after the module's statements. It spoils the card's
            // cryptogram without changing the rest of the exchange, so the refusal comes from the
            // module's check.
            Session s(std::string(kCard) + k.module +
                      (bad ? "chip-purse fault bad-cryptogram\n" : ""));
            const Bytes answer = SelectPurse();
            EXPECT_EQ(Exchange(0, Hex("00B2012400")).sw, 0x9000);
            EXPECT_EQ(AuthenticateCard(k.kind, answer), bad ? k.refused : 0x9000);
            // The counter moves from 8 to 9 even when the cryptogram is wrong, because the card
            // has already counted before the module refuses.
            EXPECT_EQ(s.card().counter(), 9u);
        }
    }
}

TEST(ChipPurseCard, TakesADebitByAProtectedAppendedRecordUnderEitherModuleKind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Session s(std::string(kCard) + k.module);
        const Bytes answer = SelectPurse();
        const Answer done = Debit(k.kind, answer, 1500, 8500);
        EXPECT_EQ(done.sw, 0x9000);
        // Asserted because the first two bytes are cut out next. They hold the sequence number of
        // this debit, 8.
        ASSERT_EQ(done.data.size(), 10u);
        EXPECT_EQ(support::ToHex(Bytes(done.data.begin(), done.data.begin() + 2)), "00 08");
        EXPECT_EQ(s.card().balance(), 8500u);
        EXPECT_EQ(s.card().counter(), 9u);
        // The log count and the record, as the log reading finds them.
        EXPECT_EQ(Find(0xCA, Exchange(0, Hex("00CA010800")).data), Hex("01"));
        // The entry begins with sequence 00 08, then 03, the amount 1500 as 00 00 05 DC and the
        // new balance 8500 as 00 00 21 34.
        const Answer log = Exchange(0, Hex("00B2010C00"));
        EXPECT_EQ(log.sw, 0x9000);
        EXPECT_EQ(support::ToHex(Bytes(log.data.begin(), log.data.begin() + 11)),
                  "00 08 03 00 00 05 DC 00 00 21 34");
    }
}

TEST(ChipPurseCard, RefusesATamperedRecordAndAmountsItCannotTake) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        Session s(std::string(kCard) + k.module);
        const Bytes answer = SelectPurse();
        // The three refusals have different causes: a MAC that does not fit, an amount above the
        // balance of 10000, and a new balance of 9000 where 10000 - 100 gives 9900. Each has its
        // own status word.
        EXPECT_EQ(Debit(k.kind, answer, 100, 9900, true).sw, 0x6988);
        EXPECT_EQ(Debit(k.kind, answer, 20000, 0).sw, 0x9602);
        EXPECT_EQ(Debit(k.kind, answer, 100, 9000).sw, 0x9603);
        EXPECT_EQ(s.card().balance(), 10000u);
        // The same selection answer is used again, so this debit still carries sequence number 8.
        // That it succeeds shows that the refused attempts did not use the number up.
        EXPECT_EQ(Debit(k.kind, answer, 100, 9900).sw, 0x9000);
        EXPECT_EQ(s.card().balance(), 9900u);
    }
}

TEST(ChipPurseCard, AnswersTheEmvSideFromItsRowsAndItsSwitches) {
    Session s(std::string(kCard) +
              "chip-purse on 80A8000002830000 7706820220009000\n"
              "chip-purse refuse CA 6A81\nchip-purse no-holder-record\n");
    EXPECT_EQ(Exchange(0, Cmd({0x00, 0xA4, 0x04, 0x00}, Hex("A0000000041010"))).sw, 0x9000);
    EXPECT_EQ(support::SlotTransmit(0, "80A8000002830000"),
              "770682022000"
              "9000");
    EXPECT_EQ(support::SlotTransmit(0, "80CA9F1700"), "6A81");
    SelectPurse();
    // The same command returns the holder record in the other tests. Here the switch makes it end
    // with 6A83, and the purse must be selected first because the EMV application was the current
    // one.
    EXPECT_EQ(support::SlotTransmit(0, "00B2012400"), "6A83");
}

}  // namespace
