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
}

}  // namespace
