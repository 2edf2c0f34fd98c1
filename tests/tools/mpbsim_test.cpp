// The stand-in parameter library (libmpb-sim.so), loaded through MERUPAGO.INI: its parameter
// file, its records and mode, its stubs, and the example parameter file it ships with.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "card/canary_buffer.h"
#include "config/mpb_fixture.h"
#include "config/purse_library.h"
#include "config/purse_params.h"
#include "support/hex.h"
#include "support/read_file.h"
#include "tornikel.h"

namespace tk_test {
namespace {

using MpbSim = MpbFixture;

// MPB_iReadParameter through the loader into a string (up to the first zero byte).
std::string Read(char type, int16_t number, int16_t maxLength = 255, int16_t* rc = nullptr) {
    // The zero fill supplies the terminator: a record that reaches maxLength comes back without
    // one.
    char buffer[1024] = {};
    const int16_t r = MpbReadParameter(type, number, maxLength, buffer);
    if (rc != nullptr) *rc = r;
    // A failure is rendered as its code in angle brackets, such as "<-220>", so one string
    // comparison checks both the result and the text.
    return r == 0 ? std::string(buffer) : "<" + std::to_string(r) + ">";
}

// The caller must name a pointer type that matches the library function's real signature, because
// the cast checks nothing.
template <typename Fn>
Fn Function(MpbFunction f) {
    return reinterpret_cast<Fn>(PurseLibraryFunction(f));
}

TEST_F(MpbSim, RecordsAndTheModeComeFromTheParameterFile) {
    UseLibrary(kMpbSim);
    Params(
        "# a comment\n"
        "\n"
        "mode -2\n"
        "mode 5\n"
        "N 1 first\n"
        "N 1 second\n"
        "N 12 twelve\r\n"
        "Q 0 trailing blanks  \n"
        "L 0 LST\\x01\\x7f\\xC8\\x\\\\end\n"
        "E 3\n"
        "? 0 DBT123\n"
        "X 0\n"
        "Nx 4 not a record line\n"
        "W 2 last line without a line end");
    EXPECT_EQ(MpbGetMode(), -2);  // the first mode line counts
    // Of two records with the same type and number the first one counts, as with the mode lines.
    EXPECT_EQ(Read('N', 1), "first");
    // The carriage return of a CR LF line end is not part of the record, while the trailing blanks
    // of the next record are.
    EXPECT_EQ(Read('N', 12), "twelve");
    EXPECT_EQ(Read('Q', 0), "trailing blanks  ");
    EXPECT_EQ(Read('L', 0), "LST\x01\x7F\xC8\\x\\end");
    // A record line without text is an empty record and reads with result 0, unlike a missing
    // record, which gives -220.
    EXPECT_EQ(Read('E', 3), "");
    EXPECT_EQ(Read('X', 0), "");
    EXPECT_EQ(Read('?', 0), "DBT123");
    EXPECT_EQ(Read('W', 2), "last line without a line end");
    // The line "Nx 4 ..." has more than one character before its number, so it defines neither an
    // N record nor anything else, and the lines around it still count.
    EXPECT_EQ(Read('N', 4), "<-220>");
    EXPECT_EQ(Read('n', 1), "<-220>");  // types are case-sensitive
    EXPECT_EQ(Read('N', 2), "<-220>");
}

// "modes 3" does not count as a mode line although it begins with the same letters, and neither
// does "mode" without a number.
TEST_F(MpbSim, WithoutAModeLineTheModeIsZero) {
    UseLibrary(kMpbSim);
    Params("N 1 x\nmodes 3\nmode\n");
    EXPECT_EQ(MpbGetMode(), 0);
}

// A missing file gives -222, which tells it apart from a file that lacks the record (-220). The
// mode has no error code of its own and falls back to 0.
TEST_F(MpbSim, AMissingParameterFileGivesMinus222AndModeZero) {
    UseLibrary(kMpbSim);
    EXPECT_EQ(Read('L', 0), "<-222>");
    EXPECT_EQ(MpbGetMode(), 0);
    // The file is read at every call: it counts as soon as it is there.
    Params("mode 1\nL 0 LST\n");
    EXPECT_EQ(MpbGetMode(), 1);
    EXPECT_EQ(Read('L', 0), "LST");
}

TEST_F(MpbSim, WithoutTheVariableTheFileBesideTheLibraryIsRead) {
    TempDir beside("tk-mpb-beside");
    // The library is copied so that a parameter file can be put beside it without touching the
    // directory of the real one.
    const std::string library = beside.Path("libmpb-copy.so");
    std::filesystem::copy_file(kMpbSim, library);
    beside.Write("mpbsim.txt", "mode 3\nT 0 beside\n");
    Params("mode 9\nT 0 named\n");
    UseLibrary(library);
    // Both files exist now and differ in record and mode, so these values show that the file named
    // by the variable is preferred.
    EXPECT_EQ(Read('T', 0), "named");
    EXPECT_EQ(MpbGetMode(), 9);
    // The change of the variable takes effect at the next read, with no new UseLibrary call in
    // between.
    unsetenv("TORNIKEL_MPB_PARAMS");
    EXPECT_EQ(Read('T', 0), "beside");
    EXPECT_EQ(MpbGetMode(), 3);
    setenv("TORNIKEL_MPB_PARAMS", "", 1);  // empty: as if not set
    EXPECT_EQ(Read('T', 0), "beside");
}

// Covers a record above, at and below the maximum length. TRN07 has five characters: with a
// maximum of 5 it is written without a zero byte and the sixth byte stays untouched, with a
// maximum of 6 the zero byte follows it.
TEST_F(MpbSim, ARecordOfTheMaximumLengthOrMoreFillsTheBufferWithoutATerminator) {
    UseLibrary(kMpbSim);
    Params("Q 0 LOG001ABCDEFGH\nT 0 TRN07\n");
    CanaryBuffer<11> full;
    ASSERT_EQ(MpbReadParameter('Q', 0, 11, full.text()), 0);
    EXPECT_EQ(full.bytes(11), "LOG001ABCDE");
    EXPECT_TRUE(full.guardsIntact());
    CanaryBuffer<6> exact;
    ASSERT_EQ(MpbReadParameter('T', 0, 5, exact.text()), 0);
    EXPECT_EQ(exact.bytes(5), "TRN07");
    EXPECT_EQ(exact.untouched(), 1);
    EXPECT_TRUE(exact.guardsIntact());
    CanaryBuffer<6> shorter;
    ASSERT_EQ(MpbReadParameter('T', 0, 6, shorter.text()), 0);
    // The explicit length of 6 keeps the zero byte in the expected string, so the terminator is
    // compared too.
    EXPECT_EQ(shorter.bytes(6), std::string("TRN07\0", 6));
    EXPECT_TRUE(shorter.guardsIntact());

    char buffer[4];
    // A maximum of 0 and a null buffer are both refused as bad arguments with -221.
    EXPECT_EQ(MpbReadParameter('T', 0, 0, buffer), -221);
    EXPECT_EQ(MpbReadParameter('T', 0, 6, nullptr), -221);
}

// The codes follow a pattern: -223 for calls that would store something, -220 for looking up,
// removing or retrieving what is not there, -221 for a null argument, and 0 for clearing, opening,
// closing and counting.
TEST_F(MpbSim, TheOtherFunctionsAreStubsWithSoundCodes) {
    UseLibrary(kMpbSim);
    Params("O 0 OPR9862,R$  .1\n");
    using Void = int16_t (*)();
    using Text = int16_t (*)(const char*);
    using Count = int16_t (*)(int32_t*);
    using Write = int16_t (*)(char, int16_t, int16_t, const char*);
    using LengthText = int16_t (*)(int16_t, const char*);
    using LengthBuffer = int16_t (*)(int16_t, char*);
    using Retrieve = int16_t (*)(int16_t, int16_t, char*);

    EXPECT_EQ(Function<Write>(MPB_WRITE_PARAMETER)('N', 1, 3, "abc"), -223);
    // The null text is reported as -221 rather than -223, so arguments are checked before the
    // write is refused.
    EXPECT_EQ(Function<Write>(MPB_WRITE_PARAMETER)('N', 1, 3, nullptr), -221);
    EXPECT_EQ(Function<Void>(MPB_CLEAR_PARAMETERS)(), -223);
    char oper[16] = {};
    // The operator text is the O record of the parameter file. It has 14 characters, so the limit
    // of 15 leaves room for its terminator.
    EXPECT_EQ(Function<LengthBuffer>(MPB_READ_PARAM_OPER)(15, oper), 0);
    EXPECT_STREQ(oper, "OPR9862,R$  .1");
    EXPECT_EQ(Function<LengthText>(MPB_CHANGE_PARAM_OPER)(3, "abc"), -223);

    const char* card = "4761739001010010";
    EXPECT_EQ(Function<Void>(MPB_BLACKLIST_CLEAR)(), 0);
    EXPECT_EQ(Function<Text>(MPB_BLACKLIST_INSERT)(card), -223);
    // The insert above was refused, so the card is not in the list and can be neither removed nor
    // found.
    EXPECT_EQ(Function<Text>(MPB_BLACKLIST_REMOVE)(card), -220);
    EXPECT_EQ(Function<Text>(MPB_BLACKLIST_SEARCH)(card), -220);
    EXPECT_EQ(Function<Text>(MPB_BLACKLIST_SEARCH)(nullptr), -221);
    // Starting from -1 shows that the function really stores the 0.
    int32_t count = -1;
    EXPECT_EQ(Function<Count>(MPB_BLACKLIST_INFO)(&count), 0);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(Function<Void>(MPB_BATCH_OPEN)(), 0);
    EXPECT_EQ(Function<Void>(MPB_BATCH_CLEAR)(), 0);
    EXPECT_EQ(Function<LengthText>(MPB_BATCH_STORE)(3, "abc"), -223);
    char entry[8];
    EXPECT_EQ(Function<Retrieve>(MPB_BATCH_RETRIEVE)(0, sizeof entry, entry), -220);
    count = -1;
    EXPECT_EQ(Function<Count>(MPB_BATCH_INFO)(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Function<Count>(MPB_BATCH_INFO)(nullptr), -221);
    // Just the step between two calls is checked, so the test does not depend on the number the
    // counter starts from.
    int32_t first = 0, second = 0;
    EXPECT_EQ(Function<Count>(MPB_BATCH_NEXT_TR_NO)(&first), 0);
    EXPECT_EQ(Function<Count>(MPB_BATCH_NEXT_TR_NO)(&second), 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Function<Void>(MPB_BATCH_CLOSE)(), 0);
}

// The example parameter file, read through the purse parameter records.
class MpbExample : public MpbFixture {
   protected:
    void SetUp() override {
        MpbFixture::SetUp();
        UseLibrary(kMpbSim);
        Params(support::ReadFile(kMpbExample));
    }
    // Loads the example file with another mode. The searched text has 8 characters including both
    // line ends, so it matches a whole line and the replacement puts both line ends back.
    void UseMode(const char* mode) {
        std::string text = support::ReadFile(kMpbExample);
        const size_t at = text.find("\nmode 1\n");
        ASSERT_NE(at, std::string::npos);
        Params(text.replace(at, 8, std::string("\nmode ") + mode + "\n"));
    }
    // Reads and parses in one step; a failed read returns its own code and the parser is not
    // called.
    int16_t ParseApp(uint8_t number, PurseAppRecord* r) {
        char text[PURSE_APP_RECORD_MAX + 1];
        const int16_t rc = PurseReadAppRecord(number, text);
        return rc != 0 ? rc : PurseAppRecordParse(text, sizeof text, r);
    }
};

TEST_F(MpbExample, CurrencyModeGivesTheTwoNewerPurseApplicationsAndBothProducts) {
    EXPECT_EQ(PurseRecordMode(), 1);
    // The extra byte is for the terminator, which the library itself leaves out when a record has
    // the maximum length.
    char list[PURSE_APP_LIST_MAX + 1];
    ASSERT_EQ(PurseReadAppList(list), 0);
    // After the LST prefix each application number is one raw byte, not a digit character.
    EXPECT_STREQ(list, "LST\x01\x02\x03");
    char oper[PURSE_OPERATOR_MAX + 1];
    ASSERT_EQ(PurseReadOperator(oper), 0);
    EXPECT_STREQ(oper, "OPR9862,R$  .1");

    PurseAppRecord r = {};
    // Number 1 is in the list and can be read, but its length does not fit the layout that mode 1
    // expects, so parsing refuses it.
    EXPECT_EQ(ParseApp(1, &r), PP_ERR_PURSE_RECORD_LENGTH);  // the older layout
    ASSERT_EQ(ParseApp(2, &r), 0);
    EXPECT_EQ(r.bForm, PURSE_FORM_SHORT_ID);
    EXPECT_EQ(r.wAppId, 0x0202);
    EXPECT_EQ(r.wCurrency, 986);
    // Labels keep their padding blanks: this one has 14 characters of text and two blanks, 16 in
    // all.
    EXPECT_STREQ(r.szLabel, "CARTEIRA CURTA  ");
    EXPECT_EQ(r.wGraceDays, 15);
    ASSERT_EQ(ParseApp(3, &r), 0);
    EXPECT_EQ(r.bForm, PURSE_FORM_AID);
    EXPECT_EQ(support::HexText(r.abAid, 7), "A0000000991010");
    EXPECT_STREQ(r.szLabel, "CARTEIRA CHIP   ");
    EXPECT_EQ(r.wCurrency, 986);

    uint8_t number = 0;
    uint16_t code = 0;
    // The card number alone does not decide. The same one is accepted with "201" and 986, but
    // refused with "301" and 0 and with a null text and 840.
    EXPECT_TRUE(PurseProductAccepted("4761739001010010", "201", 986, &number, &code));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(PurseProductAccepted("4761739001010010", "301", 0, &number, &code));
    EXPECT_FALSE(PurseProductAccepted("4761739001010010", nullptr, 840, &number, &code));
    EXPECT_TRUE(PurseProductAccepted("6011000000000000004", nullptr, 986, &number, &code));
    EXPECT_EQ(number, 2);
    EXPECT_EQ(code, 2);

    char digits[PURSE_DEBIT_DIGITS_MAX + 1], logText[PURSE_LOG_TEXT_MAX + 1],
        logNumber[PURSE_LOG_NUMBER_MAX + 1];
    ASSERT_EQ(PurseReadDebitDigits(digits), 0);
    // The three-character prefix is part of what the reader returns, here as in the log texts
    // below.
    EXPECT_STREQ(digits, "DBT123456789012345");
    ASSERT_EQ(PurseReadLogText(logText), 0);
    EXPECT_STREQ(logText, "LOG001ABCD");
    ASSERT_EQ(PurseReadLogNumber(logNumber), 0);
    EXPECT_STREQ(logNumber, "TRN07");
}

// The reverse of mode 1: record 1 now parses, while records 2 and 3 have the wrong length. The
// mode therefore selects the layout for all application records of a file.
TEST_F(MpbExample, BasicModeGivesTheOlderPurseApplication) {
    UseMode("0");
    EXPECT_EQ(PurseRecordMode(), 0);
    PurseAppRecord r = {};
    ASSERT_EQ(ParseApp(1, &r), 0);
    EXPECT_EQ(r.bForm, PURSE_FORM_SHORT_ID);
    EXPECT_EQ(r.wAppId, 0x0101);
    EXPECT_STREQ(r.szLabel, "CARTEIRA ANTIGA ");
    EXPECT_EQ(r.bOptions2, 2);
    EXPECT_EQ(r.dwPinThreshold, 5000u);
    EXPECT_EQ(r.wGraceDays, 30);
    EXPECT_EQ(ParseApp(2, &r), PP_ERR_PURSE_RECORD_LENGTH);
    EXPECT_EQ(ParseApp(3, &r), PP_ERR_PURSE_RECORD_LENGTH);
}

TEST_F(MpbExample, WithoutTheLibraryNoRecordIsReadAndNoProductAccepted) {
    UseLibrary("");
    char list[PURSE_APP_LIST_MAX + 1];
    EXPECT_EQ(PurseReadAppList(list), PP_ERR_NO_PURSE_LIBRARY);
    // The list was not initialised, so this shows that a failed read still leaves an empty string
    // behind.
    EXPECT_STREQ(list, "");
    // The example file says mode 1, but without a library it is not consulted and the mode is 0.
    EXPECT_EQ(PurseRecordMode(), 0);
    EXPECT_FALSE(PurseProductAccepted("4761739001010010", "201", 0, nullptr, nullptr));
    // This library loads but lacks a needed function, which gives a different error and the same
    // refusal of products.
    UseLibrary(kMpbLacking);
    EXPECT_EQ(PurseReadAppList(list), PP_ERR_NO_LIBRARY_FUNCTION);
    EXPECT_FALSE(PurseProductAccepted("4761739001010010", "201", 0, nullptr, nullptr));
}

}  // namespace
}  // namespace tk_test
