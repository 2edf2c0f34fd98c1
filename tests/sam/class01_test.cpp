// The class-01 security module commands: the bytes sent, the limits checked before sending and
// the judgement of every answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sam/class01.h"
#include "sam/command_table.h"
#include "support/hex.h"
#include "support/scripted_sam.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;
using support::ScriptedSam;

using sam_test::CommandCase;

// The data block of the put data, verify and compute rows. The scripts spell its bytes out, as
// they do those of kCryptogram, so a change here must be made in those rows too.
const Bytes kEight = Hex("11 22 33 44 55 66 77 88");
const Bytes kCryptogram = Hex("C1 C2 C3 C4 C5 C6 C7 C8");

// Every row goes to RunCommandCase, which scripts the exchanges, makes the call and compares. An
// empty script shows that the call gave up before sending, because the number of commands sent is
// compared with the script's size, here 0. Too much data for verify or compute gives
// PP_ERR_INTERNAL, while a read of 25 bytes gives PP_ERR_SAM_FAILURE, also with nothing sent.
std::vector<CommandCase> Cases() {
    return {
        {"select of C300 sends the high byte alone",
         [](uint8_t*, int16_t*) { return SamSelect(0x02, 0xC300, 0, nullptr); },
         {{"01 A4 02 00 01 C3", "90 00", 0}},
         PP_OK,
         ""},
        {"select of 6F62 sends both bytes, high first",
         [](uint8_t*, int16_t*) { return SamSelect(0x02, 0x6F62, 0, nullptr); },
         {{"01 A4 02 00 02 6F 62", "90 00", 0}},
         PP_OK,
         ""},
        {"select with a read length reads the selected file",
         [](uint8_t* out, int16_t*) { return SamSelect(0x01, 0xC300, 2, out); },
         {{"01 A4 01 00 01 C3", "90 00", 0}, {"01 A0 00 00 02", "C3 90 90 00", 0}},
         PP_OK,
         "C3 90"},
        {"select refused stops before the read",
         [](uint8_t* out, int16_t*) { return SamSelect(0x02, 0xC300, 2, out); },
         {{"01 A4 02 00 01 C3", "6A 82", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"put data sends the 8 bytes",
         [](uint8_t*, int16_t*) { return SamPutData(kEight.data()); },
         {{"01 86 00 00 08 11 22 33 44 55 66 77 88", "90 00", 0}},
         PP_OK,
         ""},
        {"derive key sends P1 P2 and Le 00",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x01, 0x02); },
         {{"01 E8 01 02 00", "90 00", 0}},
         PP_OK,
         ""},
        {"verify answered 6A 80 is a refusal",
         [](uint8_t*, int16_t*) {
             // The body is the 8 data bytes followed by the 8-byte cryptogram, so Lc is 8 + 8 =
             // 16, hex 10. The answer 6A 80 gives PP_ERR_SAM_REFUSED, but 6A 82 in the select row
             // above is a failure, so for a refusal both status bytes count.
             return SamVerifyCryptogram(0x00, kEight.data(), 8, kCryptogram.data());
         },
         {{"01 4E 00 00 10 11 22 33 44 55 66 77 88 C1 C2 C3 C4 C5 C6 C7 C8", "6A 80", 0}},
         PP_ERR_SAM_REFUSED,
         ""},
        {"verify answered 69 85 is a module failure",
         [](uint8_t*, int16_t*) {
             // The same command as in the row before; just the status word differs, and with it
             // the result moves from refusal to failure.
             return SamVerifyCryptogram(0x00, kEight.data(), 8, kCryptogram.data());
         },
         {{"01 4E 00 00 10 11 22 33 44 55 66 77 88 C1 C2 C3 C4 C5 C6 C7 C8", "69 85", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"verify answered 90 00 succeeds",
         [](uint8_t*, int16_t*) {
             return SamVerifyCryptogram(0x00, kEight.data(), 8, kCryptogram.data());
         },
         {{"01 4E 00 00 10 11 22 33 44 55 66 77 88 C1 C2 C3 C4 C5 C6 C7 C8", "90 00", 0}},
         PP_OK,
         ""},
        {"verify answered 90 01 succeeds: SW2 is not looked at",
         [](uint8_t*, int16_t*) {
             // The second status byte is free under 90 alone; it still decides between 6A 80 and
             // 6A 82.
             return SamVerifyCryptogram(0x00, kEight.data(), 8, kCryptogram.data());
         },
         {{"01 4E 00 00 10 11 22 33 44 55 66 77 88 C1 C2 C3 C4 C5 C6 C7 C8", "90 01", 0}},
         PP_OK,
         ""},
        {"verify answered 91 00 is a module failure",
         [](uint8_t*, int16_t*) {
             // A second byte of 00 does not help here: the first byte must be 90 for success, and
             // 91 is neither that nor the refusal 6A 80.
             return SamVerifyCryptogram(0x00, kEight.data(), 8, kCryptogram.data());
         },
         {{"01 4E 00 00 10 11 22 33 44 55 66 77 88 C1 C2 C3 C4 C5 C6 C7 C8", "91 00", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"verify answered with data is a module failure",
         [](uint8_t*, int16_t*) {
             // Verify takes no answer data. The extra 00 makes the answer three bytes long, and
             // that fails the call although the status word is 90 00.
             return SamVerifyCryptogram(0x00, kEight.data(), 8, kCryptogram.data());
         },
         {{"01 4E 00 00 10 11 22 33 44 55 66 77 88 C1 C2 C3 C4 C5 C6 C7 C8", "00 90 00", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"verify of 67 data bytes is sent with Lc 4B",
         [](uint8_t*, int16_t*) {
             // The largest data block verify is shown to take: 67 + 8 cryptogram bytes = 75, hex
             // 4B, which is the Lc in the script. The first argument, 01 here, travels in P2.
             const Bytes data(67, 0xAB);
             return SamVerifyCryptogram(0x01, data.data(), 67, kCryptogram.data());
         },
         {{"01 4E 00 01 4B " + support::ToHex(Bytes(67, 0xAB)) + " C1 C2 C3 C4 C5 C6 C7 C8",
           "90 00", 0}},
         PP_OK,
         ""},
        {"verify of 68 data bytes is refused with nothing sent",
         [](uint8_t*, int16_t*) {
             // One byte more than the row above: 68 + 8 = 76 would be the body's length. The check
             // comes before any exchange, so the script stays empty.
             const Bytes data(68, 0xAB);
             return SamVerifyCryptogram(0x00, data.data(), 68, kCryptogram.data());
         },
         {},
         PP_ERR_INTERNAL,
         ""},
        {"compute sends the data, then fetches the 8-byte cryptogram",
         [](uint8_t* out, int16_t*) { return SamComputeCryptogram(0x00, kEight.data(), 8, out); },
         {{"01 54 00 00 08 11 22 33 44 55 66 77 88", "90 00", 0},
          {"01 5A 00 00 08", "C1 C2 C3 C4 C5 C6 C7 C8 90 00", 0}},
         PP_OK,
         "C1 C2 C3 C4 C5 C6 C7 C8"},
        {"compute refused stops before the fetch",
         [](uint8_t* out, int16_t*) { return SamComputeCryptogram(0x00, kEight.data(), 8, out); },
         {{"01 54 00 00 08 11 22 33 44 55 66 77 88", "6A 80", 0}},
         PP_ERR_SAM_REFUSED,
         ""},
        {"compute of 76 data bytes is refused with nothing sent",
         [](uint8_t* out, int16_t*) {
             // Compute sends the data without a cryptogram, so here the 76 bytes are all data, the
             // same body length at which verify gives up.
             const Bytes data(76, 0x01);
             return SamComputeCryptogram(0x00, data.data(), 76, out);
         },
         {},
         PP_ERR_INTERNAL,
         ""},
        {"read binary sends the offset, high first, and the count",
         [](uint8_t* out, int16_t*) { return SamReadBinary(0x0102, 8, out); },
         {{"01 B0 01 02 08", "01 02 03 04 05 06 07 08 90 00", 0}},
         PP_OK,
         "01 02 03 04 05 06 07 08"},
        {"read of 8 answered with 6 bytes is a module failure",
         [](uint8_t* out, int16_t*) { return SamReadBinary(0x0000, 8, out); },
         {{"01 B0 00 00 08", "01 02 03 04 05 06 90 00", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"read of 8 answered with 8 bytes and 6A 80 is a module failure",
         [](uint8_t* out, int16_t*) { return SamReadBinary(0x0000, 8, out); },
         {{"01 B0 00 00 08", "01 02 03 04 05 06 07 08 6A 80", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"read of 24 bytes is sent",
         [](uint8_t* out, int16_t*) { return SamReadBinary(0x0000, 24, out); },
         {{"01 B0 00 00 18", support::ToHex(Bytes(24, 0x5A)) + " 90 00", 0}},
         PP_OK,
         support::ToHex(Bytes(24, 0x5A))},
        {"read of 25 bytes is a module failure with nothing sent",
         [](uint8_t* out, int16_t*) { return SamReadBinary(0x0000, 25, out); },
         {},
         PP_ERR_SAM_FAILURE,
         ""},
        {"reader status 2 is a module failure",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x00, 0x02); },
         {{"01 E8 00 02 00", "", PP_ERR_READER_2}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"reader status 3 is a module failure",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x00, 0x02); },
         {{"01 E8 00 02 00", "", PP_ERR_READER_3}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"an unusable reader answer is a module failure",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x00, 0x02); },
         {{"01 E8 00 02 00", "", PP_ERR_READER_ANSWER}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"no answer from the reader comes back as it is",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x00, 0x02); },
         {{"01 E8 00 02 00", "", PP_ERR_COMM}},
         PP_ERR_COMM,
         ""},
        {"a slot that is not ready comes back as it is",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x00, 0x02); },
         {{"01 E8 00 02 00", "", PP_ERR_NOT_READY}},
         PP_ERR_NOT_READY,
         ""},
        {"an answer of one byte is a module failure",
         [](uint8_t*, int16_t*) { return SamDeriveKey(0x00, 0x02); },
         {{"01 E8 00 02 00", "90", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
    };
}

// The fixture holds nothing: RunCommandCase makes a new ScriptedSam for every row, so no scripted
// exchange is carried from one row to the next.
class Class01Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Class01Command, SendsTheBytesAndJudgesTheAnswer) {
    sam_test::RunCommandCase(GetParam());
}

// ValuesIn copies the rows, so the vector that Cases returns need not outlive this statement.
INSTANTIATE_TEST_SUITE_P(Class01, Class01Command, ::testing::ValuesIn(Cases()));

TEST(Class01Exchange, PassesTheSlotNumberAndKeepsTheExpectedDataOnly) {
    ScriptedSam sam;
    sam.Expect(Hex("01 A0 00 00 03"), Hex("AA BB CC 90 00"));
    const Bytes command = Hex("01 A0 00 00 03");
    // The buffer is one byte longer than the data asked for and filled with EE, so a status byte
    // written behind the data would show.
    uint8_t response[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The 5 counts the command's bytes and the 3 the answer data without its status word. The
    // scripted answer has 3 + 2 = 5 bytes; AA BB CC is copied, 90 00 is not, and the last EE
    // survives.
    EXPECT_EQ(SamExchange(PP_SLOT_SAM, 5, command.data(), 3, response), PP_OK);
    EXPECT_EQ(support::ToHex(Bytes(response, response + 4)), "AA BB CC EE");
}

TEST(Class01Exchange, RefusalNeedsExactlyTheStatusWord) {
    ScriptedSam sam;
    sam.Expect(Hex("01 B0 00 00 02"), Hex("6A 80"));
    // The same command is scripted twice, so the order alone pairs the answers with the two reads
    // below. This one ends in 6A 80 too, but a data byte stands before it.
    sam.Expect(Hex("01 B0 00 00 02"), Hex("01 6A 80"));
    uint8_t output[2] = {};
    EXPECT_EQ(SamReadBinary(0, 2, output), PP_ERR_SAM_REFUSED);
    // A refusal is recognised when 6A 80 is the whole answer. With the leading 01 the answer is
    // three bytes long, neither a bare refusal nor the two data bytes and 90 00 that the read
    // wants, so it counts as a module failure.
    EXPECT_EQ(SamReadBinary(0, 2, output), PP_ERR_SAM_FAILURE);
}

}  // namespace
