// The purse queries: balance, check, display, card information, module identity, the
// invalidation and the log walk, with the purse session, the option flags and the card.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/canary_buffer.h"
#include "purse/purse_script.h"
#include "purse/purse_session.h"
#include "tornikel.h"

using tk_test::PurseScript;

TEST(PurseQueries, BalanceCheckAndDisplayFollowThePurseAndTheOptionFlags) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    uint32_t balance = 0;
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_OK);
    EXPECT_EQ(balance, 10000u);
    EXPECT_EQ(PP_iMPShowBalance(), PP_OK);
    balance = 0;
    EXPECT_EQ(PP_iMPCheckPurse("OBRIGADO", &balance), PP_OK);
    EXPECT_EQ(balance, 10000u);
    // With flags 0 the check shows the balance and ignores the caller's text. With 0x20, and below
    // with 0x08, it shows the caller's text instead, which is why OBRIGADO appears only twice in
    // the list of displays.
    g_purseApp.bOptions = 0x20;
    balance = 0;
    EXPECT_EQ(PP_iMPCheckPurse("OBRIGADO", &balance), PP_OK);
    EXPECT_EQ(balance, 10000u);
    EXPECT_EQ(PP_iMPShowBalance(), PP_OK);  // only 0x08 refuses the display
    g_purseApp.bOptions = 0x08;
    EXPECT_EQ(PP_iMPShowBalance(), PP_ERR_PURSE_DISABLED);
    // The bench records a text before it fails it, so this OBRIGADO is still listed. The preset 5
    // proves that the check writes 0 to the balance when the display fails, although the session
    // holds 10000.
    s.failDisplayOf = "OBRIGADO";
    balance = 5;
    EXPECT_EQ(PP_iMPCheckPurse("OBRIGADO", &balance), PP_ERR_COMM);
    EXPECT_EQ(balance, 0u);
    EXPECT_EQ(s.Shown(), (std::vector<std::string>{"SALDO DISPONIVEL\rR$   100,00",
                                                   "SALDO DISPONIVEL\rR$   100,00", "OBRIGADO",
                                                   "SALDO DISPONIVEL\rR$   100,00", "OBRIGADO"}));

    g_purseSession.wPurseKind = PURSE_KIND_NONE;
    // Without a purse card the output is set to 0 as well, so a caller never keeps an old balance.
    // No query in this test sends a command to the card or the module; all of them work from the
    // session.
    balance = 5;
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NO_PURSE_CARD);
    EXPECT_EQ(balance, 0u);
    EXPECT_EQ(PP_iMPCheckPurse("x", &balance), PP_ERR_NO_PURSE_CARD);
    EXPECT_EQ(PP_iMPShowBalance(), PP_ERR_NO_PURSE_CARD);
    EXPECT_TRUE(s.Sent().empty());
}

TEST(PurseQueries, CardInfoGivesAtMostNineteenDigitsAndTheName) {
    PurseScript s;
    tk_test::SetChipPurseSession();  // a card number of 20 characters
    CanaryBuffer<PP_PAN_SIZE> pan;
    CanaryBuffer<PP_NAME_SIZE> name;
    EXPECT_EQ(PP_iMPGetCardInfo(pan.text(), name.text()), PP_OK);
    // The session holds 20 characters ending in '?'. The cut at 19 drops that last one and leaves
    // the digits.
    EXPECT_STREQ(pan.text(), "6012345678901234567");
    EXPECT_STREQ(name.text(), "SILVA/ANA");
    EXPECT_TRUE(pan.guardsIntact());
    EXPECT_TRUE(name.guardsIntact());
    // A name of the full PURSE_NAME_MAX characters must come back whole and terminated without
    // touching the guards.
    std::memset(g_purseSession.szName, 'N', PURSE_NAME_MAX);
    EXPECT_EQ(PP_iMPGetCardInfo(pan.text(), name.text()), PP_OK);
    EXPECT_EQ(std::string(name.text()), std::string(PURSE_NAME_MAX, 'N'));
    EXPECT_TRUE(name.guardsIntact());
    g_purseSession.wPurseKind = PURSE_KIND_NONE;
    // Both buffers still hold the previous card's data here, so the empty strings show that a
    // refusal clears them.
    EXPECT_EQ(PP_iMPGetCardInfo(pan.text(), name.text()), PP_ERR_NO_PURSE_CARD);
    EXPECT_STREQ(pan.text(), "");
    EXPECT_STREQ(name.text(), "");
}

TEST(PurseQueries, SamInfoOfAClass01ModuleAndRefusalOfAnInterindustryOne) {
    CanaryBuffer<PP_SAM_INFO_LEN> out;
    {
        // Each case has its own block because only one script may be installed at a time: the
        // destructor must run before the next one is built. No answer to reset is set here, which
        // makes this a class 01 module.
        PurseScript s;
        s.Sam("01 A4 02 00 02 CC 40", "90 00")
            .Sam("01 B0 00 00 08", "01 23 45 67 89 AB CD EF 90 00");
        EXPECT_EQ(PP_iMPGetSamInfo(out.text()), PP_OK);
        // The 8 bytes read come out as 16 hexadecimal characters, which fill the buffer without a
        // terminating zero.
        EXPECT_EQ(out.bytes(PP_SAM_INFO_LEN), "0123456789ABCDEF");
        EXPECT_TRUE(out.guardsIntact());
        EXPECT_TRUE(s.Finished()) << s.Left();
        EXPECT_EQ(s.SamPower(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
    }
    {
        PurseScript m;
        m.Sam("01 A4 02 00 02 CC 40", "6A 82");
        EXPECT_EQ(PP_iMPGetSamInfo(out.text()), PP_ERR_SAM_FAILURE);
        // The module slot is switched off again after a refused selection too, so each way out
        // pairs power on with power off.
        EXPECT_EQ(m.SamPower(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
    }
    {
        PurseScript iso;
        iso.SamAtr("3B 6B 00 00 80 65 A2 01 01 01 3D 72 83 90 00")
            .Sam("00 A4 00 00 00", "6F 0B 84 02 3F 00 A5 05 DF 50 02 31 44 90 00");
        // The x filling shows how far the call writes: on this refusal it clears 8 bytes and
        // leaves the other 8 as they were.
        std::memset(out.data, 'x', PP_SAM_INFO_LEN);
        EXPECT_EQ(PP_iMPGetSamInfo(out.text()), PP_ERR_INTERNAL);
        EXPECT_EQ(out.bytes(PP_SAM_INFO_LEN), std::string(8, '\0') + "xxxxxxxx");
        EXPECT_TRUE(iso.Finished()) << iso.Left();
        EXPECT_EQ(iso.SamPower(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
    }
}

TEST(PurseQueries, BlackListInvalidatesOnlyWhenOptionFlags2AskForIt) {
    {
        PurseScript s;
        tk_test::SetPurseCardSession();
        uint16_t done = 7;
        EXPECT_EQ(PP_iMPBlackList(&done), PP_OK);
        // With option flags 2 at 0 the call reports 1 and succeeds without sending anything, and
        // the card's session stays open.
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(s.Sent().empty());
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CARD);
    }
    {
        // A chip purse: output 0, result 0, nothing sent, the session stays.
        PurseScript s;
        tk_test::SetChipPurseSession();
        g_purseApp.bOptions2 = 0x02;
        uint16_t done = 7;
        EXPECT_EQ(PP_iMPBlackList(&done), PP_OK);
        EXPECT_EQ(done, 0);
        EXPECT_TRUE(s.Sent().empty());
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_CHIP);
    }
    {
        // A purse card proper: back to the parent, the session closed, module set up for
        // 5000, the protected INS 04 with the value 6E 52 00.
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_purseApp.bOptions2 = 0x02;
        // In the module's first 86 command, 50 00 is followed by 23 45 67 89 01 23, the twelve
        // digits of card number 6012345678901234 before its last one. The card's 8-byte challenge
        // goes to the module in the second 86. The module's 8-byte result is then appended to the
        // 8 bytes it was computed over, hence the length 10 hexadecimal (16) in the card command.
        s.Card("A0 A4 03 00 00", "90 00")
            .Sam("01 A4 02 00 02 6F 52", "90 00")
            .Sam("01 A4 02 00 01 C3", "90 00")
            .Sam("01 86 00 00 08 50 00 23 45 67 89 01 23", "90 00")
            .Sam("01 E8 00 00 00", "90 00")
            .Card("A0 84 00 00 08", "01 02 03 04 05 06 07 08 90 00")
            .Sam("01 86 00 00 08 01 02 03 04 05 06 07 08", "90 00")
            .Sam("01 54 00 00 08 A0 04 00 00 00 6E 52 00", "90 00")
            .Sam("01 5A 00 00 08", "11 12 13 14 15 16 17 18 90 00")
            .Card("A0 04 00 00 10 A0 04 00 00 00 6E 52 00 11 12 13 14 15 16 17 18", "69 85");
        // The output pointer may be null. The card's 69 85 to the last command becomes
        // PP_ERR_PURSE_ACCESS.
        EXPECT_EQ(PP_iMPBlackList(nullptr), PP_ERR_PURSE_ACCESS);
        EXPECT_TRUE(s.Finished()) << s.Left();
        // The session is closed even though the card refused the invalidation, so the next call
        // finds no purse card and a new recognition is needed.
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
        EXPECT_EQ(s.SamPower(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
        EXPECT_EQ(PP_iMPBlackList(nullptr), PP_ERR_NO_PURSE_CARD);
    }
}

namespace {

// Builds one log entry with its status word: 3 bytes of counter and kind, the 6 given bytes and 15
// fixed ones make the 24 (18 hexadecimal) that the read command asks for. Any kind other than 3
// becomes 00, the empty entry.
std::string Entry(uint8_t kind, const char* amountAndBalance) {
    return std::string("00 10 ") + (kind == 3 ? "03 " : "00 ") + amountAndBalance +
           " 07 5B CD 15 07 31 23 47 89 85 1E 41 41 42 43 90 00";
}

}  // namespace

TEST(PurseQueries, ReadLogWalksTheEntriesSkippingEmptyOnesAndStartsAgainAfterTheEnd) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    support::Bytes selection(5, 0x00);
    // The fifth byte of the selection data is the number of entries in the log.
    selection[4] = 3;
    // The second round is needed because the walk selects the file again after the end. Only its
    // selection and first entry are used, so the test doesn't ask whether the script is finished.
    for (int round = 0; round < 2; ++round) {
        s.CardSelect("00 F1", "52 40", selection)
            .Card("A0 B2 00 02 18", Entry(3, "00 05 DC 00 21 34"))
            .Card("A0 B2 00 02 18", Entry(0, "00 00 00 00 00 00"))
            .Card("A0 B2 00 02 18", Entry(3, "00 00 64 00 20 D0"));
    }
    CanaryBuffer<PP_LOG_OUTPUT_SIZE> out;
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_OK);
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE),
              "0001603    1500    8500123456789073046602401151030AABC");
    // iLogPos counts the entries still to be read: 3 less the one just returned.
    EXPECT_EQ(g_purseSession.iLogPos, 2);
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_OK);
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE).substr(0, 23), "0001603     100    8400");
    // This call read two entries, the empty one and the one it returned, so the count falls from 2
    // to 0.
    EXPECT_EQ(g_purseSession.iLogPos, 0);
    // The end is reported without a command and fills the output with spaces. The position -1
    // makes the next call select the file anew.
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_ERR_PURSE_LOG_END);
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE), std::string(PP_LOG_OUTPUT_SIZE, ' '));
    EXPECT_EQ(g_purseSession.iLogPos, -1);
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_OK);  // the first entry again
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE).substr(0, 23), "0001603    1500    8500");
    EXPECT_TRUE(out.guardsIntact());
    // Flag 0x10 refuses the log even in the middle of a walk.
    g_purseApp.bOptions = 0x10;
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_ERR_PURSE_DISABLED);
}

TEST(PurseQueries, ReadLogOfAnEmptyLogOrNoLogFileEndsAtOnce) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    support::Bytes selection(5, 0x00);
    // Three calls are scripted: a log with 0 entries, a missing file (6A 82), and selection data
    // of 4 bytes, too short to hold the count. The first two are a normal end of the log, the
    // third is a length error.
    s.CardSelect("00 F1", "52 40", selection).Card("A0 A4 00 F1 02 52 40", "6A 82");
    s.CardSelect("00 F1", "52 40", support::Bytes(4, 0x00));
    char out[PP_LOG_OUTPUT_SIZE];
    EXPECT_EQ(PP_iMPReadLog(out), PP_ERR_PURSE_LOG_END);
    EXPECT_EQ(g_purseSession.iLogPos, -1);
    EXPECT_EQ(PP_iMPReadLog(out), PP_ERR_PURSE_LOG_END);
    EXPECT_EQ(PP_iMPReadLog(out), PP_ERR_PURSE_LENGTH);
    EXPECT_TRUE(s.Finished()) << s.Left();
}

TEST(PurseQueries, ChipPurseLogCountsFromCaAndReportsKindsOneAndThree) {
    PurseScript s;
    tk_test::SetChipPurseSession();
    const std::string record =
        "00 09 03 00 00 03 E8 00 00 23 28 12 34 56 78 90 12 34 50 12 37 89 85 1E 00 00 00 00 00 "
        "00 00 00 90 00";
    // CA 01 02 is tag, length 1 and count 2. Records are read from that number downwards, so
    // record 2 comes first and is skipped for its kind, and record 1 is returned.
    s.Card("00 CA 01 08 00", "CA 01 02 90 00")
        .Card("00 B2 02 0C 00", "00 08 02 00 90 00")  // kind 2: not reported
        .Card("00 B2 01 0C 00", record);
    CanaryBuffer<PP_LOG_OUTPUT_SIZE_CURRENCY> out;
    // Mode 1 selects the longer output, but a chip record gets no spaces after the balance: its 53
    // characters are padded at the end to 57.
    s.records.SetMode(1);
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_OK);
    EXPECT_EQ(out.bytes(PP_LOG_OUTPUT_SIZE_CURRENCY),
              "0000903    1000    9000123456789012345002912401151030    ");
    EXPECT_TRUE(out.guardsIntact());
    // Record 1 was the last, so the end comes without another command.
    EXPECT_EQ(PP_iMPReadLog(out.text()), PP_ERR_PURSE_LOG_END);
    EXPECT_TRUE(s.Finished()) << s.Left();
}

TEST(PurseQueries, ChipPurseLogCountMalformedOrRefused) {
    PurseScript bad;
    tk_test::SetChipPurseSession();
    // The count must be one byte long: length 2 is a coding error, and so is a refusal with 6A 88.
    // The second call asks the card again, so a failed count isn't kept.
    bad.Card("00 CA 01 08 00", "CA 02 00 02 90 00").Card("00 CA 01 08 00", "6A 88");
    char out[PP_LOG_OUTPUT_SIZE_CURRENCY];
    EXPECT_EQ(PP_iMPReadLog(out), PP_ERR_CARD_CODING);
    EXPECT_EQ(PP_iMPReadLog(out), PP_ERR_CARD_CODING);
    EXPECT_TRUE(bad.Finished()) << bad.Left();
}
