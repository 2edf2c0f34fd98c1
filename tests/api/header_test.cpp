// The public header: record layouts of this platform, and the header compiled as C.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "tornikel.h"
#include "support/temp_dir.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
// 64-bit: natural alignment for the natural forms, byte packing for the packed ones.
static_assert(sizeof(CardRequest) == 80);
// Hosts fill these records directly, so a moved field would be read from the wrong place; the
// asserts stop the build instead. A pointer needs an offset that is a multiple of 8 here, hence 8
// after the short leading size field.
static_assert(offsetof(CardRequest, pfnAbort) == 8);
static_assert(offsetof(CardRequest, wCardType) == 72);
// The last byte sits at 78 and ends at 79; tail padding then rounds the record up to 80, a
// multiple of its 8-byte alignment.
static_assert(offsetof(CardRequest, bAppByte) == 78);
static_assert(sizeof(CardRequestPacked) == 69);
// 14 is no multiple of 8, so a pointer can sit there only with byte packing. Likewise the last
// byte at 68 gives a size of 69, with no tail padding.
static_assert(offsetof(CardRequestPacked, pszDate) == 14);
static_assert(offsetof(CardRequestPacked, bAppByte) == 68);
static_assert(sizeof(PinRequest) == 56);
// The two-byte key number ends at 38, so two padding bytes bring the working key pointer to 40 and
// the PIN block pointer to 48, which ends at 56.
static_assert(offsetof(PinRequest, wMasterKey) == 36);
static_assert(offsetof(PinRequest, pszPinBlock) == 48);
static_assert(sizeof(PinRequestShort) == 50);
// The short form places the message pointer ahead of the timeout: 2 bytes of size plus 8 of
// pointer give 10. It is not just a packed copy of the natural form.
static_assert(offsetof(PinRequestShort, iTimeout) == 10);
static_assert(offsetof(PinRequestShort, pszPinBlock) == 42);
static_assert(sizeof(PurseDebitRequest) == 48);
static_assert(offsetof(PurseDebitRequest, dwAmount) == 16);
static_assert(offsetof(PurseDebitRequest, wLogStatus) == 42);
#endif

namespace {

// A C translation unit that uses every declaration of the header.
const char kCUnit[] = R"(#include "tornikel.h"

static int16_t TK_API NoAbort(void) { return 0; }

int main(void) {
    int16_t (TK_API *fn0)(void) = PP_iOpen;
    const char* (TK_API *ident)(void) = PP_pszIdentification;
    int16_t (TK_API *fnText)(const char*) = PP_iDisplay;
    int16_t (TK_API *getPin)(PinRequest*) = PP_iGetPIN;
    int16_t (TK_API *getCard)(CardRequest*) = PP_iGetCard;
    int16_t (TK_API *getString)(const char*, int16_t, int16_t, int32_t, PP_ABORT_FN, char*) =
        PP_iGetString;
    int16_t (TK_API *waitKey)(int16_t, PP_ABORT_FN) = PP_iWaitKey;
    int16_t (TK_API *magRead)(int16_t, int16_t, char*) = PP_iMagCardRead;
    int16_t (TK_API *caps)(int16_t, int16_t, int16_t*, uint8_t*) = PP_iSCGetCapabilities;
    int16_t (TK_API *xmit)(int16_t, int16_t, const uint8_t*, int16_t*, uint8_t*) =
        PP_iSCTransmit;
    int16_t (TK_API *verify)(int16_t, const char*, int16_t, const uint8_t*, int16_t,
                             PP_ABORT_FN, uint8_t*) = PP_iSCVerifyPIN;
    int16_t (TK_API *check)(const char*, uint32_t*) = PP_iMPCheckPurse;
    int16_t (TK_API *black)(uint16_t*) = PP_iMPBlackList;
    int16_t (TK_API *debit)(PurseDebitRequest*) = PP_iMPDebit;
    int16_t (TK_API *info)(char*, char*) = PP_iMPGetCardInfo;
    int16_t (TK_API *balance)(uint32_t*) = PP_iMPGetBalance;
    CardRequest card = {0};
    CardRequestPacked packed = {0};
    PinRequest pin = {0};
    PinRequestShort pinShort = {0};
    PurseDebitRequest request = {0};
    card.wSize = PP_CARD_REQUEST_SIZE;
    card.pfnAbort = NoAbort;
    packed.wSize = PP_CARD_REQUEST_PACKED_SIZE;
    pin.wSize = PP_PIN_REQUEST_SIZE;
    pinShort.wSize = PP_PIN_REQUEST_SHORT_SIZE;
    request.wSize = PP_PURSE_DEBIT_REQUEST_SIZE;
    (void)fn0; (void)ident; (void)fnText; (void)getPin; (void)getCard; (void)getString;
    (void)waitKey; (void)magRead; (void)caps; (void)xmit; (void)verify; (void)check;
    (void)black; (void)debit; (void)info; (void)balance; (void)PP_iClose; (void)PP_iMagCardWait;
    (void)PP_iSCPower; (void)PP_iRemoveCard; (void)PP_iMPShowBalance; (void)PP_iMPReadLog;
    (void)PP_iMPGetSamInfo;
    return card.wSize + packed.wSize + pin.wSize + pinShort.wSize + request.wSize +
           PP_ERR_NOT_OPEN + PP_KEY_CLEAR + PP_ERR_PURSE_ACCESS + PP_ERR_FILE_INVALIDATED;
}
)";

// Asks the shell whether the command exists and discards its output; an exit status of 0 means
// found. The name is joined into the command line, so it must be one plain word.
bool HaveCompiler(const std::string& compiler) {
    return std::system(("command -v " + compiler + " >/dev/null 2>&1").c_str()) == 0;
}

class HeaderAsC : public ::testing::Test {
   protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no compiler is started
        // without a directory.
        ASSERT_FALSE(temp_.Dir().empty());
        dir_ = temp_.Dir();
        temp_.Write("unit.c", kCUnit);
    }
    // Returns the shell status, 0 when the unit is accepted. -Werror makes any warning a failure,
    // which is why the C unit casts its unused names to void. TK_SOURCE_DIR must be a string
    // literal, as it is joined to its neighbours at compile time.
    int Compile(const std::string& compiler, const std::string& flags) {
        const std::string cmd = compiler + " -std=c11 -Wall -Wextra -Werror -pedantic " + flags +
                                " -I" TK_SOURCE_DIR "/include -fsyntax-only " + dir_ + "/unit.c";
        return std::system(cmd.c_str());
    }
    tk_test::TempDir temp_{"tk-header"};
    std::string dir_;
};

}  // namespace

TEST_F(HeaderAsC, TheHeaderCompilesAsCForHostsAndForTheLibrary) {
    // A machine without the compiler skips the test and does not fail it.
    if (!HaveCompiler("cc")) GTEST_SKIP() << "no C compiler";
    EXPECT_EQ(Compile("cc", ""), 0);
    // The second pass takes the header through its library-side macro setting, which hosts do not
    // define.
    EXPECT_EQ(Compile("cc", "-DTK_BUILDING_LIBRARY"), 0);
}

TEST_F(HeaderAsC, The32BitWindowsLayoutsHoldTheirSizesAndOffsets) {
    // The header's static_asserts check every offset of the 32-bit forms.
    const std::string compiler = "i686-w64-mingw32-gcc";
    if (!HaveCompiler(compiler)) GTEST_SKIP() << "no 32-bit Windows C compiler";
    // A syntax-only run still evaluates static_asserts, so the layouts are checked without linking
    // or running a 32-bit program. The asserts at the top of the file apply to 64-bit builds only.
    EXPECT_EQ(Compile(compiler, ""), 0);
    EXPECT_EQ(Compile(compiler, "-DTK_BUILDING_LIBRARY"), 0);
}
