// The translation of link codes into host codes by their numbers, as a host that compares
// results with plain numbers sees them; the named constants must carry the same numbers.
#include <gtest/gtest.h>

#include "slot/translate.h"
#include "link/codes.h"
#include "tornikel.h"

// Both columns are plain numbers on purpose, so a changed constant cannot alter input and
// expectation together. The two sides number their codes independently: link -8 becomes host -2,
// while link -9 becomes host -8. Several link codes may share one host code, as -404, -90 and -5
// do with -12.
TEST(HostCodeNumbers, EveryLinkCodeOfTheTableGivesItsHostNumber) {
    // The digit characters 48 to 57 pass unchanged. Their neighbours 47 and 58 have no row and
    // give -7, the host's internal error, as does any other code here that the table does not
    // know, such as 9.
    struct Row {
        int16_t internal;
        int16_t host;
    } rows[] = {
        {0, 0},      {-450, 1},   {-451, 2},   {-452, 3},  {-453, 4},  {-408, 8},  {-8, -2},
        {-400, -3},  {-402, -4},  {-97, -4},   {-1, -5},   {-9, -8},   {-80, -11}, {-403, -11},
        {-404, -12}, {-90, -12},  {-82, -12},  {-12, -12}, {-11, -12}, {-5, -12},  {-2, -12},
        {-405, -14}, {-407, -21}, {-406, -25}, {-94, -32}, {-93, -33}, {-92, -34}, {-91, -34},
        {-10, -35},  {48, 48},    {53, 53},    {57, 57},   {-3, -7},   {-6, -7},   {-81, -7},
        {-83, -7},   {-84, -7},   {-7, -7},    {-401, -7}, {47, -7},   {58, -7},   {9, -7},
    };
    // The link code is printed on failure, because the host code alone would not tell which of
    // several rows broke.
    for (const Row& r : rows) EXPECT_EQ(TranslateCode(r.internal), r.host) << r.internal;
}

// Hosts compare against these values, so renumbering a constant breaks them even when this code
// still compiles and agrees with itself. A test that uses names on both sides would not notice
// such a change.
TEST(HostCodeNumbers, TheNamedCodesCarryTheirNumbers) {
    // The name is kept as text beside the value, since the constant reaches the loop as a bare
    // number.
    struct Named {
        const char* name;
        int value;
        int number;
    } names[] = {
        {"PP_OK", PP_OK, 0},
        {"PP_KEY_F1", PP_KEY_F1, 1},
        {"PP_KEY_F2", PP_KEY_F2, 2},
        {"PP_KEY_F3", PP_KEY_F3, 3},
        {"PP_KEY_F4", PP_KEY_F4, 4},
        {"PP_KEY_CLEAR", PP_KEY_CLEAR, 8},
        {"PP_ERR_PARAM", PP_ERR_PARAM, -2},
        {"PP_ERR_TIMEOUT", PP_ERR_TIMEOUT, -3},
        {"PP_ERR_CANCELLED", PP_ERR_CANCELLED, -4},
        {"PP_ERR_ALREADY_OPEN", PP_ERR_ALREADY_OPEN, -5},
        {"PP_ERR_NOT_OPEN", PP_ERR_NOT_OPEN, -6},
        {"PP_ERR_INTERNAL", PP_ERR_INTERNAL, -7},
        {"PP_ERR_NOT_SUPPORTED", PP_ERR_NOT_SUPPORTED, -8},
        {"PP_ERR_PORT", PP_ERR_PORT, -11},
        {"PP_ERR_COMM", PP_ERR_COMM, -12},
        {"PP_ERR_BAD_ANSWER", PP_ERR_BAD_ANSWER, -14},
        {"PP_ERR_NO_TRACK", PP_ERR_NO_TRACK, -21},
        {"PP_ERR_MASTER_KEY", PP_ERR_MASTER_KEY, -25},
        {"PP_ERR_SLOT", PP_ERR_SLOT, -31},
        {"PP_ERR_READER_2", PP_ERR_READER_2, -32},
        {"PP_ERR_READER_3", PP_ERR_READER_3, -33},
        {"PP_ERR_READER_ANSWER", PP_ERR_READER_ANSWER, -34},
        {"PP_ERR_NOT_READY", PP_ERR_NOT_READY, -35},
        {"LNK_ALREADY", LNK_ALREADY, -1},
        {"LNK_NO_DRIVER_FN", LNK_NO_DRIVER_FN, -3},
        {"LNK_NO_DRIVER", LNK_NO_DRIVER, -6},
        {"LNK_PARAM", LNK_PARAM, -8},
        {"LNK_UNSUPPORTED", LNK_UNSUPPORTED, -9},
        {"LNK_NOT_OPEN", LNK_NOT_OPEN, -10},
        {"LNK_NO_RECORD", LNK_NO_RECORD, -11},
        {"LNK_OVERFLOW", LNK_OVERFLOW, -12},
        {"LNK_PORT", LNK_PORT, -80},
        {"LNK_BYTE_TIMEOUT", LNK_BYTE_TIMEOUT, -81},
        {"LNK_RX_ERROR", LNK_RX_ERROR, -83},
        {"LNK_WRITE", LNK_WRITE, -84},
        {"LNK_SC_NO_ANSWER", LNK_SC_NO_ANSWER, -90},
        {"LNK_SC_BAD_ANSWER", LNK_SC_BAD_ANSWER, -91},
        {"LNK_SC_STATUS", LNK_SC_STATUS, -92},
        {"LNK_SC_STATUS3", LNK_SC_STATUS3, -93},
        {"LNK_SC_STATUS2", LNK_SC_STATUS2, -94},
        {"LNK_SC_ABORTED", LNK_SC_ABORTED, -97},
        {"LNK_TIMEOUT", LNK_TIMEOUT, -400},
        {"LNK_CANCEL", LNK_CANCEL, -402},
        {"LNK_NO_ANSWER", LNK_NO_ANSWER, -404},
        {"LNK_UNEXPECTED", LNK_UNEXPECTED, -405},
        {"LNK_KEY_REFUSED", LNK_KEY_REFUSED, -406},
        {"LNK_NO_TRACK", LNK_NO_TRACK, -407},
        {"LNK_KEY_CLEAR", LNK_KEY_CLEAR, -408},
        {"LNK_KEY_F1", LNK_KEY_F1, -450},
        {"LNK_KEY_F2", LNK_KEY_F2, -451},
        {"LNK_KEY_F3", LNK_KEY_F3, -452},
        {"LNK_KEY_F4", LNK_KEY_F4, -453},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists every constant that moved.
    for (const Named& n : names) EXPECT_EQ(n.value, n.number) << n.name;
}
