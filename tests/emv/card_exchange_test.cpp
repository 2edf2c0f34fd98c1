// The exchange with the customer card: procedure answers 6C/61 and the status table.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "emv/card_exchange.h"
#include "link/device.h"
#include "link/smart_card.h"
#include "support/scripted_card.h"
#include "support/scripted_serial.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;
using support::ScriptedCard;

// Result of one CardExchange call, copied out of the local answer buffer so that it outlives the
// helper.
struct Exchanged {
    int16_t code;
    Bytes data;  // the answer data without the status word
    Bytes raw;   // data and status word as left in the buffer
};

// Runs a command through CardExchange with a full-size answer buffer. The tests script the card
// first, then call this and compare the code, the data and, where it matters, the raw bytes.
Exchanged Exchange(const Bytes& command) {
    uint8_t answer[PP_SC_ANSWER_SIZE];
    // Starts at -1 so that a length which was never written can be told from an empty answer,
    // whose length is 0.
    int16_t length = -1;
    Exchanged e;
    e.code = CardExchange(static_cast<int16_t>(command.size()), command.data(), sizeof answer,
                          &length, answer);
    if (length >= 0) e.data.assign(answer, answer + length);
    // The reported length leaves out the status word, which stays in the buffer right behind the
    // data, hence the two extra bytes. With any other code raw stays empty, as no status word is
    // promised then.
    if (e.code == 0 || e.code <= PP_ERR_CARD_STATUS) e.raw.assign(answer, answer + length + 2);
    return e;
}

struct StatusCase {
    const char* name;
    uint8_t sw1;
    uint8_t sw2;
    int16_t code;
};

class StatusTable : public testing::TestWithParam<StatusCase> {};

// Each status is checked twice, first through CardStatusCode alone and then through a whole
// exchange, so the table and its use in CardExchange cannot drift apart.
TEST_P(StatusTable, maps_the_status_word) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(CardStatusCode(c.sw1, c.sw2), c.code);

    ScriptedCard card;
    // Two data bytes stand before the status word, so the exchange also has to split the answer
    // correctly.
    card.Expect(Hex("00 B2 01 0C 00"), {0x70, 0x00, c.sw1, c.sw2});
    Exchanged e = Exchange(Hex("00 B2 01 0C 00"));
    EXPECT_EQ(e.code, c.code);
    // The data must arrive for refused statuses as well as for accepted ones.
    EXPECT_EQ(e.data, (Bytes{0x70, 0x00}));
}

// With SW1 90 or 63 the second byte does not change the result in these rows. With 62, 69 and 6A
// it selects the code: 6283 has its own, while 6281 falls back to PP_ERR_CARD_STATUS.
INSTANTIATE_TEST_SUITE_P(
    Card, StatusTable,
    testing::Values(StatusCase{"sw_9000", 0x90, 0x00, 0}, StatusCase{"sw_9001", 0x90, 0x01, 0},
                    StatusCase{"sw_90FF", 0x90, 0xFF, 0},
                    StatusCase{"sw_6283", 0x62, 0x83, PP_ERR_FILE_INVALIDATED},
                    StatusCase{"sw_6281", 0x62, 0x81, PP_ERR_CARD_STATUS},
                    StatusCase{"sw_63C2", 0x63, 0xC2, PP_ERR_VERIFY_FAILED},
                    StatusCase{"sw_6300", 0x63, 0x00, PP_ERR_VERIFY_FAILED},
                    StatusCase{"sw_6983", 0x69, 0x83, PP_ERR_AUTH_BLOCKED},
                    StatusCase{"sw_6984", 0x69, 0x84, PP_ERR_DATA_INVALIDATED},
                    StatusCase{"sw_6985", 0x69, 0x85, PP_ERR_CONDITIONS_NOT_SATISFIED},
                    StatusCase{"sw_6986", 0x69, 0x86, PP_ERR_CARD_STATUS},
                    StatusCase{"sw_6A81", 0x6A, 0x81, PP_ERR_FUNC_NOT_SUPPORTED},
                    StatusCase{"sw_6A83", 0x6A, 0x83, PP_ERR_RECORD_NOT_FOUND},
                    StatusCase{"sw_6A82", 0x6A, 0x82, PP_ERR_WRONG_PARAMS},
                    StatusCase{"sw_6A88", 0x6A, 0x88, PP_ERR_WRONG_PARAMS},
                    StatusCase{"sw_6D00", 0x6D, 0x00, PP_ERR_CARD_STATUS},
                    StatusCase{"sw_9100", 0x91, 0x00, PP_ERR_CARD_STATUS},
                    StatusCase{"sw_6400", 0x64, 0x00, PP_ERR_CARD_STATUS}),
    [](const auto& info) { return std::string(info.param.name); });

// A procedure answer and what the layer sends next: each step is a command and its answer.
struct ProcedureCase {
    const char* name;
    // Only the first command is sent by the test; the later ones are what CardExchange must build
    // itself from the previous answer.
    std::vector<std::pair<const char*, const char*>> steps;
    const char* data;  // the answer data delivered in the end
};

class ProcedureAnswers : public testing::TestWithParam<ProcedureCase> {};

// Scripts all steps, sends the first command and expects only the last answer to come back, with
// the intermediate 61 or 6C answers hidden from the caller.
TEST_P(ProcedureAnswers, are_followed_once) {
    const ProcedureCase& c = GetParam();
    ScriptedCard card;
    for (const auto& [command, answer] : c.steps) card.Expect(Hex(command), Hex(answer));
    Exchanged e = Exchange(Hex(c.steps.front().first));
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.data, Hex(c.data));
    // The buffer must end with the final 90 00, not with the status word of an earlier step.
    Bytes raw = Hex(c.data);
    raw.insert(raw.end(), {0x90, 0x00});
    EXPECT_EQ(e.raw, raw);
    // Fails if CardExchange stopped before it had used every scripted step.
    EXPECT_TRUE(card.Finished());
}

// 61 1C leads to GET RESPONSE with 1C as its last byte. 6C 2A repeats the command with its last
// byte replaced, so 00 B2 01 0C 00 becomes 00 B2 01 0C 2A. The third row chains both, and its GET
// RESPONSE has class 00 although the command had class 80.
INSTANTIATE_TEST_SUITE_P(
    CardExchange, ProcedureAnswers,
    testing::Values(ProcedureCase{"61_1C_is_fetched_with_get_response_le_1C",
                                  {{"00 A4 04 00 07 A0 00 00 00 04 10 10", "61 1C"},
                                   {"00 C0 00 00 1C", "6F 04 84 02 A0 00 90 00"}},
                                  "6F 04 84 02 A0 00"},
                    ProcedureCase{"6C_2A_sends_the_command_again_with_le_2A",
                                  {{"00 B2 01 0C 00", "6C 2A"}, {"00 B2 01 0C 2A", "70 00 90 00"}},
                                  "70 00"},
                    ProcedureCase{"6C_then_61_fetches_the_rest",
                                  {{"80 CA 9F 36 00", "6C 05"},
                                   {"80 CA 9F 36 05", "61 05"},
                                   {"00 C0 00 00 05", "9F 36 02 00 21 90 00"}},
                                  "9F 36 02 00 21"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotFollowed {
    const char* name;
    Bytes lastAnswer;  // answer to the GET RESPONSE or to the repeated command
    // True scripts 61 10 as the first answer, so lastAnswer replies to GET RESPONSE; false scripts
    // 6C 10, so it replies to the repeated command.
    bool afterGetResponse;
};

class NoFurtherProcedure : public testing::TestWithParam<NotFollowed> {};

// A second procedure answer of these kinds ends the exchange as an ordinary refused status. This
// bounds the number of commands, so a card that keeps answering 61 or 6C cannot hold the terminal
// in a loop.
TEST_P(NoFurtherProcedure, ends_with_the_status_code) {
    const NotFollowed& c = GetParam();
    ScriptedCard card;
    if (c.afterGetResponse) {
        card.Expect(Hex("00 B2 01 0C 00"), Hex("61 10"))
            .Expect(Hex("00 C0 00 00 10"), c.lastAnswer);
    } else {
        card.Expect(Hex("00 B2 01 0C 00"), Hex("6C 10"))
            .Expect(Hex("00 B2 01 0C 10"), c.lastAnswer);
    }
    Exchanged e = Exchange(Hex("00 B2 01 0C 00"));
    EXPECT_EQ(e.code, PP_ERR_CARD_STATUS);
    EXPECT_TRUE(e.data.empty());
    // The first command and one follow-up, with nothing sent after lastAnswer.
    EXPECT_EQ(card.Sent().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(CardExchange, NoFurtherProcedure,
                         testing::Values(NotFollowed{"61_after_get_response", Hex("61 08"), true},
                                         NotFollowed{"6C_after_get_response", Hex("6C 08"), true},
                                         NotFollowed{"6C_after_6C", Hex("6C 08"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardExchange, 6C_with_data_is_not_a_procedure_answer) {
    ScriptedCard card;
    // Three bytes: one data byte, 01, and the status 6C 2A. Only a bare status word counts as a
    // request to repeat.
    card.Expect(Hex("00 B2 01 0C 00"), Hex("01 6C 2A"));
    Exchanged e = Exchange(Hex("00 B2 01 0C 00"));
    EXPECT_EQ(e.code, PP_ERR_CARD_STATUS);
    EXPECT_EQ(e.data, Hex("01"));
    EXPECT_EQ(card.Sent().size(), 1u);
}

TEST(CardExchange, an_answer_shorter_than_the_status_word_gives_34) {
    // Both lengths below two bytes are covered: no answer at all, and a lone 90 that must not pass
    // for success.
    for (const Bytes& answer : {Bytes{}, Bytes{0x90}}) {
        ScriptedCard card;
        card.Expect(Hex("00 B2 01 0C 00"), answer);
        EXPECT_EQ(Exchange(Hex("00 B2 01 0C 00")).code, PP_ERR_READER_ANSWER);
    }
}

// A failure of the slot is returned unchanged, whether it happens on the first command, on the
// repeated one after 6C or on GET RESPONSE. Each block has its own card, so no scripted step is
// left over for the next.
TEST(CardExchange, slot_errors_pass_through_at_every_step) {
    {
        ScriptedCard card;
        card.ExpectFailure(Hex("00 B2 01 0C 00"), PP_ERR_COMM);
        EXPECT_EQ(Exchange(Hex("00 B2 01 0C 00")).code, PP_ERR_COMM);
    }
    {
        ScriptedCard card;
        card.Expect(Hex("00 B2 01 0C 00"), Hex("6C 2A")).ExpectFailure(Hex("00 B2 01 0C 2A"), -7);
        EXPECT_EQ(Exchange(Hex("00 B2 01 0C 00")).code, -7);
    }
    {
        ScriptedCard card;
        card.Expect(Hex("00 B2 01 0C 00"), Hex("61 2A"))
            .ExpectFailure(Hex("00 C0 00 00 2A"), PP_ERR_NOT_READY);
        EXPECT_EQ(Exchange(Hex("00 B2 01 0C 00")).code, PP_ERR_NOT_READY);
    }
}

TEST(CardExchange, the_answer_buffer_size_is_handed_to_the_slot) {
    ScriptedCard card;
    card.Expect(Hex("00 B2 01 0C 00"), Hex("70 00 90 00"));
    // Four bytes of answer fit in these six. The slot must be told 6, the full size, while the
    // caller gets length 2 because the status word is not counted.
    uint8_t answer[6];
    int16_t length = 0;
    EXPECT_EQ(CardExchange(5, Hex("00 B2 01 0C 00").data(), sizeof answer, &length, answer), 0);
    ASSERT_EQ(card.AnswerSizes().size(), 1u);
    EXPECT_EQ(card.AnswerSizes()[0], 6);
    EXPECT_EQ(length, 2);
}

TEST(CardExchange, a_command_that_cannot_be_held_gives_7) {
    ScriptedCard card;
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    // One byte more than CARD_COMMAND_SIZE, the smallest command that is too long.
    Bytes big(CARD_COMMAND_SIZE + 1, 0x00);
    EXPECT_EQ(
        CardExchange(static_cast<int16_t>(big.size()), big.data(), sizeof answer, &length, answer),
        -7);
    // An empty command is refused with the same code, and neither of the two reaches the card.
    EXPECT_EQ(CardExchange(0, big.data(), sizeof answer, &length, answer), -7);
    EXPECT_TRUE(card.Sent().empty());
}

TEST(CardExchange, without_an_installed_card_the_card_slot_service_is_used) {
    // The service attaches the customer card slot, which opens the line: here a port that
    // cannot be opened, whose code reaches the card step translated.
    tk_test::ScriptedSerial serial;
    serial.openResult = PLAT_PORT;
    // Both resets drop device and card slot state left by earlier tests, so the exchange has to
    // open the line again through the scripted port.
    DeviceResetForTests();
    ScResetForTests();
    uint8_t answer[PP_SC_ANSWER_SIZE];
    // A non-zero start value shows that the failing call itself sets the length to 0.
    int16_t length = 7;
    const Bytes command = Hex("00 B2 01 0C 00");
    EXPECT_EQ(CardExchange(5, command.data(), sizeof answer, &length, answer), PP_ERR_PORT);
    EXPECT_EQ(length, 0);
    // The second call must try to open the port again instead of reusing the first failure.
    EXPECT_EQ(CardExchange(5, command.data(), 10, &length, answer), PP_ERR_PORT);
    EXPECT_EQ(serial.Opens().size(), 2u) << "one attempt per exchange";
}

}  // namespace
