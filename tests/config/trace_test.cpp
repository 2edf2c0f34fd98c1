/*
 * These tests run the trace operations on files in the fixture's working directory and compare the
 * complete contents. The operations append to the file named last, either directly through
 * TraceSetFileName or by TraceReadSetting from the [Debug] section of the configuration. An empty
 * name switches output off, and a file that cannot be opened is passed over silently. A test must
 * therefore set the name before it writes anything.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config.h"
#include "config/config_dirs.h"
#include "config/trace.h"

namespace {

using TraceTest = ConfigDirs;

// Tests that pass a count of 4 expect just the first four of these twelve bytes, so the count
// argument bounds the output.
const uint8_t kSelect[] = {0x00, 0xA4, 0x04, 0x00, 0x07, 0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};

}  // namespace

TEST_F(TraceTest, EachOperationAppendsItsExactText) {
    struct Case {
        const char* name;
        void (*op)();
        const char* expected;
    } cases[] = {
        {"line", [] { TraceLine("-- EMV: Get Processing Options"); },
         "\n\n-- EMV: Get Processing Options"},
        {"empty line", [] { TraceLine(""); }, "\n\n"},
        {"negative number", [] { TraceNumber(-404); }, " (-404)"},
        {"zero", [] { TraceNumber(0); }, " (0)"},
        {"hex bytes", [] { TraceHex("Cmd", kSelect, 4); }, "\nCmd >> 00 A4 04 00"},
        {"hex of count 0", [] { TraceHex("Rsp", kSelect, 0); }, "\nRsp >>"},
        {"hex of negative count", [] { TraceHex("Rsp", kSelect, -1); }, "\nRsp >>"},
    };
    for (const Case& c : cases) {
        // Each case gets a file of its own, so the expected text is the whole content and does not
        // depend on earlier cases.
        const std::string path = workDir_ + "/" + c.name + ".log";
        TraceSetFileName(path.c_str());
        c.op();
        EXPECT_EQ(ReadFile(path), c.expected) << c.name;
    }
}

TEST_F(TraceTest, ACardExchangeReadsAsFourPieces) {
    TraceSetFileName("trace.log");
    const uint8_t answer[] = {0x6F, 0x00, 0x90, 0x00};
    // Separators come before the text: two newlines for a line, a space for a number, one newline
    // for hex. Nothing ends with a newline, which is why the number lands on the EXCHANGE line.
    TraceLine("EXCHANGE");
    TraceNumber(0);
    TraceHex("Cmd", kSelect, sizeof(kSelect));
    TraceHex("Rsp", answer, sizeof(answer));
    EXPECT_EQ(ReadFile("trace.log"),
              "\n\nEXCHANGE (0)\nCmd >> 00 A4 04 00 07 A0 00 00 00 03 10 10\nRsp >> 6F 00 90 00");
}

TEST_F(TraceTest, WritesAreAppendedToAnExistingFile) {
    WriteFile("trace.log", "older");
    TraceSetFileName("trace.log");
    TraceLine("new");
    EXPECT_EQ(ReadFile("trace.log"), "older\n\nnew");
}

TEST_F(TraceTest, NoFileIsCreatedWhileTheNameIsEmpty) {
    WriteIni("[Debug]\nFileName=\n");
    TraceReadSetting();
    EXPECT_STREQ(TraceFileName(), "");
    TraceLine("x");
    TraceNumber(1);
    TraceHex("Cmd", kSelect, 4);
    EXPECT_TRUE(WorkDirEmpty());

    WriteIni("[Debug]\n");  // absent key
    TraceReadSetting();
    TraceLine("x");
    EXPECT_TRUE(WorkDirEmpty());
}

TEST_F(TraceTest, AFileInAMissingDirectoryIsIgnored) {
    // The missing directories must not be created either, since the working directory has to stay
    // empty.
    TraceSetFileName("missing/dir/trace.log");
    TraceLine("x");
    TraceNumber(-1);
    TraceHex("Cmd", kSelect, 4);
    EXPECT_TRUE(WorkDirEmpty());
}

TEST_F(TraceTest, TheSettingComesFromTheConfigurationFile) {
    WriteIni("[Debug]\nFileName=" + workDir_ + "/configured.log\n");
    TraceReadSetting();
    TraceLine("abc");
    EXPECT_EQ(ReadFile(workDir_ + "/configured.log"), "\n\nabc");

    // A name of 259 characters is still kept whole. Only the stored name is checked here, so no
    // such file is opened.
    WriteIni("[Debug]\nFileName=" + std::string(259, 'n') + "\n");
    TraceReadSetting();
    EXPECT_EQ(std::string(TraceFileName()), std::string(259, 'n'));
    // A longer name is not opened under its cut form: tracing is off.
    WriteIni("[Debug]\nFileName=" + workDir_ + "/" + std::string(300, 'n') + "\n");
    // The 259-character name is still set at this point, so an empty result shows that an overlong
    // setting replaces the old name.
    TraceReadSetting();
    EXPECT_EQ(std::string(TraceFileName()), "");
}
