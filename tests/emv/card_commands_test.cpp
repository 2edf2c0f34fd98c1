// The EMV commands against a scripted card: command bytes, Le on T=1, template extraction.
#include <gtest/gtest.h>

#include <functional>

#include "emv/card_commands.h"
#include "support/scripted_card.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;
using support::ScriptedCard;

// Seven bytes, the 07 in front of the name in the SELECT commands below.
const Bytes kAid = Hex("A0 00 00 00 04 10 10");
// The content is 9 bytes of tag 84 and 4 of tag A5, together 0D. With the 6F header the whole FCI
// has 15 bytes, the 0F that the card announces in the 61 and 6C answers.
const Bytes kFci = Hex("6F 0D 84 07 A0 00 00 00 04 10 10 A5 02 50 00");

// A format 2 answer: template 77 around `inner`, then 90 00.
Bytes Answer77(const char* inner) {
    // The outer length is counted from the bytes given, so `inner` may hold a broken object while
    // template 77 around it stays well formed. The refusal tables depend on this to reach the
    // checks of the single objects.
    Bytes value = Hex(inner);
    Bytes answer = {0x77, static_cast<uint8_t>(value.size())};
    answer.insert(answer.end(), value.begin(), value.end());
    answer.insert(answer.end(), {0x90, 0x00});
    return answer;
}

// Output of a command, with guard bytes after `maximum` to catch writes beyond it.
struct Result {
    int16_t code;
    // Holds as many bytes as the command reported, and is empty when the reported length is zero
    // or negative.
    Bytes output;
    bool guardIntact;
};

using Command = std::function<int16_t(int16_t maximum, int16_t* length, uint8_t* output)>;

// Runs a command on a guarded buffer and also checks the rule on the length of failed commands, so
// each test that uses it gets both. `maximum` must stay below 300, the buffer size, or no guard
// bytes are left to look at.
Result RunCommand(const Command& command, int16_t maximum = 200) {
    uint8_t buffer[300];
    std::fill(std::begin(buffer), std::end(buffer), 0xA5);
    // Starts at a value no command should leave behind: one that fails without setting the length
    // is caught by the check for 0 below.
    int16_t length = -1;
    Result r;
    r.code = command(maximum, &length, buffer);
    r.output.assign(buffer, buffer + (length > 0 ? length : 0));
    r.guardIntact = true;
    // The guard starts right at `maximum`, so a single byte too many is noticed, even when the
    // command returns an error.
    for (size_t i = static_cast<size_t>(maximum); i < sizeof buffer; ++i) {
        if (buffer[i] != 0xA5) r.guardIntact = false;
    }
    // A failed command must report length 0. PP_ERR_FILE_INVALIDATED is the exception, because
    // SELECT delivers the FCI together with that code.
    if (r.code != 0 && r.code != PP_ERR_FILE_INVALIDATED) {
        EXPECT_EQ(length, 0);
    }
    return r;
}

// The helpers from here to GetData bind the arguments of one command and leave the output side to
// RunCommand. They capture by copy, so the name or data may be a temporary that is gone by the
// time the command runs from a table.
Command Select(uint8_t p2, bool fci, const Bytes& name = kAid) {
    return [=](int16_t maximum, int16_t* length, uint8_t* output) {
        return CardSelect(p2, name.data(), static_cast<int16_t>(name.size()), maximum, fci, length,
                          output);
    };
}

// With `tmpl` true the content of template 70 is delivered, with false the answer data as the card
// sent it.
Command ReadRecord(uint8_t sfi, uint8_t record, bool tmpl) {
    return [=](int16_t maximum, int16_t* length, uint8_t* output) {
        return CardReadRecord(sfi, record, maximum, tmpl, length, output);
    };
}

// Takes the bare PDOL data. The command itself puts template 83 around it, so even empty data
// leads to a command with two data bytes, 83 00.
Command Gpo(const Bytes& pdol) {
    return [=](int16_t maximum, int16_t* length, uint8_t* output) {
        return CardGetProcessingOptions(static_cast<int16_t>(pdol.size()), pdol.data(), maximum,
                                        length, output);
    };
}

// `p1` is the type of cryptogram asked for, 80 or 00 in these tests. The data goes out without a
// template around it.
Command GenerateAc(uint8_t p1, const Bytes& data) {
    return [=](int16_t maximum, int16_t* length, uint8_t* output) {
        return CardGenerateAc(p1, static_cast<int16_t>(data.size()), data.data(), maximum, length,
                              output);
    };
}

Command GetData(uint16_t tag) {
    return [=](int16_t maximum, int16_t* length, uint8_t* output) {
        return CardGetData(tag, maximum, length, output);
    };
}

// Le 00 ----------------------------------------------------------------------------------------

struct LeCase {
    const char* name;
    // The bytes the scripted slot gives when asked for the card's protocol.
    Bytes protocolAnswer;
    // True only for an answer of exactly one byte 01. An empty answer, a longer one or another
    // value is handled like T=0.
    bool commandsWithDataEndWithLe;
};

class TrailingLe : public testing::TestWithParam<LeCase> {};

// All five commands run on one card, in the order of the script, so one case shows both groups
// side by side.
TEST_P(TrailingLe, only_on_T1_for_commands_with_data_always_for_the_others) {
    const LeCase& c = GetParam();
    const Bytes le = c.commandsWithDataEndWithLe ? Hex("00") : Bytes{};
    // Adds the Le of this case to the commands with data. READ RECORD and GET DATA are written out
    // below with their 00, since they end with it under either protocol.
    auto with = [&](const char* hex) {
        Bytes b = Hex(hex);
        b.insert(b.end(), le.begin(), le.end());
        return b;
    };
    ScriptedCard card;
    card.SetProtocolAnswer(c.protocolAnswer);
    card.Expect(with("00 A4 04 00 07 A0 00 00 00 04 10 10"), Hex("6F 00 90 00"))
        .Expect(with("80 A8 00 00 04 83 02 09 86"), Hex("80 06 18 00 08 01 01 00 90 00"))
        .Expect(with("80 AE 80 00 02 11 22"), Hex("80 0B 80 00 01 01 02 03 04 05 06 07 08 90 00"))
        .Expect(Hex("00 B2 01 0C 00"), Hex("70 00 90 00"))
        .Expect(Hex("80 CA 9F 36 00"), Hex("9F 36 02 00 21 90 00"));
    // The FCI flag is off because only the command bytes matter here.
    EXPECT_EQ(RunCommand(Select(0x00, false)).code, 0);
    EXPECT_EQ(RunCommand(Gpo(Hex("09 86"))).code, 0);
    EXPECT_EQ(RunCommand(GenerateAc(0x80, Hex("11 22"))).code, 0);
    EXPECT_EQ(RunCommand(ReadRecord(1, 1, false)).code, 0);
    EXPECT_EQ(RunCommand(GetData(0x9F36)).code, 0);
    EXPECT_TRUE(card.Finished());
    // The protocol is asked before each command with data, never for the others.
    EXPECT_EQ(card.ProtocolRequests(), 3);
}

// The last function turns the name of a case into a part of the test name, where GoogleTest takes
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Card, TrailingLe,
                         testing::Values(LeCase{"T0", {0x00}, false}, LeCase{"T1", {0x01}, true},
                                         LeCase{"no_answer_byte", {}, false},
                                         LeCase{"two_answer_bytes", {0x01, 0x00}, false},
                                         LeCase{"other_protocol_value", {0x02}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// READ RECORD and GET DATA are left out because they do not ask for the protocol.
TEST(CardCommands, a_failing_protocol_request_is_returned_before_anything_is_sent) {
    ScriptedCard card;
    card.FailProtocol(PP_ERR_NOT_READY);
    EXPECT_EQ(RunCommand(Select(0x00, true)).code, PP_ERR_NOT_READY);
    // Empty PDOL data still counts as a command with data, because template 83 is sent, so the
    // protocol is asked here too.
    EXPECT_EQ(RunCommand(Gpo({})).code, PP_ERR_NOT_READY);
    EXPECT_EQ(RunCommand(GenerateAc(0x00, Hex("01"))).code, PP_ERR_NOT_READY);
    EXPECT_TRUE(card.Sent().empty());
}

// Refusals: a command, the bytes it must send, the card's answer and the expected code; no data
// is delivered and nothing is written beyond the maximum.
struct Refusal {
    const char* name;
    Command command;
    Bytes sent;
    Bytes answer;
    // The room for delivered data. A case that ends with -7 sets it just below what the card's
    // answer needs.
    int16_t maximum;
    int16_t code;
};

// One test body serves the tables of SELECT, READ RECORD, GET PROCESSING OPTIONS and GENERATE AC.
// Each table is instantiated under the name of its command.
class CommandRefusals : public testing::TestWithParam<Refusal> {};

// The card must have received the command and answered it. A refusal that comes before anything is
// sent therefore cannot be a row of these tables and has a test of its own.
TEST_P(CommandRefusals, give_the_code_and_no_data) {
    const Refusal& c = GetParam();
    ScriptedCard card;
    card.Expect(c.sent, c.answer);
    Result r = RunCommand(c.command, c.maximum);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.output.empty());
    EXPECT_TRUE(r.guardIntact);
    EXPECT_TRUE(card.Finished());
}

Refusal SelectCase(const char* name, uint8_t p2, const Bytes& answer, bool fci, int16_t maximum,
                   int16_t code) {
    Bytes sent = Hex("00 A4 04 00 07 A0 00 00 00 04 10 10");
    // Byte 3 of the header is P2, the only byte that differs between a first (00) and a next (02)
    // selection.
    sent[3] = p2;
    return {name, Select(p2, fci), sent, answer, maximum, code};
}

// Record 1 of SFI 1: P1 is the record number, and P2 is 1 * 8 + 4 = 0C.
Refusal RecordCase(const char* name, const Bytes& answer, int16_t maximum, int16_t code) {
    return {name, ReadRecord(1, 1, true), Hex("00 B2 01 0C 00"), answer, maximum, code};
}

// Without PDOL data the command carries an empty template 83, hence Lc 02.
Refusal GpoCase(const char* name, const Bytes& answer, int16_t maximum, int16_t code) {
    return {name, Gpo({}), Hex("80 A8 00 00 02 83 00"), answer, maximum, code};
}

// No CDOL data is given, so the fifth byte, the data length, is 00.
Refusal GenAcCase(const char* name, const Bytes& answer, int16_t maximum, int16_t code) {
    return {name, GenerateAc(0x80, {}), Hex("80 AE 80 00 00"), answer, maximum, code};
}

// SELECT ---------------------------------------------------------------------------------------

TEST(CardSelect, on_T0_an_answer_61_1C_is_fetched_and_the_FCI_taken_from_it) {
    ScriptedCard card;
    Bytes fciAnswer = kFci;
    fciAnswer.insert(fciAnswer.end(), {0x90, 0x00});
    // The 0F in 61 0F becomes the Le of GET RESPONSE. The 15 bytes fetched are 6F 0D and its 13
    // bytes of content, and only the content is delivered.
    card.Expect(Hex("00 A4 04 00 07 A0 00 00 00 04 10 10"), Hex("61 0F"))
        .Expect(Hex("00 C0 00 00 0F"), fciAnswer);
    Result r = RunCommand(Select(0x00, true));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("84 07 A0 00 00 00 04 10 10 A5 02 50 00"));
    EXPECT_TRUE(card.Finished());
}

TEST(CardSelect, without_the_FCI_flag_the_whole_answer_data_is_delivered) {
    ScriptedCard card;
    // DF 01 00 stands after the end of template 6F. It must come through as well, which shows that
    // the answer is not parsed when the flag is off.
    card.Expect(Hex("00 A4 04 02 07 A0 00 00 00 04 10 10"), Hex("6F 02 84 00 DF 01 00 90 00"));
    Result r = RunCommand(Select(0x02, false));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("6F 02 84 00 DF 01 00"));
}

TEST(CardSelect, 6283_is_followed_by_get_response_and_delivers_the_FCI_with_189) {
    ScriptedCard card;
    Bytes fciAnswer = kFci;
    fciAnswer.insert(fciAnswer.end(), {0x90, 0x00});
    // The warning 62 83 comes without data. GET RESPONSE first asks with Le 00, is told the right
    // length by 6C 0F and is sent again with 0F. The warning is kept through both exchanges and
    // returned at the end.
    card.Expect(Hex("00 A4 04 00 07 A0 00 00 00 04 10 10"), Hex("62 83"))
        .Expect(Hex("00 C0 00 00 00"), Hex("6C 0F"))
        .Expect(Hex("00 C0 00 00 0F"), fciAnswer);
    Result r = RunCommand(Select(0x00, true));
    EXPECT_EQ(r.code, PP_ERR_FILE_INVALIDATED);
    EXPECT_EQ(r.output, Hex("84 07 A0 00 00 00 04 10 10 A5 02 50 00"));
    EXPECT_TRUE(card.Finished());
}

// The error of GET RESPONSE replaces the earlier warning, so the caller does not take the result
// for an invalidated file with an FCI.
TEST(CardSelect, 6283_with_a_refused_get_response_gives_the_refusal) {
    ScriptedCard card;
    card.Expect(Hex("00 A4 04 00 07 A0 00 00 00 04 10 10"), Hex("62 83"))
        .Expect(Hex("00 C0 00 00 00"), Hex("69 85"));
    EXPECT_EQ(RunCommand(Select(0x00, true)).code, PP_ERR_CONDITIONS_NOT_SATISFIED);
}

// The same 6A 81 means a blocked card on the first selection but an unsupported function on the
// next one, so P2 decides the code. An absent 6F is missing data, while a 6F whose length 09 runs
// past its two bytes is a coding error. The maximum counts what is delivered: 6F 03 84 01 AA is 3
// bytes with the FCI flag, too many for 2, and 5 bytes without it, too many for 4.
INSTANTIATE_TEST_SUITE_P(
    CardSelect, CommandRefusals,
    testing::Values(
        SelectCase("6A81_first_occurrence_blocked", 0x00, Hex("6A 81"), true, 200,
                   PP_ERR_CARD_BLOCKED),
        SelectCase("6A81_next_occurrence", 0x02, Hex("6A 81"), true, 200,
                   PP_ERR_FUNC_NOT_SUPPORTED),
        SelectCase("6A82_not_found", 0x00, Hex("6A 82"), true, 200, PP_ERR_WRONG_PARAMS),
        SelectCase("no_6F", 0x00, Hex("A5 00 90 00"), true, 200, PP_ERR_MISSING_DATA),
        SelectCase("broken_6F", 0x00, Hex("6F 09 84 00 90 00"), true, 200, PP_ERR_CARD_CODING),
        SelectCase("FCI_longer_than_the_maximum", 0x00, Hex("6F 03 84 01 AA 90 00"), true, 2, -7),
        SelectCase("data_longer_than_the_maximum", 0x00, Hex("6F 03 84 01 AA 90 00"), false, 4,
                   -7)),
    [](const auto& info) { return std::string(info.param.name); });

// READ RECORD ----------------------------------------------------------------------------------

TEST(CardReadRecord, asks_for_the_record_of_the_SFI_and_takes_template_70) {
    ScriptedCard card;
    // P2 is the SFI times 8 plus 4: SFI 2 gives 14 and SFI 30 gives F4. P1 is the record number.
    card.Expect(Hex("00 B2 03 14 00"), Hex("70 04 5A 02 12 34 90 00"))
        .Expect(Hex("00 B2 01 F4 00"), Hex("70 04 5A 02 12 34 90 00"));
    Result r = RunCommand(ReadRecord(2, 3, true));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("5A 02 12 34"));
    r = RunCommand(ReadRecord(30, 1, false));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("70 04 5A 02 12 34"));
}

TEST(CardReadRecord, answered_6C_2A_is_sent_again_with_le_2A) {
    ScriptedCard card(1);
    // The second command differs only in its last byte, the Le that the card asked for.
    card.Expect(Hex("00 B2 01 0C 00"), Hex("6C 06"))
        .Expect(Hex("00 B2 01 0C 06"), Hex("70 04 5A 02 12 34 90 00"));
    Result r = RunCommand(ReadRecord(1, 1, true));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("5A 02 12 34"));
    // Even on a T=1 card the protocol is not asked, because READ RECORD carries no data and its Le
    // does not depend on it.
    EXPECT_EQ(card.ProtocolRequests(), 0);
}

// A record without template 70 is missing data. One whose length 05 is followed by only four bytes
// is a coding error. The last row needs four bytes for the content of the template and has room
// for three.
INSTANTIATE_TEST_SUITE_P(
    CardReadRecord, CommandRefusals,
    testing::Values(
        RecordCase("record_not_found", Hex("6A 83"), 200, PP_ERR_RECORD_NOT_FOUND),
        RecordCase("no_template_70", Hex("5A 02 12 34 90 00"), 200, PP_ERR_MISSING_DATA),
        RecordCase("broken_template_70", Hex("70 05 5A 02 12 34 90 00"), 200, PP_ERR_CARD_CODING),
        RecordCase("longer_than_the_maximum", Hex("70 04 5A 02 12 34 90 00"), 3, -7)),
    [](const auto& info) { return std::string(info.param.name); });

// GET PROCESSING OPTIONS -----------------------------------------------------------------------

TEST(CardGetProcessingOptions, format_1_and_format_2_give_AIP_and_AFL) {
    ScriptedCard card;
    // Format 1 holds the AIP and AFL back to back, 2 + 8 bytes. Format 2 has them under tags 82
    // and 94, and their values are joined in the same order, so the caller need not know which
    // format the card used.
    card.Expect(Hex("80 A8 00 00 02 83 00"), Hex("80 0A 18 00 08 01 01 00 10 01 02 01 90 00"))
        .Expect(Hex("80 A8 00 00 02 83 00"), Answer77("82 02 18 00 94 08 08 01 01 00 10 01 02 01"));
    Result one = RunCommand(Gpo({}));
    Result two = RunCommand(Gpo({}));
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(two.code, 0);
    EXPECT_EQ(one.output, Hex("18 00 08 01 01 00 10 01 02 01"));
    EXPECT_EQ(two.output, one.output);
}

TEST(CardGetProcessingOptions, wraps_the_PDOL_data_in_template_83) {
    Bytes pdol(60, 0x11);
    // 60 bytes of PDOL data (3C) and the two bytes of the template header make 62, the Lc 3E. This
    // is the longest data accepted, as the next test refuses 61.
    Bytes command = Hex("80 A8 00 00 3E 83 3C");
    command.insert(command.end(), pdol.begin(), pdol.end());
    ScriptedCard card;
    card.Expect(command, Hex("80 06 18 00 08 01 01 00 90 00"));
    EXPECT_EQ(RunCommand(Gpo(pdol)).code, 0);
}

TEST(CardGetProcessingOptions, refuses_sizes_before_sending_anything) {
    ScriptedCard card;
    EXPECT_EQ(RunCommand(Gpo(Bytes(61, 0x00))).code, -7);
    // Five bytes cannot hold an AIP of two and even one AFL entry of four, so this maximum is
    // refused whatever the card would answer.
    EXPECT_EQ(RunCommand(Gpo({}), 5).code, -7);
    EXPECT_TRUE(card.Sent().empty());
    // The sizes are checked before the protocol is asked, so the slot is not used at all.
    EXPECT_EQ(card.ProtocolRequests(), 0);
}

// The AIP must have exactly 2 bytes and the AFL a multiple of 4 other than zero, so lengths 3, 6
// and 0 count as missing data. A cut-off AFL is a coding error, unlike a cut-off AIP. Broken
// coding met while looking for the template is a coding error too: 82 09 claims nine bytes where
// two follow. Both formats need 10 bytes in the rows with a maximum of 9.
INSTANTIATE_TEST_SUITE_P(
    CardGetProcessingOptions, CommandRefusals,
    testing::Values(
        GpoCase("aip_of_3_bytes", Answer77("82 03 18 00 00 94 04 08 01 01 00"), 200,
                PP_ERR_MISSING_DATA),
        GpoCase("afl_of_6_bytes", Answer77("82 02 18 00 94 06 08 01 01 00 10 01"), 200,
                PP_ERR_MISSING_DATA),
        GpoCase("afl_of_0_bytes", Answer77("82 02 18 00 94 00"), 200, PP_ERR_MISSING_DATA),
        GpoCase("no_aip", Answer77("94 04 08 01 01 00"), 200, PP_ERR_MISSING_DATA),
        // The AIP is judged only by its presence and length, broken coding included.
        GpoCase("aip_cut_off", Answer77("82 05 18 00"), 200, PP_ERR_MISSING_DATA),
        GpoCase("no_afl", Answer77("82 02 18 00"), 200, PP_ERR_MISSING_DATA),
        GpoCase("broken_afl", Answer77("82 02 18 00 94 08 08 01"), 200, PP_ERR_CARD_CODING),
        GpoCase("no_template", Hex("90 00"), 200, PP_ERR_MISSING_DATA),
        GpoCase("broken_coding_before_80", Hex("82 09 18 00 90 00"), 200, PP_ERR_CARD_CODING),
        GpoCase("format_1_longer_than_the_maximum",
                Hex("80 0A 18 00 08 01 01 00 10 01 02 01 90 00"), 9, -7),
        GpoCase("format_2_longer_than_the_maximum",
                Answer77("82 02 18 00 94 08 08 01 01 00 10 01 02 01"), 9, -7),
        GpoCase("conditions_not_satisfied", Hex("69 85"), 200, PP_ERR_CONDITIONS_NOT_SATISFIED)),
    [](const auto& info) { return std::string(info.param.name); });

// GENERATE AC ----------------------------------------------------------------------------------

TEST(CardGenerateAc, formats_1_and_2_give_identical_output_bytes) {
    const Bytes cdol = Hex("00 00 00 00 10 00 09 86");
    Bytes command = Hex("80 AE 80 00 08");
    command.insert(command.end(), cdol.begin(), cdol.end());
    ScriptedCard card;
    // The second answer has its objects in another order and an extra 5F20. The output must still
    // be CID, ATC, cryptogram and issuer application data, in this order and without tags, which
    // is the layout of format 1.
    card.Expect(command, Hex("80 12 80 00 21 01 02 03 04 05 06 07 08 06 01 0A 03 A0 00 00 90 00"))
        .Expect(command, Answer77("9F 26 08 01 02 03 04 05 06 07 08 9F 10 07 06 01 0A 03 A0 00 00 "
                                  "9F 36 02 00 21 9F 27 01 80 5F 20 01 41"));
    Result one = RunCommand(GenerateAc(0x80, cdol));
    Result two = RunCommand(GenerateAc(0x80, cdol));
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(two.code, 0);
    EXPECT_EQ(one.output, Hex("80 00 21 01 02 03 04 05 06 07 08 06 01 0A 03 A0 00 00"));
    EXPECT_EQ(two.output, one.output);
}

TEST(CardGenerateAc, format_2_accepts_an_empty_issuer_application_data) {
    ScriptedCard card(1);
    card.Expect(Hex("80 AE 00 00 01 5A 00"),
                Answer77("9F 27 01 00 9F 36 02 00 22 9F 26 08 11 12 13 14 15 16 17 18 9F 10 00"));
    // 1 + 2 + 8 bytes with no issuer application data make 11, so the output fills the maximum
    // exactly and must still be accepted.
    Result r = RunCommand(GenerateAc(0x00, Hex("5A")), 11);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("00 00 22 11 12 13 14 15 16 17 18"));
    EXPECT_TRUE(r.guardIntact);
}

// The limit is on the data to send: 124 bytes are refused and 123, Lc 7B, go out.
TEST(CardGenerateAc, data_above_123_bytes_gives_7_without_sending) {
    ScriptedCard card;
    EXPECT_EQ(RunCommand(GenerateAc(0x80, Bytes(124, 0x00))).code, -7);
    // Checked before the second command, because both use the same card and the list of sent
    // commands would no longer be empty afterwards.
    EXPECT_TRUE(card.Sent().empty());
    Bytes data(123, 0x00);
    Bytes command = Hex("80 AE 80 00 7B");
    command.insert(command.end(), data.begin(), data.end());
    card.Expect(command, Hex("80 0B 80 00 01 01 02 03 04 05 06 07 08 90 00"));
    EXPECT_EQ(RunCommand(GenerateAc(0x80, data)).code, 0);
}

// CID, ATC and cryptogram must have exactly 1, 2 and 8 bytes, and any other length counts as
// missing data. The issuer application data must be there but may have another length; cut off, it
// is a coding error. The length rows count only the values: 1 + 2 + 8 + 2 = 13 bytes against a
// maximum of 12 in format 2, and 11 against 10 in format 1.
INSTANTIATE_TEST_SUITE_P(
    CardGenerateAc, CommandRefusals,
    testing::Values(
        GenAcCase("no_cid", Answer77("9F 36 02 00 22 9F 26 08 11 12 13 14 15 16 17 18 9F 10 00"),
                  200, PP_ERR_MISSING_DATA),
        GenAcCase(
            "cid_of_2_bytes",
            Answer77("9F 27 02 00 00 9F 36 02 00 22 9F 26 08 11 12 13 14 15 16 17 18 9F 10 00"),
            200, PP_ERR_MISSING_DATA),
        GenAcCase("atc_of_1_byte",
                  Answer77("9F 27 01 00 9F 36 01 22 9F 26 08 11 12 13 14 15 16 17 18 9F 10 00"),
                  200, PP_ERR_MISSING_DATA),
        GenAcCase("cryptogram_of_7_bytes",
                  Answer77("9F 27 01 00 9F 36 02 00 22 9F 26 07 11 12 13 14 15 16 17 9F 10 00"),
                  200, PP_ERR_MISSING_DATA),
        GenAcCase("no_issuer_application_data",
                  Answer77("9F 27 01 00 9F 36 02 00 22 9F 26 08 11 12 13 14 15 16 17 18"), 200,
                  PP_ERR_MISSING_DATA),
        GenAcCase("issuer_application_data_cut_off",
                  Answer77("9F 27 01 00 9F 36 02 00 22 9F 26 08 11 12 13 14 15 16 17 18 9F 10 05"),
                  200, PP_ERR_CARD_CODING),
        GenAcCase("no_template", Hex("9F 27 01 00 90 00"), 200, PP_ERR_MISSING_DATA),
        GenAcCase("broken_template", Hex("77 30 9F 27 01 00 90 00"), 200, PP_ERR_CARD_CODING),
        GenAcCase(
            "format_2_longer_than_the_maximum",
            Answer77("9F 27 01 00 9F 36 02 00 22 9F 26 08 11 12 13 14 15 16 17 18 9F 10 02 AA BB"),
            12, -7),
        GenAcCase("format_1_longer_than_the_maximum",
                  Hex("80 0B 80 00 01 01 02 03 04 05 06 07 08 90 00"), 10, -7),
        GenAcCase("conditions_not_satisfied", Hex("69 85"), 200, PP_ERR_CONDITIONS_NOT_SATISFIED)),
    [](const auto& info) { return std::string(info.param.name); });

// GET DATA -------------------------------------------------------------------------------------

TEST(CardGetData, delivers_the_value_of_the_tag_asked_for) {
    ScriptedCard card;
    // P1 and P2 are the two bytes of the tag. The five answers are used up in order by the calls
    // below: a good value, another tag than the one asked for, a length 05 with one byte behind
    // it, a good value for too small a maximum, and a refusal by the card.
    card.Expect(Hex("80 CA 9F 17 00"), Hex("9F 17 01 03 90 00"))
        .Expect(Hex("80 CA 9F 36 00"), Hex("9F 13 02 00 01 90 00"))
        .Expect(Hex("80 CA 9F 36 00"), Hex("9F 36 05 00 90 00"))
        .Expect(Hex("80 CA 9F 36 00"), Hex("9F 36 02 00 21 90 00"))
        .Expect(Hex("80 CA 9F 36 00"), Hex("6A 88"));
    Result r = RunCommand(GetData(0x9F17));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Hex("03"));
    EXPECT_EQ(RunCommand(GetData(0x9F36)).code, PP_ERR_MISSING_DATA);
    EXPECT_EQ(RunCommand(GetData(0x9F36)).code, PP_ERR_CARD_CODING);
    // The value 00 21 has two bytes and there is room for one. Nothing of it may be written beyond
    // that room.
    r = RunCommand(GetData(0x9F36), 1);
    EXPECT_EQ(r.code, -7);
    EXPECT_TRUE(r.guardIntact);
    EXPECT_EQ(RunCommand(GetData(0x9F36)).code, PP_ERR_WRONG_PARAMS);
    EXPECT_TRUE(card.Finished());
}

TEST(CardCommands, every_answer_buffer_holds_the_longest_slot_answer) {
    ScriptedCard card;
    // The 6C answer makes the command go out twice, so the buffer of the repeated exchange is
    // checked along with the first.
    card.Expect(Hex("00 B2 01 0C 00"), Hex("6C 04"))
        .Expect(Hex("00 B2 01 0C 04"), Hex("70 02 5A 00 90 00"));
    EXPECT_EQ(RunCommand(ReadRecord(1, 1, true)).code, 0);
    // The room offered to the slot must not shrink with the caller's maximum, which is 200 here:
    // the answer also holds the template header and the status bytes, which are not delivered.
    for (int16_t size : card.AnswerSizes()) EXPECT_GE(size, PP_SC_ANSWER_SIZE);
}

}  // namespace
