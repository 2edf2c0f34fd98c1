// PP_iMPDebit on a purse card proper with a class-01 module: the exact commands to card and
// module, the screens, the output record, wLogStatus and the purse session afterwards, for the
// main path and each step that can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "card/canary_buffer.h"
#include "config/config.h"
#include "config/purse_params.h"
#include "purse/purse_script.h"
#include "purse/purse_session.h"
#include "support/hex.h"
#include "tornikel.h"

using support::Hex;
using tk_test::PurseScript;

namespace {

// The same moment comes back in three forms: packed as 24 01 15 10 30 45 in the command before the
// proof, as 15 01 24 10 30 45 in the output record, and as the day against which the purse expiry
// is judged.
const char kDateTime[] = "20240115103045";
// Seven bits of year, four of month and five of day: 27 * 512 + 12 * 32 + 31 = 14239, or 37 9F.
const uint16_t kExpiry2027 = 27 << 9 | 12 << 5 | 31;  // 31 December 2027
// The debit and the log entry get different challenges, so a log entry computed with the challenge
// of the debit would not match the script.
const char kChallenge[] = "C1 C2 C3 C4 C5 C6 C7 C8";
const char kChallenge2[] = "D1 D2 D3 D4 D5 D6 D7 D8";
// Stands in the answers for both MACs; what matters is that these eight bytes reach the card
// unchanged behind the data they cover.
const char kMac[] = "4D 41 43 31 4D 41 43 32";
// Sixteen bytes that appear in the output record as 32 hexadecimal characters; without a proof, 32
// characters '0' take their place.
const char kProof[] = "11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00";
// Debit data of 1000 with counter 16, MAC input of the UPDATE BINARY (value C4 52 11).
const char kDebitInput[] =
    "A0 D6 00 00 0C C4 52 11 00 03 E8 FB 00 00 10 00 00 00 00 00 00 00 00 00";
// The log entry of that debit (transaction 1234, product '1', '?' 123456789, 'T' 7, 'Q' AABC)
// in the MAC input of the UPDATE RECORD (value CA 52 40).
const char kLogInput[] =
    "A0 DC 00 02 18 CA 52 40 00 10 03 00 03 E8 00 23 28 07 5B CD 15 07 10 4D 27 89 85 1E "
    "41 41 42 43";

// The request points into the buffer of the same object, so a Debit must stay where it was built:
// a copy would still have pOutput aimed at the first one's buffer.
struct Debit {
    PurseDebitRequest request = {};
    // Sized for the longer currency record even where the shorter one is expected, so that bytes
    // written past the short record can be seen.
    CanaryBuffer<PP_DEBIT_OUTPUT_SIZE_CURRENCY> out;
    explicit Debit(uint32_t amount = 1000) {
        request.wSize = sizeof(PurseDebitRequest);
        request.iTimeout = 30;
        request.dwAmount = amount;
        request.wTransNo = 1234;
        request.pszDateTime = kDateTime;
        request.pOutput = out.data;
        // Both result fields start at 7, so a call that leaves them unwritten shows up: wReceipt
        // is expected as 0 or 1 afterwards, and wLogStatus as one of the PP_LOG values.
        request.wReceipt = 7;
        request.wLogStatus = 7;
    }
    std::string Output(int n) const { return out.bytes(n); }
};

// The selections of the key file (mask) and the purse file 5210 (status 10: key number 0).
void ScriptSelections(PurseScript& s, uint8_t mask = 0x00, uint8_t status = 0x10,
                      uint32_t balance = 10000, const std::string& file = "52 10") {
    // With mask 00 no key is offered, and the key setup goes on without a SELECT KEY. The second
    // selection returns status, expiry and balance, which are judged before the module is used; a
    // test changes them here to provoke a refusal.
    s.CardSelect("00 F1", "52 20", tk_test::KeyFileSelection(mask));
    s.CardSelect("00 F1", file, tk_test::PurseFileSelection(status, kExpiry2027, balance));
}

// A module started for the debit: key file 6F52, key record C3, the PAN, the derivation with
// mode 01, the card's challenge.
void ScriptKeySetup(PurseScript& s, const std::string& mode = "01") {
    // The derivation block is 52 00 and twelve digits of the PAN 6012345678901234: 234567890123,
    // so the first three digits and the last one are left out. The challenge is fetched from the
    // card after the derivation and handed straight to the module, since the MAC that follows
    // depends on both.
    s.Sam("01 A4 02 00 02 6F 52", "90 00")
        .Sam("01 A4 02 00 01 C3", "90 00")
        .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
        .Sam("01 E8 " + mode + " 00 00", "90 00")
        .Card("A0 84 00 00 08", std::string(kChallenge) + " 90 00")
        .Sam(std::string("01 86 00 00 08 ") + kChallenge, "90 00");
}

// The length byte is worked out from the input, so the same helper serves the 24 bytes of the
// debit (18) and the 32 of the log entry (20). The module takes the input with 01 54 and gives the
// MAC with a separate 01 5A.
void ScriptMac(PurseScript& s, const std::string& input) {
    size_t n = Hex(input).size();
    char lc[3];
    std::snprintf(lc, sizeof lc, "%02X", static_cast<unsigned>(n));
    s.Sam("01 54 00 00 " + std::string(lc) + " " + input, "90 00")
        .Sam("01 5A 00 00 08", std::string(kMac) + " 90 00");
}

// The card receives the MAC input whole, its inner header A0 D6 00 00 0C included, and then the
// MAC: 24 + 8 = 32 bytes, length 20. Inside, 5 bytes of header, 3 of prefix and 12 of data make
// 20, and four zeros fill up to 24. The data begin with 00 03 E8, the amount 1000.
void ScriptUpdateBinary(PurseScript& s) {
    ScriptMac(s, kDebitInput);
    s.Card(std::string("A0 D6 00 00 20 ") + kDebitInput + " " + kMac, "90 00");
}

// The proof is asked for in two steps, first the date and time filled up to eight bytes, then the
// reading of 24 bytes. These are 00 23 28 (the new balance 9000), 00 00 11 (one above the debit's
// counter 16), two zero bytes and the sixteen of the proof.
void ScriptProof(PurseScript& s) {
    s.Card("A0 86 00 00 08 24 01 15 10 30 45 00 00", "90 00")
        .Card("A0 B0 00 00 18", std::string("00 23 28 00 00 11 00 00 ") + kProof + " 90 00");
}

// The log entry needs its own derivation with mode 02 and a fresh challenge; the keys and the
// challenge of the debit are not used again. Only the key file and key record stay selected from
// the setup, which is why they are missing here.
void ScriptLogEntry(PurseScript& s) {
    s.Card("A0 A4 00 F1 02 52 40", "90 00")
        .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
        .Sam("01 E8 02 00 00", "90 00")
        .Card("A0 84 00 00 08", std::string(kChallenge2) + " 90 00")
        .Sam(std::string("01 86 00 00 08 ") + kChallenge2, "90 00");
    // The 24 data bytes of the entry include 00 10 for the counter 16, 00 03 E8 for the amount, 00
    // 23 28 for the balance left and 07 5B CD 15 for 123456789. The digits 1 04D2 give product 1
    // and transaction 1234. With 5 + 3 bytes in front the input is 32 bytes, and the command
    // carries 40 (28) with the MAC.
    ScriptMac(s, kLogInput);
    s.Card(std::string("A0 DC 00 02 28 ") + kLogInput + " " + kMac, "90 00");
}

// The output record of the debit of 1000 leaving 9000, with the given proof text.
std::string ExpectedOutput(bool currency, const std::string& proofText) {
    // Turns hexadecimal digits into raw bytes, because the record mixes packed numbers with plain
    // characters: text("001234") is three bytes, while "5210" written directly is four characters.
    auto text = [](const char* hex) {
        support::Bytes b = Hex(hex);
        return std::string(b.begin(), b.end());
    };
    std::string out = text("001234") + "1H" + text("150124103045 00001000");
    // The currency code takes two bytes, 986 and a filler B, at offset 15 behind 3 + 2 + 10 bytes.
    // What follows moves back by two, and the record grows from 98 to 100 bytes.
    if (currency) out += text("986B");
    // The card number is filled with B to twenty digits. The purse file stands at offset 53 of the
    // short record: 15 bytes in front, 7 characters, 27 packed bytes and 4 characters '0'. The
    // closing \r is its last byte.
    out += "1000000" + text("6012345678901234BBBB 2712 101B 150124 0042 00000016 00000000") +
           "0000" + "5210" + text("00009000") + proofText + "9000" + "\r";
    return out;
}

}  // namespace

TEST(PurseCardDebit, ConfirmedDebitSendsTheProtectedCommandsAndFillsTheRecord) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    s.keys = {PP_KEY_CONFIRM};
    // A CLEAR pressed earlier must not answer the question about the amount. Two waits of 0 remove
    // these keys and a third finds none left; only then does the confirmation wait with the real
    // time-out begin.
    s.staleKeys = {'5', PP_KEY_CLEAR};
    ScriptSelections(s);
    ScriptKeySetup(s);
    ScriptUpdateBinary(s);
    ScriptProof(s);
    ScriptLogEntry(s);
    Debit d;
    EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK);
    EXPECT_TRUE(s.Finished()) << s.Left();

    EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE),
              ExpectedOutput(false, "112233445566778899AABBCCDDEEFF00"));
    // Outside currency mode the record ends after 98 bytes, and the two bytes behind it must still
    // hold the buffer's fill value A5.
    EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE_CURRENCY).substr(PP_DEBIT_OUTPUT_SIZE),
              std::string(2, static_cast<char>(0xA5)));
    EXPECT_TRUE(d.out.guardsIntact());
    EXPECT_EQ(d.request.wLogStatus, PP_LOG_DONE);
    EXPECT_EQ(d.request.wReceipt, 0);
    EXPECT_EQ(s.Shown(),
              (std::vector<std::string>{"VALOR A DEBITAR\rR$   10,00   OK?", "  PROCESSANDO",
                                        "SALDO DISPONIVEL\rR$   90,00"}));
    // Stale keys thrown away with waits of 0, then the confirmation with the request's time-out.
    EXPECT_EQ(s.keyWaits, (std::vector<int16_t>{0, 0, 0, 30}));
    // The module is switched on once and off once, so the debit and the log entry share one
    // powered session.
    EXPECT_EQ(s.SamPower(), (std::vector<int16_t>{PP_POWER_ON, PP_POWER_OFF}));
    EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
    // The new balance stays in the session data although the session itself is closed; it is
    // wPurseKind that makes the later calls refuse.
    EXPECT_EQ(g_purseSession.dwBalance, 9000u);

    // The purse session is over: a second debit is refused before anything is sent.
    size_t sent = s.Sent().size();
    // The count of commands was taken before this call, so an unchanged count proves that neither
    // card nor module was addressed.
    Debit again;
    EXPECT_EQ(PP_iMPDebit(&again.request), PP_ERR_NO_PURSE_CARD);
    EXPECT_EQ(s.Sent().size(), sent);
    // Starts at 5 to show that PP_iMPGetBalance writes 0 even when it refuses, and does not hand
    // out the 9000 still held in the session.
    uint32_t balance = 5;
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NO_PURSE_CARD);
    EXPECT_EQ(balance, 0u);
}

TEST(PurseCardDebit, CurrencyModeRecordIsOneHundredBytesWithTheCurrencyCode) {
    PurseScript s;
    tk_test::SetPurseCardSession();
    // This mode puts the currency code into the record; the commands to card and module are the
    // same as without it.
    s.records.SetMode(1);
    // With the confirmation off there is no question on the display and no key is read, not even
    // to throw stale ones away, so keyWaits must stay empty.
    g_terminalSettings.bDebConf = 0;
    g_purseApp.bOptions = 0x80 | 0x20;  // receipt; balance kept off the display
    ScriptSelections(s);
    ScriptKeySetup(s);
    ScriptUpdateBinary(s);
    ScriptProof(s);
    ScriptLogEntry(s);
    Debit d;
    EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK);
    EXPECT_TRUE(s.Finished()) << s.Left();
    EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE_CURRENCY),
              ExpectedOutput(true, "112233445566778899AABBCCDDEEFF00"));
    EXPECT_EQ(d.out.data[15], 0x98);
    EXPECT_EQ(d.out.data[16], 0x6B);
    EXPECT_EQ(d.out.data[99], '\r');
    EXPECT_TRUE(d.out.guardsIntact());
    EXPECT_EQ(d.request.wReceipt, 1);
    // The last screen is blank where the balance would otherwise stand; the balance is still in
    // the output record.
    EXPECT_EQ(s.Shown(), (std::vector<std::string>{"  PROCESSANDO", ""}));
    EXPECT_TRUE(s.keyWaits.empty());
}

// After the protected UPDATE BINARY the purse is debited: a failing proof or log entry only
// sets wLogStatus, the result stays 0 and the record is complete.
TEST(PurseCardDebit, AfterTheDebitOnlyWLogStatusTellsOfTheProofAndTheLogEntry) {
    // Each script holds only what follows the accepted UPDATE BINARY, since the loop has already
    // scripted everything up to it. The proof field tells whether the record carries the card's
    // proof or zeros.
    struct Case {
        const char* name;
        void (*script)(PurseScript&);
        uint16_t logStatus;
        bool proof;
    } cases[] = {
        {"send date refused",
         [](PurseScript& s) { s.Card("A0 86 00 00 08 24 01 15 10 30 45 00 00", "69 85"); },
         PP_LOG_NO_PROOF, false},
        {"line lost at the proof",
         [](PurseScript& s) {
             // The command is sent but its answer is lost. The script ends here as in the case
             // before: without a proof no log entry is tried, so PP_LOG_NO_PROOF also means that
             // nothing was logged.
             s.Card("A0 86 00 00 08 24 01 15 10 30 45 00 00", "90 00")
                 .CardFails("A0 B0 00 00 18", PP_ERR_COMM);
         },
         PP_LOG_NO_PROOF, false},
        {"log entry: reader answer unusable",
         [](PurseScript& s) {
             // A reader error during the log entry gets a status of its own, apart from a refusal
             // by the card or a failure of the module, which both give PP_LOG_FAILED.
             ScriptProof(s);
             s.CardFails("A0 A4 00 F1 02 52 40", PP_ERR_READER_ANSWER);
         },
         PP_LOG_READER, true},
        {"log entry: reader status 2",
         [](PurseScript& s) {
             ScriptProof(s);
             s.Card("A0 A4 00 F1 02 52 40", "90 00")
                 .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
                 .Sam("01 E8 02 00 00", "90 00")
                 .CardFails("A0 84 00 00 08", PP_ERR_READER_2);
         },
         PP_LOG_READER, true},
        {"log entry refused by the card",
         [](PurseScript& s) {
             ScriptProof(s);
             s.Card("A0 A4 00 F1 02 52 40", "90 00")
                 .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
                 .Sam("01 E8 02 00 00", "90 00")
                 .Card("A0 84 00 00 08", std::string(kChallenge2) + " 90 00")
                 .Sam(std::string("01 86 00 00 08 ") + kChallenge2, "90 00");
             // Everything up to the last command succeeds and the card then rejects the record. On
             // the debit command 66 82 would be a security error returned to the caller; here it
             // only changes wLogStatus.
             ScriptMac(s, kLogInput);
             s.Card(std::string("A0 DC 00 02 28 ") + kLogInput + " " + kMac, "66 82");
         },
         PP_LOG_FAILED, true},
        {"log file missing",
         [](PurseScript& s) {
             ScriptProof(s);
             s.Card("A0 A4 00 F1 02 52 40", "6A 82");
         },
         PP_LOG_FAILED, true},
        {"log entry: the module fails",
         [](PurseScript& s) {
             // The module fails at the new derivation, before a second challenge is fetched, so
             // the card gets nothing after the selection of the log file.
             ScriptProof(s);
             s.Card("A0 A4 00 F1 02 52 40", "90 00")
                 .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "69 85");
         },
         PP_LOG_FAILED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        ScriptSelections(s);
        ScriptKeySetup(s);
        ScriptUpdateBinary(s);
        c.script(s);
        Debit d;
        // The result must stay PP_OK because the money has left the card: an error here could lead
        // a caller to debit again.
        EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK);
        EXPECT_TRUE(s.Finished()) << s.Left();
        EXPECT_EQ(d.request.wLogStatus, c.logStatus);
        EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE),
                  ExpectedOutput(
                      false, c.proof ? "112233445566778899AABBCCDDEEFF00" : std::string(32, '0')));
        // The session and the last screen show the 9000 left on the card in every one of these
        // cases, whatever became of the proof and the entry.
        EXPECT_EQ(g_purseSession.dwBalance, 9000u);
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
        EXPECT_EQ(s.Shown().back(), "SALDO DISPONIVEL\rR$   90,00");
    }
}

TEST(PurseCardDebit, LogEntryParameterRecordsMissingOrWithoutTheQRecord) {
    // '?' or 'T' not read: no log entry (wLogStatus 2). 'Q' not read: four spaces.
    for (char missing : {'?', 'T'}) {
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        // The log file 52 40 is not even selected in this script: the parameters are needed to
        // build the entry, and without one of them the log step ends before any command.
        s.records.Fail(missing, 0, PP_ERR_NO_PURSE_LIBRARY);
        ScriptSelections(s);
        ScriptKeySetup(s);
        ScriptUpdateBinary(s);
        ScriptProof(s);
        Debit d;
        EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK);
        EXPECT_TRUE(s.Finished()) << s.Left();
        EXPECT_EQ(d.request.wLogStatus, PP_LOG_FAILED) << missing;
    }
    PurseScript s;
    tk_test::SetPurseCardSession();
    g_terminalSettings.bDebConf = 0;
    s.records.Fail('Q', 0, PP_ERR_NO_PURSE_LIBRARY);
    ScriptSelections(s);
    ScriptKeySetup(s);
    ScriptUpdateBinary(s);
    ScriptProof(s);
    std::string input = std::string(kLogInput);
    // Eleven characters are the last four bytes, "41 41 42 43", with their three spaces between.
    // The replacement is just as long, so the lengths 20 and 28 of the two commands still fit.
    input.replace(input.size() - 11, 11, "20 20 20 20");
    // Written out instead of calling ScriptLogEntry, which is tied to the entry with AABC. The
    // missing text is no failure: the entry is written and the status is PP_LOG_DONE.
    s.Card("A0 A4 00 F1 02 52 40", "90 00")
        .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
        .Sam("01 E8 02 00 00", "90 00")
        .Card("A0 84 00 00 08", std::string(kChallenge2) + " 90 00")
        .Sam(std::string("01 86 00 00 08 ") + kChallenge2, "90 00");
    ScriptMac(s, input);
    s.Card("A0 DC 00 02 28 " + input + " " + kMac, "90 00");
    Debit d;
    EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK);
    EXPECT_TRUE(s.Finished()) << s.Left();
    EXPECT_EQ(d.request.wLogStatus, PP_LOG_DONE);
}

// The debit command itself: a refusal by the card is a plain failure; a command that went out
// without a usable answer may have been taken, and wLogStatus says so.
TEST(PurseCardDebit, TheDebitCommandRefusedOrLeftWithoutAnswer) {
    // The rows differ in whether the card can have taken the debit. An error status from the card,
    // or a module that fails before the command goes out, rules it out and gives PP_LOG_DONE. No
    // answer, or a data byte in front of 90 00, leaves it open. The code column is used only where
    // a transport error is scripted; it is 0 where the card answers.
    struct Case {
        const char* name;
        bool toCard;  // the card command is sent (else the module fails first)
        const char* answer;
        int16_t code;
        int16_t result;
        uint16_t logStatus;
    } cases[] = {
        {"card refuses the MAC", true, "66 82", 0, PP_ERR_PURSE_SECURITY, PP_LOG_DONE},
        {"card refuses the data", true, "6A 80", 0, PP_ERR_PURSE_REJECTED, PP_LOG_DONE},
        {"line lost", true, nullptr, PP_ERR_COMM, PP_ERR_COMM, PP_LOG_DEBIT_UNKNOWN},
        {"card removed", true, nullptr, PP_ERR_READER_2, PP_ERR_READER_2, PP_LOG_DEBIT_UNKNOWN},
        {"reader answer unusable", true, nullptr, PP_ERR_READER_ANSWER, PP_ERR_READER_ANSWER,
         PP_LOG_DEBIT_UNKNOWN},
        {"answer of the wrong length", true, "01 90 00", 0, PP_ERR_PURSE_LENGTH,
         PP_LOG_DEBIT_UNKNOWN},
        {"module fails the MAC", false, nullptr, PP_ERR_COMM, PP_ERR_COMM, PP_LOG_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        ScriptSelections(s);
        ScriptKeySetup(s);
        if (c.toCard) {
            ScriptMac(s, kDebitInput);
            std::string command = std::string("A0 D6 00 00 20 ") + kDebitInput + " " + kMac;
            if (c.answer != nullptr) {
                s.Card(command, c.answer);
            } else {
                s.CardFails(command, c.code);
            }
        } else {
            // The first of the two MAC commands fails, so there is no MAC and the UPDATE BINARY is
            // not sent. 18 is the length of the 24-byte input, written out because ScriptMac
            // scripts success only.
            s.SamFails(std::string("01 54 00 00 18 ") + kDebitInput, c.code);
        }
        Debit d;
        EXPECT_EQ(PP_iMPDebit(&d.request), c.result);
        EXPECT_TRUE(s.Finished()) << s.Left();
        EXPECT_EQ(d.request.wLogStatus, c.logStatus);
        // Even where the debit may have been taken, the record stays blank, so wLogStatus is the
        // only field that tells these cases from a plain failure.
        EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE), std::string(PP_DEBIT_OUTPUT_SIZE, ' '));
        EXPECT_EQ(d.request.wReceipt, 0);
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
        // The balance from before the debit is kept, also when the outcome is unknown; it is not a
        // statement of what the card now holds.
        EXPECT_EQ(g_purseSession.dwBalance, 10000u);
        // The processing message is cleared and the module switched off on every one of these
        // paths, as after a successful debit.
        EXPECT_EQ(s.Shown().back(), "");
        EXPECT_EQ(s.SamPower().back(), PP_POWER_OFF);
    }
}

// Refusals before anything is debited: the code, nothing more sent, the purse session ended.
TEST(PurseCardDebit, PurseFilesAndStatusChecksRefuseBeforeTheDebit) {
    // The scripts stop at the refusing answer. No module command appears in any of them, since the
    // card's files are judged before the module is set up.
    struct Case {
        const char* name;
        void (*script)(PurseScript&);
        int16_t result;
    } cases[] = {
        {"key file not found", [](PurseScript& s) { s.Card("A0 A4 00 F1 02 52 20", "6A 82"); },
         PP_ERR_PURSE_CARD_DATA},
        {"key file refused otherwise",
         [](PurseScript& s) { s.Card("A0 A4 00 F1 02 52 20", "69 82"); }, PP_ERR_PURSE_ACCESS},
        {"purse file not found",
         [](PurseScript& s) {
             s.CardSelect("00 F1", "52 20", tk_test::KeyFileSelection(0));
             s.Card("A0 A4 00 F1 02 52 10", "6A 83");
         },
         PP_ERR_PURSE_CARD_DATA},
        {"purse file not beginning with C4",
         [](PurseScript& s) {
             s.CardSelect("00 F1", "52 20", tk_test::KeyFileSelection(0));
             support::Bytes sel = tk_test::PurseFileSelection(0x10, kExpiry2027, 10000);
             // Only the first byte is changed, so the length, expiry and balance are still good
             // and the refusal must come from the C4 check.
             sel[0] = 0xC8;
             s.CardSelect("00 F1", "52 10", sel);
         },
         PP_ERR_PURSE_CARD_DATA},
        {"purse selection data too short",
         [](PurseScript& s) {
             s.CardSelect("00 F1", "52 20", tk_test::KeyFileSelection(0));
             support::Bytes sel = tk_test::PurseFileSelection(0x10, kExpiry2027, 10000);
             // Here the contents are good as far as they go, and the length alone must lead to the
             // refusal, before fields near the end are read.
             sel.resize(24);
             s.CardSelect("00 F1", "52 10", sel);
         },
         PP_ERR_PURSE_CARD_DATA},
        {"purse expired",
         [](PurseScript& s) {
             s.CardSelect("00 F1", "52 20", tk_test::KeyFileSelection(0));
             // The date is packed like kExpiry2027 with 23 as the year: 31 December 2023, fifteen
             // days before the debit.
             s.CardSelect("00 F1", "52 10",
                          tk_test::PurseFileSelection(0x10, 23 << 9 | 12 << 5 | 31, 10000));
         },
         PP_ERR_PURSE_EXPIRED},
        {"card balance below the amount",
         [](PurseScript& s) { ScriptSelections(s, 0x00, 0x10, 999); }, PP_ERR_PURSE_CARD_AMOUNT},
        {"status of the wrong form", [](PurseScript& s) { ScriptSelections(s, 0x00, 0x18); },
         PP_ERR_PURSE_CARD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        // In the balance case the session still holds the 10000 read earlier, while the new
        // selection reports 999 for a debit of 1000. The refusal shows that the balance just read
        // from the card decides.
        c.script(s);
        Debit d;
        EXPECT_EQ(PP_iMPDebit(&d.request), c.result);
        EXPECT_TRUE(s.Finished()) << s.Left();
        EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE), std::string(PP_DEBIT_OUTPUT_SIZE, ' '));
        EXPECT_EQ(d.request.wLogStatus, PP_LOG_DONE);
        EXPECT_EQ(g_purseSession.wPurseKind, PURSE_KIND_NONE);
        // One blank screen and no processing message: the refusal comes before that message is
        // shown.
        EXPECT_EQ(s.Shown(), (std::vector<std::string>{""}));
    }
}

TEST(PurseCardDebit, ExpiryWithinTheGracePeriodOrVerifyExpOffGoesOn) {
    for (int variant = 0; variant < 2; ++variant) {
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        if (variant == 0) {
            // The purse is fifteen days over, so sixteen days of grace cover it.
            g_purseApp.wGraceDays = 16;  // expired 31 December 2023, the date is 15 January 2024
        } else {
            g_terminalSettings.bVerifyExp = 0;
        }
        s.CardSelect("00 F1", "52 20", tk_test::KeyFileSelection(0));
        // The same expired purse file as in the refusal test, so only the setting changed above
        // makes the difference between refusal and a complete debit.
        s.CardSelect("00 F1", "52 10",
                     tk_test::PurseFileSelection(0x10, 23 << 9 | 12 << 5 | 31, 10000));
        ScriptKeySetup(s);
        ScriptUpdateBinary(s);
        ScriptProof(s);
        ScriptLogEntry(s);
        Debit d;
        EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK) << variant;
        EXPECT_TRUE(s.Finished()) << s.Left();
    }
}

// File byte, mode and key file by TKR and the PIN rules; the key number from the purse status
// when the key mask offers it.
TEST(PurseCardDebit, TkrOneAndTwoUseKeyFile62ModeTwo) {
    {
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        g_terminalSettings.wTkr = 2;
        // With TKR 2 the purse file 52 60 is selected directly, without the key file 52 20 that
        // the other tests select first.
        s.CardSelect("00 F1", "52 60", tk_test::PurseFileSelection(0x10, kExpiry2027, 10000));
        // Two derivations from one key record: the first serves SELECT KEY, the second the debit.
        // Each takes its own challenge, so the card is asked twice, and the debit uses the later
        // one.
        s.Sam("01 A4 02 00 02 6F 62", "90 00")
            .Sam("01 A4 02 00 01 C3", "90 00")
            .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
            .Sam("01 E8 02 00 00", "90 00")
            // Key mask 1B offers key 0: GET CHALLENGE, SELECT KEY 0, its derivation.
            .Card("A0 84 00 00 08", std::string(kChallenge2) + " 90 00")
            .Card("A0 E6 00 00 00", "90 00")
            .Sam(std::string("01 86 00 00 08 ") + kChallenge2, "90 00")
            .Sam("01 E8 02 00 00", "90 00")
            .Card("A0 84 00 00 08", std::string(kChallenge) + " 90 00")
            .Sam(std::string("01 86 00 00 08 ") + kChallenge, "90 00");
        ScriptUpdateBinary(s);
        // The refused proof ends the exchange early without touching the debit's result, so no log
        // entry has to be scripted.
        s.Card("A0 86 00 00 08 24 01 15 10 30 45 00 00", "6A 80");
        Debit d;
        EXPECT_EQ(PP_iMPDebit(&d.request), PP_OK);
        EXPECT_TRUE(s.Finished()) << s.Left();
        // The record names the file that was really debited, four characters at offset 53.
        EXPECT_EQ(d.Output(PP_DEBIT_OUTPUT_SIZE).substr(53, 4), "5260");
    }
    {
        PurseScript s;
        tk_test::SetPurseCardSession();
        g_terminalSettings.bDebConf = 0;
        g_terminalSettings.wTkr = 1;
        // TKR 1 shares key file 6F62 and mode 02 with TKR 2 but goes through the usual two
        // selections and the file 52 10.
        ScriptSelections(s);
        s.Sam("01 A4 02 00 02 6F 62", "90 00")
            .Sam("01 A4 02 00 01 C3", "90 00")
            .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
            .Sam("01 E8 02 00 00", "90 00")
            .Card("A0 84 00 00 08", "69 85");
        // The card refuses the challenge, which ends the debit right after the module commands in
        // question; 69 85 is reported as an access error.
        Debit d;
        EXPECT_EQ(PP_iMPDebit(&d.request), PP_ERR_PURSE_ACCESS);
        EXPECT_TRUE(s.Finished()) << s.Left();
    }
}

// Below the threshold: the file without PIN and mode 01, no PIN asked (from the threshold on
// the file with PIN, mode 04 and the PIN: PurseDebitSim.PinFromTheThresholdOnWithAWrongPinFirst).
TEST(PurseCardDebit, BelowThePinThresholdTheFileWithoutPinAndModeOne) {
    PurseScript below;
    tk_test::SetPurseCardSession();
    g_terminalSettings.bDebConf = 0;
    ScriptSelections(below);
    // Key file 6F52 with mode 01 is the choice under test. The script then breaks off at GET
    // CHALLENGE, where 6A 82 gives PP_ERR_PURSE_NOT_FOUND; the same status on the selection of the
    // key file counts as wrong card data.
    below.Sam("01 A4 02 00 02 6F 52", "90 00")
        .Sam("01 A4 02 00 01 C3", "90 00")
        .Sam("01 86 00 00 08 52 00 23 45 67 89 01 23", "90 00")
        .Sam("01 E8 01 00 00", "90 00")
        .Card("A0 84 00 00 08", "6A 82");
    // The amount 4999 is covered by the default balance of 10000, so the balance check does not
    // get in the way of the choice by amount.
    Debit low(4999);
    EXPECT_EQ(PP_iMPDebit(&low.request), PP_ERR_PURSE_NOT_FOUND);
    EXPECT_TRUE(below.Finished()) << below.Left();
}
