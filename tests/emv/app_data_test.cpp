// Initiate application processing and read application data against a scripted card: the
// commands sent, the store and the static data after the step, every failure and the
// fallback for cards without GET PROCESSING OPTIONS.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "emv/app_data.h"
#include "emv/store.h"
#include "emv_store_fixture.h"
#include "slot/internal_codes.h"
#include "support/scripted_card.h"
#include "tornikel.h"

namespace {

using emv_test::Cat;
using emv_test::Ok;
using emv_test::Tlv;
using support::Bytes;
using support::Hex;
using support::ScriptedCard;

const Bytes kAid = Hex("A0 00 00 00 04 10 10");
// SELECT by name with the 7-byte AID and no Le, as sent to a T=0 card; the T=1 test appends the Le
// byte.
const Bytes kSelect = Hex("00 A4 04 00 07 A0 00 00 00 04 10 10");
const Bytes kLabel = Tlv(0x50, Hex("4D 43 52 44"));
const Bytes kPriority = Tlv(0x87, Hex("01"));
const Bytes kCodeTable = Tlv(0x9F11, Hex("01"));
const Bytes kPdol = Tlv(0x9F38, Hex("9F 1A 02"));  // the terminal country code
// GET PROCESSING OPTIONS with the PDOL data 00 76.
const Bytes kGpo = Hex("80 A8 00 00 04 83 02 00 76");

// Record 1 of SFI 2, record 2 of SFI 2 and record 1 of SFI 11 (the last two by AFL entries
// 10 01 02 01 and 58 01 01 01).
const Bytes kRecord1Value =
    Cat({Tlv(0x5A, Hex("54 13 33 00 89 60 10 11")), Tlv(0x5F24, Hex("29 12 31")),
         Tlv(0x57, Hex("54 13 33 00 89 60 10 11 D2 91 22 01 00 00 0F")),
         Tlv(0x5F20, Hex("54 45 53 54 2F 43 41 52 44")), Tlv(0x9F1F, Hex("31 32 33 34")),
         Tlv(0x5F28, Hex("00 76")), Tlv(0x9F7E, Hex("01 02"))});  // 9F7E is not taken
// The default AFL counts only one record of SFI 2 for offline data, so these objects reach the
// store but not the static data.
const Bytes kRecord2Value =
    Cat({Tlv(0x8C, Hex("9F 02 06 9F 1A 02 95 05 9A 03 9C 01 9F 37 04")),
         Tlv(0x8E, Hex("00 00 00 00 00 00 00 00 41 03 1E 03 1F 00")), Tlv(0x9F07, Hex("FF 00")),
         Tlv(0x9F0E, Hex("00 00 00 00 00")), Tlv(0x9F0F, Hex("F0 00 00 00 00")),
         Tlv(0x5F34, Hex("01")), Tlv(0x9F08, Hex("00 84"))});
const Bytes kRecord3Value = Tlv(0x9F4A, Hex("82"));

// Wraps the given A5 content in an FCI that always carries the AID in 84. Rows that need an FCI
// without 84 or A5 build the 6F template themselves.
Bytes Fci(const Bytes& a5) {
    return Tlv(0x6F, Cat({Tlv(0x84, kAid), Tlv(0xA5, a5)}));
}

Bytes ReadCommand(uint8_t sfi, uint8_t record) {
    // P2 holds the SFI in its upper five bits, and the 4 says that P1 is a record number. SFI 2
    // gives 14, SFI 11 gives 5C.
    return {0x00, 0xB2, record, static_cast<uint8_t>(sfi << 3 | 4), 0x00};
}

struct Record {
    uint8_t sfi;
    uint8_t number;
    Bytes answer;  // data and status word
};

// What the card answers, step by step.
struct CardData {
    // The defaults describe a card that completes the step, and a test changes only what it is
    // about. The command expected for GET PROCESSING OPTIONS follows from the PDOL in this answer,
    // so a change to the PDOL that still reaches that command needs a matching gpoCommand.
    Bytes selectAnswer = Ok(Fci(Cat({kLabel, kPriority, kCodeTable, kPdol})));
    Bytes gpoCommand = kGpo;
    // Format 1: two AIP bytes, then AFL entries of four. 10 01 02 01 is SFI 2 (10 >> 3), records 1
    // to 2, the first one for offline data; 58 01 01 01 is SFI 11, record 1, also for offline
    // data. The 40 bit in 5C announces SDA.
    Bytes gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 10 01 02 01 58 01 01 01")));
    std::vector<Record> records = {
        {2, 1, Ok(Tlv(0x70, kRecord1Value))},
        {2, 2, Ok(Tlv(0x70, kRecord2Value))},
        {11, 1, Ok(Tlv(0x70, kRecord3Value))},
    };
};

// The step against the card: result, commands sent, and what it left.
struct Outcome {
    int16_t code;
    std::vector<Bytes> sent;
    Bytes staticData;
    std::string trace;
};

// Scripts the whole card in command order, runs the step once and gathers what it left. A failing
// step leaves scripted answers unused, so this helper does not ask whether the card finished; the
// callers compare the commands sent instead.
Outcome RunStep(const CardData& data, uint8_t protocol = 0) {
    emv_test::PrepareStore(emv_test::TerminalObjects());
    // The static data is kept apart from the store and outlives a run, so its length is reset too.
    // Otherwise a step that ends early could show bytes from the row before.
    EmvStaticDataSetLength(0);
    emv_test::TraceFile trace;
    ScriptedCard card(protocol);
    card.Expect(kSelect, data.selectAnswer);
    card.Expect(data.gpoCommand, data.gpoAnswer);
    for (const Record& r : data.records) card.Expect(ReadCommand(r.sfi, r.number), r.answer);
    Outcome out;
    out.code = EmvReadAppData(kAid.data(), static_cast<int16_t>(kAid.size()));
    out.sent = card.Sent();
    // Starts at -1, a value that no real length has, until EmvStaticData fills it in.
    int16_t length = -1;
    const uint8_t* staticData = EmvStaticData(&length);
    // Copied out, because the buffer belongs to the module and the next run reuses it.
    out.staticData.assign(staticData, staticData + length);
    out.trace = trace.Text();
    return out;
}

class AppData : public testing::Test {
   protected:
    void TearDown() override { StoreClear(); }
};

TEST_F(AppData, a_card_is_selected_its_options_obtained_and_every_afl_record_read) {
    const Outcome out = RunStep(CardData{});
    ASSERT_EQ(out.code, PP_OK);
    // The exact list also proves the order: SELECT, the options, then the records in AFL order,
    // with no command repeated or added.
    EXPECT_EQ(out.sent, (std::vector<Bytes>{kSelect, kGpo, ReadCommand(2, 1), ReadCommand(2, 2),
                                            ReadCommand(11, 1)}));
    // The FCI objects, then each record's objects in the order they are looked for.
    const Bytes expected = Cat({
        emv_test::TerminalObjects(Hex("5C 00")),
        Tlv(0x84, kAid),
        kLabel,
        kPriority,
        kCodeTable,
        Tlv(0x5F24, Hex("29 12 31")),
        Tlv(0x5A, Hex("54 13 33 00 89 60 10 11")),
        Tlv(0x57, Hex("54 13 33 00 89 60 10 11 D2 91 22 01 00 00 0F")),
        Tlv(0x5F20, Hex("54 45 53 54 2F 43 41 52 44")),
        Tlv(0x5F28, Hex("00 76")),
        Tlv(0x9F1F, Hex("31 32 33 34")),
        Tlv(0x8C, Hex("9F 02 06 9F 1A 02 95 05 9A 03 9C 01 9F 37 04")),
        Tlv(0x5F34, Hex("01")),
        Tlv(0x8E, Hex("00 00 00 00 00 00 00 00 41 03 1E 03 1F 00")),
        Tlv(0x9F07, Hex("FF 00")),
        Tlv(0x9F0E, Hex("00 00 00 00 00")),
        Tlv(0x9F0F, Hex("F0 00 00 00 00")),
        Tlv(0x9F08, Hex("00 84")),
        Tlv(0x9F4A, Hex("82")),
    });
    // The whole store is compared, so order and absence count as well. 5F24 comes before 5A
    // although the record has them the other way round, and neither the PDOL (9F38) nor 9F7E is
    // there, though the card sent both.
    EXPECT_EQ(emv_test::StoreBytes(), expected);
    EXPECT_EQ(emv_test::TvrByte1(), 0x00);
    // Record 1 of SFI 2 by its template's value, record 1 of SFI 11 whole.
    EXPECT_EQ(out.staticData, Cat({kRecord1Value, Tlv(0x70, kRecord3Value)}));
    EXPECT_EQ(out.trace, "\n\n-- EMV: Get Processing Options\n\n-- EMV: Read Application Data");
}

TEST_F(AppData, a_t1_card_gets_le_after_select_and_get_processing_options) {
    // Set up by hand rather than through RunStep, which scripts SELECT and GET PROCESSING OPTIONS
    // without Le. READ RECORD already ends in Le 00 and is the same for both protocols.
    emv_test::PrepareStore(emv_test::TerminalObjects());
    CardData data;
    ScriptedCard card(1);
    card.Expect(Cat({kSelect, Hex("00")}), data.selectAnswer);
    card.Expect(Cat({kGpo, Hex("00")}), data.gpoAnswer);
    for (const Record& r : data.records) card.Expect(ReadCommand(r.sfi, r.number), r.answer);
    EXPECT_EQ(EmvReadAppData(kAid.data(), static_cast<int16_t>(kAid.size())), PP_OK);
    // Without a comparison of the commands sent, this is the check that the step went through the
    // script to its end.
    EXPECT_TRUE(card.Finished());
}

// Variations that complete the step: what the store, the static data and the TVR hold.
struct Variation {
    const char* name;
    std::function<void(CardData&)> change;
    std::vector<Bytes> extraCommands;  // beyond SELECT and GET PROCESSING OPTIONS
    // The expected static data in full: template values for SFI 2 and 3, whole answers for SFI 11,
    // joined in reading order. One row leaves it empty and checks the length instead.
    Bytes staticData;
    // Byte 1 of the TVR. Its 20 bit means ICC data missing, which is noted while the step still
    // returns PP_OK.
    uint8_t tvrByte1;
};

TEST_F(AppData, variations_that_complete_the_step) {
    const Bytes r1 = Tlv(0x70, kRecord1Value);
    const Bytes r2 = Tlv(0x70, kRecord2Value);
    const Bytes big = Tlv(0x70, Tlv(0x9F05, Bytes(160, 0x11)));
    const Variation rows[] = {
        {"format 1 options without a record for offline data",
         [&](CardData& c) {
             // The last 00 says that no record of the entry is for offline data. The SFI 11 entry
             // is gone as well, so its record is dropped from the script.
             c.gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 10 01 02 00")));
             c.records.resize(2);
         },
         {ReadCommand(2, 1), ReadCommand(2, 2)},
         {},
         0x00},
        {"format 2 options",
         [&](CardData& c) {
             // Format 2 carries the AIP in 82 and the AFL in 94, inside template 77. Here the
             // entry counts both records for offline data, so record 2 joins the static data.
             c.gpoAnswer =
                 Ok(Tlv(0x77, Cat({Tlv(0x82, Hex("5C 00")), Tlv(0x94, Hex("10 01 02 02"))})));
             c.records.resize(2);
         },
         {ReadCommand(2, 1), ReadCommand(2, 2)},
         Cat({kRecord1Value, kRecord2Value}),
         0x00},
        {"AFL 10 01 03 02: records 1 and 2 go into the static data, record 3 does not",
         [&](CardData& c) {
             c.gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 10 01 03 02")));
             c.records = {
                 {2, 1, Ok(r1)}, {2, 2, Ok(r2)}, {2, 3, Ok(Tlv(0x70, Hex("9F 05 01 07")))}};
         },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(2, 3)},
         Cat({kRecord1Value, kRecord2Value}),
         0x00},
        {"without SDA in the AIP nothing goes into the static data",
         [&](CardData& c) { c.gpoAnswer = Ok(Tlv(0x80, Hex("1C 00 10 01 02 02 58 01 01 01"))); },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(11, 1)},
         {},
         0x00},
        {"a record of SFI 11 without template 70 goes whole into the static data",
         [&](CardData& c) { c.records[2].answer = Ok(Hex("01 02 03 04")); },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(11, 1)},
         Cat({kRecord1Value, Hex("01 02 03 04")}),
         0x00},
        {"a last record of 255 ends the reading without wrapping",
         [&](CardData& c) {
             // 18 FE FF 00 is SFI 3, records 254 to 255. A one-byte counter raised past FF would
             // be 0 again, still not above the last record, and the reading would go on; the exact
             // list of commands would show it.
             c.gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 10 01 01 01 18 FE FF 00")));
             c.records = {
                 {2, 1, Ok(r1)}, {3, 0xFE, Ok(r2)}, {3, 0xFF, Ok(Tlv(0x70, Hex("9F 05 01 07")))}};
         },
         {ReadCommand(2, 1), ReadCommand(3, 0xFE), ReadCommand(3, 0xFF)},
         kRecord1Value,
         0x00},
        {"static data of exactly 500 bytes",
         [&](CardData& c) {
             // Both records of SFI 2 and the first two of three in SFI 3 are for offline data. The
             // fifth record is read after the limit has been reached exactly, and must add
             // nothing.
             c.gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 10 01 02 02 18 01 03 02")));
             const Bytes third = Tlv(0x70, Tlv(0x9F05, Bytes(160, 0x11)));
             // The record values take 62 and 63 bytes and the third one 164 without its 3-byte
             // template header. That leaves 500 - 62 - 63 - 164 - 4 = 207 bytes for the content of
             // 9F14, long enough to need the 81 length form that the 4 allows for.
             const size_t rest = 500 - kRecord1Value.size() - kRecord2Value.size() -
                                 (third.size() - 3) - 4;  // 4: 9F14, 81 and the length
             c.records = {{2, 1, Ok(r1)},
                          {2, 2, Ok(r2)},
                          {3, 1, Ok(third)},
                          {3, 2, Ok(Tlv(0x70, Tlv(0x9F14, Bytes(rest, 0x22))))},
                          {3, 3, Ok(Tlv(0x70, Tlv(0x9F0B, Bytes(160, 0x33))))}};
         },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(3, 1), ReadCommand(3, 2),
          ReadCommand(3, 3)},
         {},  // checked by its length below
         0x00},
        {"without 8E the TVR gets ICC data missing",
         [&](CardData& c) {
             // Record 2 is not among the offline records, so changing it leaves the expected
             // static data as it is for the default card.
             c.records[1].answer =
                 Ok(Tlv(0x70, Cat({Tlv(0x8C, Hex("9F 02 06")), Tlv(0x9F07, Hex("FF 00")),
                                   Tlv(0x9F0E, Hex("00 00 00 00 00")),
                                   Tlv(0x9F0F, Hex("00 00 00 00 00")), Tlv(0x5F34, Hex("01"))})));
         },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(11, 1)},
         Cat({kRecord1Value, Tlv(0x70, kRecord3Value)}),
         0x20},
        {"without 9F1F (the last one looked at) the TVR gets ICC data missing",
         [&](CardData& c) {
             c.records[0].answer =
                 Ok(Tlv(0x70, Cat({Tlv(0x5A, Hex("54 13 33 00 89 60 10 11")),
                                   Tlv(0x5F24, Hex("29 12 31")), Tlv(0x57, Hex("54 13")),
                                   Tlv(0x5F20, Hex("41")), Tlv(0x5F28, Hex("00 76"))})));
             c.records.resize(2);
             // AIP byte 1C lacks the 40 bit that 5C has, so no static data is collected and the
             // row is about the TVR alone.
             c.gpoAnswer = Ok(Tlv(0x80, Hex("1C 00 10 01 02 00")));
         },
         {ReadCommand(2, 1), ReadCommand(2, 2)},
         {},
         0x20},
        {"9F11 10 (ISO/IEC 8859-10) is accepted, and 50, 87 and the PDOL may be absent",
         [&](CardData& c) {
             // Without a PDOL the command carries just an empty template 83, hence 83 00 as data
             // and 02 as its length.
             c.selectAnswer = Ok(Fci(Tlv(0x9F11, Hex("10"))));
             c.gpoCommand = Hex("80 A8 00 00 02 83 00");
         },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(11, 1)},
         Cat({kRecord1Value, Tlv(0x70, kRecord3Value)}),
         0x00},
        {"a duplicate object inside one record: the first one counts",
         [&](CardData& c) {
             // Repeating a tag is tolerated only within one record; the failure table has the same
             // object in two records ending the step. The static data still takes the record
             // whole, both copies included.
             c.records[2].answer = Ok(Tlv(0x70, Cat({kRecord3Value, Tlv(0x9F4A, Hex("9F 1A"))})));
         },
         {ReadCommand(2, 1), ReadCommand(2, 2), ReadCommand(11, 1)},
         Cat({kRecord1Value, Tlv(0x70, Cat({kRecord3Value, Tlv(0x9F4A, Hex("9F 1A"))}))}),
         0x00},
    };
    for (const Variation& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh card for each row, so that changes do not add up from one row to the next.
        CardData data;
        row.change(data);
        const Outcome out = RunStep(data);
        EXPECT_EQ(out.code, PP_OK);
        // Taken from the changed data, because a row without a PDOL expects a different GET
        // PROCESSING OPTIONS command.
        std::vector<Bytes> commands = {kSelect, data.gpoCommand};
        commands.insert(commands.end(), row.extraCommands.begin(), row.extraCommands.end());
        EXPECT_EQ(out.sent, commands);
        if (std::string(row.name) == "static data of exactly 500 bytes") {
            EXPECT_EQ(out.staticData.size(), 500u);
        } else {
            EXPECT_EQ(out.staticData, row.staticData);
        }
        EXPECT_EQ(emv_test::TvrByte1(), row.tvrByte1);
    }
}

// Failures: the code and how many commands went to the card before the step ended.
struct Failure {
    const char* name;
    std::function<void(CardData&)> change;
    int16_t code;
    // Shows how far the step got. SELECT is 1, GET PROCESSING OPTIONS 2, and each record adds one.
    // AFL entries are checked as they are reached, so a bad second entry after two records gives
    // 4. A missing mandatory object gives 5, since it is noticed only after the default card's
    // three records have been read.
    size_t commands;
};

TEST_F(AppData, every_failure_ends_the_step_with_its_code) {
    const Bytes r1 = Tlv(0x70, kRecord1Value);
    const Bytes r2 = Tlv(0x70, kRecord2Value);
    auto afl = [](const char* entries) {
        // The returned function captures by value: it runs later, from the row loop, when the
        // helper's own parameters no longer exist.
        return [=](CardData& c) { c.gpoAnswer = Ok(Tlv(0x80, Cat({Hex("5C 00"), Hex(entries)}))); };
    };
    auto a5 = [](const Bytes& content) {
        return [=](CardData& c) { c.selectAnswer = Ok(Fci(content)); };
    };
    // Takes the raw answer with its status word, so a row can give an error status or a badly
    // coded template; afl instead always builds a well-formed answer ending in 90 00.
    auto gpo = [](const char* answer) { return [=](CardData& c) { c.gpoAnswer = Hex(answer); }; };
    auto record = [](size_t index, const Bytes& answer) {
        // Index 0 is the third command of the step and index 2 the fifth, which gives the counts
        // expected in the rows.
        return [=](CardData& c) { c.records[index].answer = answer; };
    };
    const Failure rows[] = {
        // Final selection.
        {"SELECT answered 6A 81", [](CardData& c) { c.selectAnswer = Hex("6A 81"); },
         PP_ERR_CARD_BLOCKED, 1},
        {"SELECT answered 6A 82", [](CardData& c) { c.selectAnswer = Hex("6A 82"); },
         PP_ERR_CARD_CODING, 1},
        {"SELECT answered 69 85", [](CardData& c) { c.selectAnswer = Hex("69 85"); },
         PP_ERR_CARD_CODING, 1},
        {"an answer without FCI template", [](CardData& c) { c.selectAnswer = Ok(Hex("84 01 00")); },
         PP_ERR_CARD_CODING, 1},
        {"FCI without 84", [](CardData& c) { c.selectAnswer = Ok(Tlv(0x6F, Tlv(0xA5, kLabel))); },
         PP_ERR_CARD_DATA, 1},
        {"FCI without A5", [](CardData& c) { c.selectAnswer = Ok(Tlv(0x6F, Tlv(0x84, kAid))); },
         PP_ERR_CARD_DATA, 1},
        {"FCI with broken coding before 84",
         [](CardData& c) { c.selectAnswer = Ok(Tlv(0x6F, Hex("50 09 41 42"))); }, PP_ERR_CARD_CODING,
         1},
        {"A5 with broken coding", a5(Hex("50 09 41 42")), PP_ERR_CARD_CODING, 1},
        {"9F11 with 11", a5(Tlv(0x9F11, Hex("11"))), PP_ERR_CARD_DATA, 1},
        {"9F11 with 00", a5(Tlv(0x9F11, Hex("00"))), PP_ERR_CARD_DATA, 1},
        {"9F11 of two bytes", a5(Tlv(0x9F11, Hex("00 01"))), PP_ERR_CARD_DATA, 1},
        {"a PDOL of 33 bytes", a5(Tlv(0x9F38, Bytes(33, 0x01))), PP_ERR_INTERNAL, 1},
        {"a broken PDOL", a5(Tlv(0x9F38, Hex("9F 1A"))), PP_ERR_CARD_DATA, 1},
        {"PDOL data longer than the command allows", a5(Tlv(0x9F38, Hex("9F 7F 3D"))),
         PP_ERR_INTERNAL, 1},
        // Processing options.
        {"GET PROCESSING OPTIONS answered 69 85", gpo("69 85"), PP_ERR_NOT_ACCEPTED, 2},
        {"GET PROCESSING OPTIONS answered 6A 81", gpo("6A 81"), PP_ERR_NOT_ACCEPTED, 2},
        {"GET PROCESSING OPTIONS answered 63 C1", gpo("63 C1"), PP_ERR_NOT_ACCEPTED, 2},
        {"format 2 with 82 of three bytes",
         gpo("77 0A 82 03 5C 00 00 94 03 10 01 01 90 00"), PP_ERR_NOT_ACCEPTED, 2},
        {"a format 2 answer with broken coding", gpo("77 0A 82 02 5C 00 90 00"), PP_ERR_CARD_CODING,
         2},
        {"options of 5 bytes", gpo("80 05 5C 00 10 01 01 90 00"), PP_ERR_CARD_DATA, 2},
        {"options of 7 bytes", gpo("80 07 5C 00 10 01 01 00 00 90 00"), PP_ERR_CARD_DATA, 2},
        {"options of 46 bytes (11 AFL entries)",
         [](CardData& c) {
             Bytes v = Hex("5C 00");
             // 2 + 11 * 4 = 46 bytes. Every entry is valid by itself, so only the total length can
             // be the cause, and the step ends before any record is read.
             for (int i = 0; i < 11; ++i) v.insert(v.end(), {0x10, 0x01, 0x01, 0x00});
             c.gpoAnswer = Ok(Tlv(0x80, v));
         },
         PP_ERR_INTERNAL, 2},
        // AFL entries.
        {"first record 0", afl("10 00 01 00"), PP_ERR_CARD_DATA, 2},
        {"last record below the first", afl("10 02 01 00"), PP_ERR_CARD_DATA, 2},
        {"offline count above the records", afl("10 01 02 03"), PP_ERR_CARD_DATA, 2},
        {"SFI 0", afl("00 01 01 00"), PP_ERR_CARD_DATA, 2},
        {"SFI 31", afl("F8 01 01 00"), PP_ERR_CARD_DATA, 2},
        {"a bad second entry after the records of the first", afl("10 01 02 00 10 00 01 00"),
         PP_ERR_CARD_DATA, 4},
        // Records.
        {"record not found", record(0, Hex("6A 83")), PP_ERR_CARD_DATA, 3},
        {"record of SFI 3 not found",
         [=](CardData& c) {
             c.gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 18 01 01 00")));
             c.records = {{3, 1, Hex("6A 83")}};
         },
         PP_ERR_CARD_DATA, 3},
        {"record answered 69 85", record(0, Hex("69 85")), PP_ERR_CARD_CODING, 3},
        {"record answered 6A 82", record(1, Hex("6A 82")), PP_ERR_CARD_CODING, 4},
        {"record of SFI 2 without template 70", record(0, Ok(kRecord1Value)), PP_ERR_CARD_CODING,
         3},
        {"record with broken coding", record(0, Ok(Hex("70 05 5A 08 54 13 33"))),
         PP_ERR_CARD_CODING, 3},
        {"record of SFI 11 with broken coding", record(2, Ok(Hex("01 09 03"))), PP_ERR_CARD_CODING,
         5},
        {"broken coding inside template 70", record(0, Ok(Tlv(0x70, Hex("5A 08 54 13")))),
         PP_ERR_CARD_CODING, 3},
        {"an object in two records", record(1, Ok(Tlv(0x70, Cat({kRecord2Value, Tlv(0x5A, Hex("11"))})))),
         PP_ERR_CARD_DATA, 4},
        {"static data above 500 bytes",
         [=](CardData& c) {
             // All four records are for offline data. Each value is 2 + 2 + 150 = 154 bytes: three
             // make 462, the fourth would make 616, so the step ends after the sixth command.
             c.gpoAnswer = Ok(Tlv(0x80, Hex("5C 00 18 01 04 04")));
             c.records.clear();
             // Four different tags, because a repeated one would end the step earlier with
             // PP_ERR_CARD_DATA.
             const uint16_t tags[] = {0x9F05, 0x9F14, 0x9F23, 0x9F0B};
             for (uint8_t n = 1; n <= 4; ++n) {
                 c.records.push_back({3, n, Ok(Tlv(0x70, Tlv(tags[n - 1], Bytes(150, n))))});
             }
         },
         PP_ERR_INTERNAL, 6},
        {"without 5F24",
         record(0, Ok(Tlv(0x70, Cat({Tlv(0x5A, Hex("54 13 33 00 89 60 10 11"))})))), PP_ERR_CARD_DATA,
         5},
        {"without 5A", record(0, Ok(Tlv(0x70, Tlv(0x5F24, Hex("29 12 31"))))), PP_ERR_CARD_DATA, 5},
        {"without 8C", record(1, Ok(Tlv(0x70, Tlv(0x8E, Hex("00 00 00 00 00 00 00 00 1F 00"))))),
         PP_ERR_CARD_DATA, 5},
    };
    for (const Failure& row : rows) {
        SCOPED_TRACE(row.name);
        CardData data;
        row.change(data);
        const Outcome out = RunStep(data);
        EXPECT_EQ(out.code, row.code);
        // Two causes can share a code; the number of commands tells at which point the step gave
        // up.
        EXPECT_EQ(out.sent.size(), row.commands);
    }
}

TEST_F(AppData, a_slot_failure_is_returned_as_it_comes) {
    // The slot fails at SELECT, at GET PROCESSING OPTIONS and at the first READ RECORD in turn,
    // with the commands before it answered normally.
    for (size_t at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        // The store is filled anew for each pass, since objects left from the pass before would
        // count as duplicates.
        emv_test::PrepareStore(emv_test::TerminalObjects());
        CardData data;
        ScriptedCard card;
        const Bytes commands[] = {kSelect, kGpo, ReadCommand(2, 1)};
        const Bytes answers[] = {data.selectAnswer, data.gpoAnswer, data.records[0].answer};
        for (size_t i = 0; i < at; ++i) card.Expect(commands[i], answers[i]);
        card.ExpectFailure(commands[at], PP_ERR_COMM);
        EXPECT_EQ(EmvReadAppData(kAid.data(), static_cast<int16_t>(kAid.size())), PP_ERR_COMM);
        EXPECT_TRUE(card.Finished());
    }
}

TEST_F(AppData, a_card_without_get_processing_options_is_read_through_record_1_of_sfi_1) {
    const Bytes fallbackRecord =
        Tlv(0x70, Cat({Tlv(0x57, Hex("54 13 33 00 89 60 10 11 D2 91 22 01")),
                       Tlv(0x5A, Hex("54 13 33 00 89 60 10 11")),  // not taken here
                       Tlv(0x5F20, Hex("41 2F 42")), Tlv(0x9F1F, Hex("31 32"))}));
    CardData data;
    // 6D 00 says that the instruction is not supported, and that leads to the fallback. The
    // failure table has 69 85, 6A 81 and 63 C1 at the same point ending the step with
    // PP_ERR_NOT_ACCEPTED.
    data.gpoAnswer = Hex("6D 00");
    data.records = {{1, 1, Ok(fallbackRecord)}};
    const Outcome out = RunStep(data);
    // The fallback succeeds with a code of its own, not PP_OK, so a caller can tell that no
    // options were obtained. The next check pins its number as well.
    EXPECT_EQ(out.code, CHIP_FIXED_RECORD);
    EXPECT_EQ(out.code, -9999);
    EXPECT_EQ(out.sent, (std::vector<Bytes>{kSelect, kGpo, ReadCommand(1, 1)}));
    // The terminal objects are the unchanged ones, as no AIP arrived. Of the record only 57, 5F20
    // and 9F1F are stored, after the FCI objects.
    EXPECT_EQ(emv_test::StoreBytes(),
              Cat({emv_test::TerminalObjects(), Tlv(0x84, kAid), kLabel, kPriority, kCodeTable,
                   Tlv(0x57, Hex("54 13 33 00 89 60 10 11 D2 91 22 01")),
                   Tlv(0x5F20, Hex("41 2F 42")), Tlv(0x9F1F, Hex("31 32"))}));
    EXPECT_TRUE(out.staticData.empty());
    EXPECT_EQ(out.trace, "\n\n-- EMV: Get Processing Options\n\n-- EMV: Read Application Data");
}

TEST_F(AppData, the_fallback_needs_track_2_data_name_and_track_1_data) {
    const uint16_t required[] = {0x57, 0x5F20, 0x9F1F};
    for (uint16_t missing : required) {
        SCOPED_TRACE(missing);
        Bytes value;
        for (uint16_t tag : required) {
            // Gives the two other objects one byte each, so that the absence of the third is the
            // only difference from a usable record.
            if (tag != missing) value = Cat({value, Tlv(tag, Hex("31"))});
        }
        CardData data;
        // 6E 00 (class not supported) leads to the fallback just as 6D 00 does.
        data.gpoAnswer = Hex("6E 00");
        data.records = {{1, 1, Ok(Tlv(0x70, value))}};
        EXPECT_EQ(RunStep(data).code, PP_ERR_CARD_DATA);
    }
    CardData notFound;
    notFound.gpoAnswer = Hex("6D 00");
    // The fallback has nothing else to try: when its one record is not found, the step ends with
    // the same code as for a missing object.
    notFound.records = {{1, 1, Hex("6A 83")}};
    EXPECT_EQ(RunStep(notFound).code, PP_ERR_CARD_DATA);
}

TEST_F(AppData, a_store_too_full_for_the_records_ends_the_step) {
    // A card whose records fill the store past its 1000 bytes: -7, nothing written beyond.
    CardData data;
    // AIP byte 1C has no SDA bit and the offline counts are 0, so the static data stays empty.
    // That matters because going above its 500 bytes gives PP_ERR_INTERNAL too and would hide
    // which limit was met.
    data.gpoAnswer = Ok(Tlv(0x80, Hex("1C 00 10 01 01 00 18 01 05 00")));
    // One record brings the objects of both default records, so a missing mandatory object cannot
    // be what ends the step.
    data.records = {{2, 1, Ok(Tlv(0x70, Cat({kRecord1Value, kRecord2Value})))}};
    const uint16_t tags[] = {0x90, 0x92, 0x93, 0x9F05, 0x9F14};
    for (uint8_t n = 1; n <= 5; ++n) {
        // Five values of 240 bytes are 1200 bytes even before tags and lengths, more than the
        // store can hold. The tags differ, so none is refused as a duplicate.
        data.records.push_back({3, n, Ok(Tlv(0x70, Tlv(tags[n - 1], Bytes(240, n))))});
    }
    const Outcome out = RunStep(data);
    EXPECT_EQ(out.code, PP_ERR_INTERNAL);
    EXPECT_LE(StoreLength(), STORE_CAPACITY);
}

}  // namespace
