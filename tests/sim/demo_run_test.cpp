// tornikel-demo against pinpad-sim on a pseudo-terminal: every step ends with its result, in
// real time (a few seconds: the demo's customer takes a second or so for each action).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const std::string kDemo = TK_BINARY_DIR "/tools/tornikel-demo";

TEST(DemoRun, EveryStepShowsItsResultAndTheDisplayHistoryEndsTheRun) {
    if (!std::filesystem::exists(kDemo)) GTEST_SKIP() << kDemo << " is not built";
    FILE* p = popen((kDemo + " --sim " TK_BINARY_DIR "/sim/pinpad-sim 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    for (const char* text : {
             "PP_iOpen() -> 0 PP_OK",
             "PP_iWaitKey(30 s) -> 53 digit key '5'",
             "text typed: \"1234\"",
             "PP_iGetCard(CardRequest, 30 s) -> 0 PP_OK",
             "wCardType  1 (magnetic stripe)",
             "pszPan     \"4761739001010010\"",
             "pszName    \"SILVA/JOAO\"",
             "pszTrack2  \"4761739001010010=25121010000012300000\"",
             "(ISO 9564-1 format 0): PIN 4321",
             "answer to reset 3B 65 00 00 9C 11 01 01 03 (T=0)",
             "answer   70 17 61 15 4F 07 A0 00 00 00 04 10 10 50 07 43",
             "PP_iSCPower(0, off) -> 0 PP_OK",
             "PP_iClose() -> 0 PP_OK",
             "|Cartao com chip |Insira o cartao |",
             "|VALOR 10,00     |****            |",
             // the EMV transaction: menu, PIN on the pad, the card request fields
             "PP_iGetCard(CardRequest, 30 s, date 20250615) -> 0 PP_OK",
             "wCardType  3 (EMV credit or debit)",
             "wAppCode   0x1010",
             "wCvmFlags  0x0001 (offline PIN verified by the card)",
             "pszPan     \"5067210000000012\"",
             "|CREDITO         | \x7F Selecionar   |",
             "|Selecionado:    |CREDITO         |",
         }) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    // The purse part: the menu, the purse session, the debit with a wrong PIN first, the card
    // read again and its log, one record per call.
    for (const char* text : {
             "|Selecionado:    |MOEDEIRO        |",
             "wCardType  4 (purse)",
             "wAppCode   0x5200 (the purse application identifier)",
             "balance    25000 (250,00)",
             "|SENHA INCORRETA!|Tente novamente.|",
             "PP_iMPDebit(10,00, transaction 42, 2025-06-15 14:30:05) -> 0 PP_OK",
             "wLogStatus 0 (debit and log entry done)",
             "56-59    purse file debited         5211",
             "60-63    new balance                00024000",
             "100      end                        carriage return",
             "after the debit (it ended the purse session) -> -1 PP_ERR_NO_PURSE_CARD",
             "balance    24000 (240,00)",
             "\"0001603    1000   24000   123456789071000422506151430ABCD\"",
             "\"0001403    3000   25000   123456789071000652506100915ABCD\"",
             "PP_iMPReadLog(record) -> -100 PP_ERR_PURSE_LOG_END",
             "|SALDO DISPONIVEL|R$   240,00     |",
         }) {
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

}  // namespace
