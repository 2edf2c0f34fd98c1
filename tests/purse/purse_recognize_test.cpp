// The purse card recognition's test of the card's answer bytes: which cards go on to EMV
// selection (-45), which end the chip branch with their status, and the status word kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/acquisition_fake_pad.h"
#include "purse/purse_recognize.h"
#include "purse/purse_session.h"
#include "slot/internal_codes.h"
#include "support/hex.h"

namespace tk_test {
namespace {

// One row of the table: the answer bytes in hexadecimal, the result expected from the recognition,
// and the status word it must leave in the session, where 0 means that it stored none.
struct AnswerCase {
    const char* name;
    const char* answer;
    int16_t result;
    uint16_t atrStatus;  // kept when the first tests pass
};

// To pass the first tests an answer needs at least six bytes, low nibble 1 in byte 1, 03 in byte 4
// and bit 01 clear in byte 5. Bytes 5 and 6 are then the status word: F1 AA BB 03 66 00 FF passes
// despite its high bits and extra byte, and keeps 0x6600.
const AnswerCase kCases[] = {
    {"an EMV card's answer to reset", "3B 65 00 00 9C 11 01 01 03", CHIP_NOT_PURSE_CARD, 0},
    {"five bytes", "01 00 00 03 90", CHIP_NOT_PURSE_CARD, 0},
    {"no answer bytes", "", CHIP_NOT_PURSE_CARD, 0},
    {"byte 1 with low nibble 2", "02 00 00 03 90 00", CHIP_NOT_PURSE_CARD, 0},
    {"byte 4 not 03", "01 00 00 04 90 00", CHIP_NOT_PURSE_CARD, 0},
    {"byte 5 with bit 01", "01 00 00 03 91 00", CHIP_NOT_PURSE_CARD, 0},
    {"PIN blocked", "01 00 00 03 92 00", PP_ERR_PIN_BLOCKED, 0x9200},
    {"PIN blocked, other high bits", "F1 AA BB 03 66 00 FF", PP_ERR_PIN_BLOCKED, 0x6600},
    {"status 62 84", "01 00 00 03 62 84", PP_ERR_CARD_BLOCKED, 0x6284},
    {"status 6A 82", "01 00 00 03 6A 82", PP_ERR_CARD_CODING, 0x6A82},
};

class PurseRecognizeAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PurseRecognizeAnswerTest, TheAnswerBytesDecideWithoutACommandToTheCard) {
    const AnswerCase& c = GetParam();
    FakeCardPad pad;
    pad.answerBytes = support::Hex(c.answer);
    // The status outlives a single case, so it is reset first; otherwise a value kept by an
    // earlier row could hide a missing or unwanted store.
    PurseSessionSetAtrStatus(0);
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    EXPECT_EQ(PurseRecognize(&r), c.result);
    EXPECT_EQ(PurseSessionAtrStatus(), c.atrStatus);
    // One capability request is the whole traffic with the pad.
    EXPECT_EQ(pad.calls, std::vector<std::string>{"cap0/770"});
}

INSTANTIATE_TEST_SUITE_P(Answers, PurseRecognizeAnswerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) {
                             // The rows' names contain spaces and commas, which test names may not
                             // have, so the cases are numbered from 0 to 9.
                             return std::to_string(i.index);
                         });

TEST(PurseRecognizeTest, AFailingAnswerBytesRequestIsReturned) {
    FakeCardPad pad;
    pad.capabilityResult = PP_ERR_COMM;
    CardRequest r{};
    EXPECT_EQ(PurseRecognize(&r), PP_ERR_COMM);
}

}  // namespace
}  // namespace tk_test
