// The interindustry security module commands: the procedure bytes 6C and 61 followed once,
// every slot failure a module failure, 63 xx a refusal, and the limits checked before sending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sam/interindustry.h"
#include "sam/command_table.h"
#include "support/hex.h"
#include "support/scripted_sam.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;
using support::ScriptedSam;
using support::ToHex;

using sam_test::CommandCase;

const Bytes kAuthData = Hex("01 02 03 04 05 06 07 08");
const Bytes kCryptogram = Hex("C1 C2 C3 C4 C5 C6 C7 C8");
// Lc is hex 10 = 16: the 8 bytes of kAuthData and then the 8 of kCryptogram, in the order
// Authenticate passes them. The text repeats both constants, so all three must change together.
const char kExternalAuthenticate[] =
    "00 82 00 00 10 01 02 03 04 05 06 07 08 C1 C2 C3 C4 C5 C6 C7 C8";

// The command goes out with Le 08 and exactly 8 data bytes must come back; the row with 7 fails in
// spite of its 90 00. As Le is 08 already, a 6C 08 answer makes the library send the very same
// bytes again.
int16_t Challenge(uint8_t* out, int16_t*) {
    return IsoSamGetChallenge(out);
}

int16_t Authenticate(uint8_t*, int16_t*) {
    return IsoSamExternalAuthenticate(kAuthData.data(), 8, kCryptogram.data());
}

// Selects without a name, takes at most 64 bytes and, through the flag, asks for the value inside
// the 6F template. For 6F 07 A5 05 DF 50 02 01 36 the 7 bytes after 6F 07 are copied; an answer
// that does not begin with 6F fails.
int16_t MasterFile(uint8_t* out, int16_t* length) {
    return IsoSamSelect(ISO_SAM_SELECT_MF, nullptr, 0, 64, true, length, out);
}

// The scripts list the follow-up commands as exchanges of their own, so a missing or an extra one
// makes the row fail. After 61 08 comes 00 C0 00 00 08; a second 61 08 ends the call with a
// failure. A slot failure gives PP_ERR_SAM_FAILURE whatever its code, both on the first command
// and on a follow-up.
std::vector<CommandCase> Cases() {
    return {
        {"get challenge copies the 8 bytes",
         Challenge,
         {{"00 84 00 00 08", "A1 A2 A3 A4 A5 A6 A7 A8 90 00", 0}},
         PP_OK,
         "A1 A2 A3 A4 A5 A6 A7 A8"},
        {"get challenge answered 6C 08 is sent again with Le 08",
         [](uint8_t* out, int16_t*) {
             // IsoSamGetChallenge sends Le 08 by itself, so this row goes to IsoSamExchange
             // directly with Le 00. That shows the 08 of the answer 6C 08 being put in place of
             // the last command byte.
             const Bytes command = Hex("00 84 00 00 00");
             int16_t length = 0;
             uint8_t answer[ISO_SAM_RESPONSE_SIZE];
             const int16_t r = IsoSamExchange(5, command.data(), &length, answer);
             // Another length leaves the runner's zeroed output as it was, so the comparison with
             // A1 to A8 fails instead of reading bytes the exchange did not fill.
             if (r == PP_OK && length == 8) std::copy(answer, answer + 8, out);
             return r;
         },
         {{"00 84 00 00 00", "6C 08", 0}, {"00 84 00 00 08", "A1 A2 A3 A4 A5 A6 A7 A8 90 00", 0}},
         PP_OK,
         "A1 A2 A3 A4 A5 A6 A7 A8"},
        {"get challenge answered 61 08 is followed by GET RESPONSE with Le 08",
         Challenge,
         {{"00 84 00 00 08", "61 08", 0}, {"00 C0 00 00 08", "A1 A2 A3 A4 A5 A6 A7 A8 90 00", 0}},
         PP_OK,
         "A1 A2 A3 A4 A5 A6 A7 A8"},
        {"6C then 61 are both followed, once each",
         Challenge,
         {{"00 84 00 00 08", "6C 08", 0},
          {"00 84 00 00 08", "61 08", 0},
          {"00 C0 00 00 08", "A1 A2 A3 A4 A5 A6 A7 A8 90 00", 0}},
         PP_OK,
         "A1 A2 A3 A4 A5 A6 A7 A8"},
        {"a second 61 is not followed",
         Challenge,
         {{"00 84 00 00 08", "61 08", 0}, {"00 C0 00 00 08", "61 08", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"get challenge with 7 bytes is a module failure",
         Challenge,
         {{"00 84 00 00 08", "A1 A2 A3 A4 A5 A6 A7 90 00", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"the re-sent command failing in the slot is a module failure",
         Challenge,
         {{"00 84 00 00 08", "6C 08", 0}, {"00 84 00 00 08", "", PP_ERR_COMM}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"GET RESPONSE failing in the slot is a module failure",
         Challenge,
         {{"00 84 00 00 08", "61 08", 0}, {"00 C0 00 00 08", "", PP_ERR_READER_3}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"external authenticate answered 90 00 succeeds",
         Authenticate,
         {{kExternalAuthenticate, "90 00", 0}},
         PP_OK,
         ""},
        {"external authenticate answered 63 00 is a refusal",
         Authenticate,
         {{kExternalAuthenticate, "63 00", 0}},
         PP_ERR_SAM_REFUSED,
         ""},
        {"external authenticate answered 63 C2 is a refusal",
         Authenticate,
         {{kExternalAuthenticate, "63 C2", 0}},
         PP_ERR_SAM_REFUSED,
         ""},
        {"external authenticate answered 69 82 is a module failure",
         Authenticate,
         {{kExternalAuthenticate, "69 82", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"external authenticate answered 6A 80 is a module failure",
         Authenticate,
         {{kExternalAuthenticate, "6A 80", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"external authenticate of 68 data bytes is refused with nothing sent",
         [](uint8_t*, int16_t*) {
             // With the 8-byte cryptogram the body would be 68 + 8 = 76 bytes long. The empty
             // script shows that the length is checked before the module is addressed.
             const Bytes data(68, 0x11);
             return IsoSamExternalAuthenticate(data.data(), 68, kCryptogram.data());
         },
         {},
         PP_ERR_INTERNAL,
         ""},
        {"every slot failure is a module failure: no answer",
         Authenticate,
         {{kExternalAuthenticate, "", PP_ERR_COMM}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"every slot failure is a module failure: slot not ready",
         Authenticate,
         {{kExternalAuthenticate, "", PP_ERR_NOT_READY}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"an answer shorter than the status word is a module failure",
         Authenticate,
         {{kExternalAuthenticate, "90", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"set environment sends 00 22 41 P2 and the data",
         [](uint8_t*, int16_t*) {
             // Three bytes for 84 01 36 and ten for 94 08 with its value make 13, hex 0D, the Lc
             // in the script. The first argument ends up in P2: A4 for ISO_SAM_ENV_AUTH, B4 for
             // ISO_SAM_ENV_CHECKSUM in the rows below.
             const Bytes data = Hex("84 01 36 94 08 3F 00 12 34 56 78 90 12");
             return IsoSamSetEnvironment(ISO_SAM_ENV_AUTH, data.data(), 13);
         },
         {{"00 22 41 A4 0D 84 01 36 94 08 3F 00 12 34 56 78 90 12", "90 00", 0}},
         PP_OK,
         ""},
        {"set environment of 40 bytes is sent",
         [](uint8_t*, int16_t*) {
             // 40 bytes, Lc 28 in hex, is the last length taken; the next row passes 41 and
             // nothing is sent.
             const Bytes data(40, 0x22);
             return IsoSamSetEnvironment(ISO_SAM_ENV_CHECKSUM, data.data(), 40);
         },
         {{"00 22 41 B4 28 " + ToHex(Bytes(40, 0x22)), "90 00", 0}},
         PP_OK,
         ""},
        {"set environment of 41 bytes is refused with nothing sent",
         [](uint8_t*, int16_t*) {
             const Bytes data(41, 0x22);
             return IsoSamSetEnvironment(ISO_SAM_ENV_CHECKSUM, data.data(), 41);
         },
         {},
         PP_ERR_INTERNAL,
         ""},
        {"compute checksum copies the first 8 answer bytes",
         [](uint8_t* out, int16_t*) {
             // The scripted answer has nine data bytes, D1 to D9. A longer answer is accepted here
             // and its first 8 bytes are the result, while a challenge that comes back short is a
             // failure.
             const Bytes data = Hex("A0 04 00 00 00 6E 52 00");
             return IsoSamComputeChecksum(data.data(), 8, out);
         },
         {{"00 2A 8E 80 08 A0 04 00 00 00 6E 52 00", "D1 D2 D3 D4 D5 D6 D7 D8 D9 90 00", 0}},
         PP_OK,
         "D1 D2 D3 D4 D5 D6 D7 D8"},
        {"compute checksum of 68 bytes is refused with nothing sent",
         [](uint8_t* out, int16_t*) {
             // No cryptogram is added to this command, yet 68 data bytes are refused as they are
             // for external authenticate.
             const Bytes data(68, 0x33);
             return IsoSamComputeChecksum(data.data(), 68, out);
         },
         {},
         PP_ERR_INTERNAL,
         ""},
        {"select of the master file copies the FCI template's value",
         MasterFile,
         {{"00 A4 00 00 00", "6F 07 A5 05 DF 50 02 01 36 90 00", 0}},
         PP_OK,
         "A5 05 DF 50 02 01 36"},
        {"select of the master file without 6F is a module failure",
         MasterFile,
         {{"00 A4 00 00 00", "A5 05 DF 50 02 01 36 90 00", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"an FCI longer than the maximum is a module failure",
         [](uint8_t* out, int16_t* length) {
             // The template's value has 7 bytes and the maximum is 6. The value is not cut to fit:
             // the whole select fails.
             return IsoSamSelect(ISO_SAM_SELECT_MF, nullptr, 0, 6, true, length, out);
         },
         {{"00 A4 00 00 00", "6F 07 A5 05 DF 50 02 01 36 90 00", 0}},
         PP_ERR_SAM_FAILURE,
         ""},
        {"select by name without the FCI flag copies the whole answer data",
         [](uint8_t* out, int16_t* length) {
             // A name turns P1 into 04 and puts its 5 bytes behind Lc 05; the first argument goes
             // out as P2. Without the flag no 6F is looked for, so all 4 data bytes are copied,
             // below the maximum of 16.
             const Bytes name = Hex("A0 00 00 00 04");
             return IsoSamSelect(0x00, name.data(), 5, 16, false, length, out);
         },
         {{"00 A4 04 00 05 A0 00 00 00 04", "84 02 11 22 90 00", 0}},
         PP_OK,
         "84 02 11 22"},
        {"select without outputs takes no answer data",
         [](uint8_t*, int16_t*) {
             // With both output pointers null the flag has no effect: a bare 90 00 succeeds
             // although it holds no 6F template.
             const Bytes name = Hex("A0 00 00 00 04");
             return IsoSamSelect(0x0C, name.data(), 5, 0, true, nullptr, nullptr);
         },
         {{"00 A4 04 0C 05 A0 00 00 00 04", "90 00", 0}},
         PP_OK,
         ""},
    };
}

class InterindustryCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(InterindustryCommand, SendsTheBytesAndJudgesTheAnswer) {
    sam_test::RunCommandCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Interindustry, InterindustryCommand, ::testing::ValuesIn(Cases()));

TEST(InterindustryExchange, ReportsTheDataLengthWithoutTheStatusWord) {
    ScriptedSam sam;
    // The template's value is A5 01 00, so the length reported is 3: neither 6F 03 nor the status
    // word is counted.
    sam.Expect(Hex("00 A4 00 00 00"), Hex("6F 03 A5 01 00 90 00"));
    uint8_t fci[64] = {};
    int16_t length = 0;
    ASSERT_EQ(IsoSamSelect(ISO_SAM_SELECT_MF, nullptr, 0, 64, true, &length, fci), PP_OK);
    EXPECT_EQ(length, 3);

    // Two data bytes stand before a 63 status. Unlike the class-01 refusal, this one may carry
    // data, and the length is still reported: 4 - 2 = 2.
    sam.Expect(Hex("00 84 00 00 08"), Hex("01 02 63 10"));
    const Bytes command = Hex("00 84 00 00 08");
    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    EXPECT_EQ(IsoSamExchange(5, command.data(), &length, answer), PP_ERR_SAM_REFUSED);
    EXPECT_EQ(length, 2);
}

TEST(InterindustryExchange, AnEmptyCommandIsAModuleFailureWithNothingSent) {
    ScriptedSam sam;
    // The buffer has one byte so that the pointer is valid; the count of 0 passed below is what
    // makes the command empty.
    const uint8_t command[1] = {0};
    uint8_t answer[ISO_SAM_RESPONSE_SIZE];
    // Starts at 7 so that the 0 checked below must have been written by the failing call.
    int16_t length = 7;
    EXPECT_EQ(IsoSamExchange(0, command, &length, answer), PP_ERR_SAM_FAILURE);
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(sam.Sent().empty());
}

}  // namespace
