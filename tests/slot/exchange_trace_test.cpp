// The trace of card exchanges: the three lines, the masked cardholder data of the customer
// card, and the module slot's answers dumped as they are.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "slot/exchange_trace.h"
#include "config/trace.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "support/temp_config.h"
#include "support/read_file.h"

namespace tk_test {
namespace {

using support::Hex;
using support::SpacedHex;
using support::ToHex;

// Takes hex text, masks the decoded bytes in place and returns them as hex again. The masked
// answer keeps its length, so results are compared as text.
std::string Masked(const std::string& hex) {
    std::vector<uint8_t> answer = Hex(hex);
    ExchangeMaskAnswer(answer.data(), static_cast<int16_t>(answer.size()));
    return ToHex(answer);
}

// A READ RECORD answer of a customer card: track 2 equivalent data, cardholder name, track 1
// discretionary data, the PAN and an expiry date.
const char kRecord[] =
    "70 33"
    " 57 13 4000123412341234D30121010000012300000F"
    " 5F20 0A 53494C56412F4A4F414F"
    " 9F1F 04 31323334"
    " 5A 08 4000123412341234"
    " 5F24 03 301231"
    " 90 00";
// The same record as the trace should show it. Of the PAN 4000123412341234 the first six and last
// four digits stay, giving 400012FFFFFF1234. In the track 2 data the rest after the PAN, separator
// included, becomes F. The name and the track 1 data turn to FF bytes, while tags, lengths, the
// expiry date and the status word stay readable.
const char kRecordMasked[] =
    "70 33"
    " 57 13 400012FFFFFF1234FFFFFFFFFFFFFFFFFFFFFF"
    " 5F20 0A FFFFFFFFFFFFFFFFFFFF"
    " 9F1F 04 FFFFFFFF"
    " 5A 08 400012FFFFFF1234"
    " 5F24 03 301231"
    " 90 00";

// Two outcomes are pinned here. When the answer splits cleanly into objects, the sensitive values
// alone are masked. When it does not, the whole answer except its last two bytes, the status word,
// is written as FF, because card data could sit anywhere in it.
TEST(ExchangeMaskTest, CardholderDataInTlvAnswersIsMasked) {
    struct Case {
        const char* name;
        std::string answer;
        std::string masked;
    };
    // 00 and FF bytes between objects count as padding and are skipped. In 5A 02 1234 01 the walk
    // reads one object and is left with a lone 01, so the five bytes before the status word become
    // FF. In 00 00 12 34 the padding is followed by tag 12 with a length of 34 hex and no value,
    // so even the padding is overwritten. A 19-digit PAN keeps its first six and last four digits,
    // with nine F between them.
    const std::vector<Case> cases = {
        {"a record with a PAN and track 2 equivalent data", kRecord, kRecordMasked},
        {"templates are entered", "77 0C 70 0A 5A 08 5413330089601075 9000",
         "77 0C 70 0A 5A 08 541333FFFFFF1075 9000"},
        {"a PAN of 19 digits, padded", "5A 0A 4000123412341234567F 9000",
         "5A 0A 400012FFFFFFFFF4567F 9000"},
        {"an odd PAN in track 2 data", "57 0C 4000123412341234567D3012 9000",
         "57 0C 400012FFFFFFFFF4567FFFFF 9000"},
        {"contactless track 2 and the other tags",
         "9F6B 08 5413330089601075 56 02 4142 DF5D 01 99 9000",
         "9F6B 08 541333FFFFFF1075 56 02 FFFF DF5D 01 FF 9000"},
        {"two-byte lengths", "70 81 0A 5A 08 4000123412341234 9000",
         "70 81 0A 5A 08 400012FFFFFF1234 9000"},
        {"other data stays", "6F 0A 84 08 A000000003101001 9000",
         "6F 0A 84 08 A000000003101001 9000"},
        {"a status word alone", "6A 82", "6A 82"},
        {"binary data of a purse card", "12 34 56 78 9A 90 00", "FF FF FF FF FF 90 00"},
        {"a walk that leaves bytes over", "5A 02 1234 01 90 00", "FF FF FF FF FF 90 00"},
        {"a template that does not hold its objects", "70 04 5A 08 1234 9000", "FFFFFFFFFFFF 9000"},
        {"a length that runs past the data", "5A 09 4000123412341234 9000",
         "FFFFFFFFFFFFFFFFFFFF 9000"},
        {"a tag cut off", "9F 9000", "FF 9000"},
        {"padding alone", "00 00 9000", "00 00 9000"},
        {"padding after a template", "70 04 9F 08 01 02 00 00 9000",
         "70 04 9F 08 01 02 00 00 9000"},
        {"padding before, between and after objects",
         "FF 5A 08 4000123412341234 00 00 5F20 02 4142 FF 9000",
         "FF 5A 08 400012FFFFFF1234 00 00 5F20 02 FFFF FF 9000"},
        {"padding inside a template", "70 0C 00 5A 08 4000123412341234 00 FF 9000",
         "70 0C 00 5A 08 400012FFFFFF1234 00 FF 9000"},
        {"padding and data that is no object", "00 00 12 34 9000", "FF FF FF FF 9000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text goes through Hex and ToHex too, so the spacing in the table does not
        // matter.
        EXPECT_EQ(Masked(c.answer), ToHex(Hex(c.masked)));
    }
}

// The data is well formed, so the depth of the nesting is what must make the walk give up.
TEST(ExchangeMaskTest, DeepNestingIsNotFollowedForEver) {
    // 40 nested templates: deeper than the walk goes, so the data is dumped as FF.
    std::vector<uint8_t> answer;
    for (int i = 0; i < 40; ++i) {
        answer.push_back(0x70);
        // The length covers the headers still to come, two bytes apiece, and the two bytes of the
        // innermost object. The outermost template gets 2 * 39 + 2 = 80 and the innermost 2. A
        // wrong length would have the data masked as malformed and hide what is tested; 80 also
        // still fits the one-byte form.
        answer.push_back(static_cast<uint8_t>(2 * (39 - i) + 2));
    }
    // An empty PAN object closes the innermost template exactly; the status word 90 00 follows.
    answer.push_back(0x5A);
    answer.push_back(0x00);
    answer.push_back(0x90);
    answer.push_back(0x00);
    ExchangeMaskAnswer(answer.data(), static_cast<int16_t>(answer.size()));
    // The bound leaves out the two status bytes. ASSERT stops at the first wrong byte instead of
    // reporting dozens.
    for (size_t i = 0; i + 2 < answer.size(); ++i) ASSERT_EQ(answer[i], 0xFF) << i;
    EXPECT_EQ(answer[answer.size() - 2], 0x90);
}

// Points the trace at a log in the test's own directory. The file name is set through a free
// function and outlives the fixture, so the destructor clears it; otherwise later tests would go
// on tracing.
class ExchangeTraceTest : public ::testing::Test {
   protected:
    ExchangeTraceTest() { TraceSetFileName((config.Dir() + "/trace.log").c_str()); }
    ~ExchangeTraceTest() override { TraceSetFileName(""); }

    std::string Log() const { return support::ReadFile(config.Dir() + "/trace.log"); }

    // Built before the constructor body asks for its directory and destroyed after the destructor
    // body, so tracing is off by the time it goes.
    TempConfig config{""};
};

// The arguments are the host's slot number, which the heading shows, the internal slot, then
// command and answer with their lengths. SpacedHex puts a space before the first byte as well, so
// the literal ends right after the arrows.
TEST_F(ExchangeTraceTest, TheCustomerCardsAnswerIsTracedMasked) {
    const std::vector<uint8_t> command = Hex("00 B2 01 0C 00");
    const std::vector<uint8_t> answer = Hex(kRecord);
    ExchangeTrace(0, 1, command.data(), 5, answer.data(), static_cast<int16_t>(answer.size()));
    EXPECT_EQ(Log(),
              "\n\nEXCHANGE (0)\nCmd >> 00 B2 01 0C 00\nRsp >>" + SpacedHex(Hex(kRecordMasked)));
    // These bytes come from the hidden middle of the PAN; its masked form, 40 00 12 FF FF FF 12
    // 34, cannot contain them.
    EXPECT_EQ(Log().find("34 12 34"), std::string::npos);
}

// The answer holds a PAN tag on purpose. On slot 1 its value would be masked, on slot 2 it must
// come out unchanged.
TEST_F(ExchangeTraceTest, TheModuleSlotIsTracedAsItIs) {
    const std::vector<uint8_t> command = Hex("80 CA 00 00 02");
    const std::vector<uint8_t> answer = Hex("5A 02 1234 90 00");
    ExchangeTrace(1, 2, command.data(), 5, answer.data(), 6);
    EXPECT_EQ(Log(), "\n\nEXCHANGE (1)\nCmd >> 80 CA 00 00 02\nRsp >> 5A 02 12 34 90 00");
}

// The buffer has 13 bytes but the length passed is 5, so the PIN block behind the header must not
// show. Host slot 256 is printed as given, although the exchange runs on slot 1.
TEST_F(ExchangeTraceTest, ACommandCutToItsHeaderShowsOnlyThoseBytes) {
    const std::vector<uint8_t> command = Hex("00 20 00 80 08 24 12 34 FF FF FF FF FF");
    const std::vector<uint8_t> answer = Hex("90 00");
    ExchangeTrace(256, 1, command.data(), 5, answer.data(), 2);
    EXPECT_EQ(Log(), "\n\nEXCHANGE (256)\nCmd >> 00 20 00 80 08\nRsp >> 90 00");
}

TEST_F(ExchangeTraceTest, PinAndKeyMaterialInACommandIsWrittenAsFfOnBothSlots) {
    struct Case {
        const char* name;
        int16_t hostSlot;
        uint8_t slot;
        const char* command;
        const char* traced;
    };
    // VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER have their data masked on both slots,
    // while the header, Lc and a trailing Le stay. With an Lc of 08 and just two data bytes
    // present, those two are masked and nothing is added. The 01 86 command is masked for slot 2
    // and left clear for slot 1, which is why the rows carry the slot.
    const std::vector<Case> cases = {
        {"a VERIFY on the customer card", 0, 1, "00 20 00 80 08 24 43 21 FF FF FF FF FF",
         "00 20 00 80 08 FF FF FF FF FF FF FF FF"},
        {"a VERIFY on the module", 1, 2, "00 20 00 00 04 12 34 56 78",
         "00 20 00 00 04 FF FF FF FF"},
        {"CHANGE REFERENCE DATA", 0, 1,
         "00 24 00 80 10 24 12 34 FF FF FF FF FF 24 56 78 FF FF FF FF FF",
         "00 24 00 80 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"RESET RETRY COUNTER with Le after its data", 1, 2, "80 2C 00 01 02 AB CD 00",
         "80 2C 00 01 02 FF FF 00"},
        {"a VERIFY without data", 0, 1, "00 20 00 80 00", "00 20 00 80 00"},
        {"an Lc that runs past the command", 0, 1, "00 20 00 80 08 12 34", "00 20 00 80 08 FF FF"},
        {"another command", 0, 1, "00 B2 01 0C 02 12 34", "00 B2 01 0C 02 12 34"},
        {"the module's PUT DATA of PAN digits", 1, 2, "01 86 00 00 08 47 61 73 00 76 00 00 00",
         "01 86 00 00 08 FF FF FF FF FF FF FF FF"},
        {"the module's environment with the card number", 1, 2,
         "00 22 41 A4 0D 84 01 33 94 08 3F 00 12 34 56 78 90 12",
         "00 22 41 A4 0D FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"a PUT DATA-like command to the customer card", 0, 1, "01 86 00 00 02 12 34",
         "01 86 00 00 02 12 34"},
        {"the module's other commands", 1, 2, "01 E8 00 02 00", "01 E8 00 02 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison covers the whole file, so the previous row's exchange has to go first.
        std::remove((config.Dir() + "/trace.log").c_str());
        const std::vector<uint8_t> command = Hex(c.command);
        const std::vector<uint8_t> answer = Hex("90 00");
        ExchangeTrace(c.hostSlot, c.slot, command.data(), static_cast<int16_t>(command.size()),
                      answer.data(), 2);
        EXPECT_EQ(Log(), "\n\nEXCHANGE (" + std::to_string(c.hostSlot) + ")\nCmd >>" +
                             SpacedHex(Hex(c.traced)) + "\nRsp >> 90 00");
    }
}

// Clears the name the fixture has set, then looks in that same log. The status bytes serve as
// command and answer alike, since their content does not matter here.
TEST_F(ExchangeTraceTest, NothingIsWrittenWhileTracingIsOff) {
    TraceSetFileName("");
    const std::vector<uint8_t> answer = Hex("90 00");
    ExchangeTrace(0, 1, answer.data(), 2, answer.data(), 2);
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace tk_test
