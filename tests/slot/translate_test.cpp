/*
 * Checks the translation of link codes into host codes by name: the codes with a row, the digit
 * keys that pass through, and the fallback for the rest.
 */
#include <gtest/gtest.h>

#include "slot/translate.h"
#include "link/codes.h"
#include "tornikel.h"

// The mapping is many to one, so a host code cannot be turned back into its link code. Rows with a
// bare number on the left expect a translation just the same.
TEST(TranslateCode, EveryRowOfTheTableGivesItsHostCode) {
    struct Case {
        int16_t internal;
        int16_t host;
    } cases[] = {
        {LNK_OK, PP_OK},
        {LNK_KEY_F1, PP_KEY_F1},
        {LNK_KEY_F2, PP_KEY_F2},
        {LNK_KEY_F3, PP_KEY_F3},
        {LNK_KEY_F4, PP_KEY_F4},
        {LNK_KEY_CLEAR, PP_KEY_CLEAR},
        {LNK_PARAM, PP_ERR_PARAM},
        {LNK_TIMEOUT, PP_ERR_TIMEOUT},
        {LNK_CANCEL, PP_ERR_CANCELLED},
        {LNK_SC_ABORTED, PP_ERR_CANCELLED},
        {LNK_ALREADY, PP_ERR_ALREADY_OPEN},
        {LNK_UNSUPPORTED, PP_ERR_NOT_SUPPORTED},
        {LNK_PORT, PP_ERR_PORT},
        {-403, PP_ERR_PORT},
        {LNK_NO_ANSWER, PP_ERR_COMM},
        {LNK_SC_NO_ANSWER, PP_ERR_COMM},
        {-82, PP_ERR_COMM},
        {LNK_OVERFLOW, PP_ERR_COMM},
        {LNK_NO_RECORD, PP_ERR_COMM},
        {-5, PP_ERR_COMM},
        {-2, PP_ERR_COMM},
        {LNK_UNEXPECTED, PP_ERR_BAD_ANSWER},
        {LNK_NO_TRACK, PP_ERR_NO_TRACK},
        {LNK_KEY_REFUSED, PP_ERR_MASTER_KEY},
        {LNK_SC_STATUS2, PP_ERR_READER_2},
        {LNK_SC_STATUS3, PP_ERR_READER_3},
        {LNK_SC_STATUS, PP_ERR_READER_ANSWER},
        {LNK_SC_BAD_ANSWER, PP_ERR_READER_ANSWER},
        {LNK_NOT_OPEN, PP_ERR_NOT_READY},
    };
    for (const Case& c : cases) EXPECT_EQ(TranslateCode(c.internal), c.host) << c.internal;
}

// A digit key is its own character code, so '5' arrives as 53 and leaves as 53.
TEST(TranslateCode, DigitKeysPassAsTheirCharacterCodes) {
    for (int16_t key = '0'; key <= '9'; ++key) EXPECT_EQ(TranslateCode(key), key);
    EXPECT_EQ(TranslateCode('5'), 53);
}

// The values sit next to known ones: 47 and 58 around the digits, -449 and -454 around the
// function keys, -401 between two rows. The host's own key codes 1 and 8 are no link codes and
// fail as well.
TEST(TranslateCode, ACodeWithoutARowIsAnInternalError) {
    const int16_t codes[] = {-3,  -6,  -7,   1,    8,    47,   58,   65,    255,   -81,
                             -83, -84, -401, -409, -449, -454, -180, -9999, 32767, -32768};
    for (int16_t code : codes) EXPECT_EQ(TranslateCode(code), PP_ERR_INTERNAL) << code;
}
