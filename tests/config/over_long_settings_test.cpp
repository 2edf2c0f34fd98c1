// A setting longer than its limit is a configuration error, never used cut: the BIN file
// fails the table's load (-10 from PP_iGetCard), the driver library and a port path are
// reported in the trace and not opened, the trace file name leaves tracing off.
#include <gtest/gtest.h>

#include <string>

#include "card/bin_table.h"
#include "config/config.h"
#include "config/trace.h"
#include "platform/platform.h"
#include "support/read_file.h"
#include "support/temp_config.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace tk_test {
namespace {

TEST(OverLongSettings, ABinFileNameLongerThan63CharactersFailsTheLoad) {
    TempConfig config("");
    const std::string name = config.Dir() + "/" + std::string(80, 'b') + ".dat";
    config.Write("[General]\nBINFile=" + name + "\n[Debug]\nFileName=" + config.Dir() +
                 "/trace.log\n");
    BinTableResetForTests();
    TraceReadSetting();
    EXPECT_EQ(BinTableLoad(), PP_ERR_BIN_TABLE);
    EXPECT_EQ(BinTableCount(), -1) << "the built-in table is not put in its place";
    EXPECT_NE(support::ReadFile(config.Dir() + "/trace.log")
                  .find("\n\n*** Valor longo demais: General/BINFile"),
              std::string::npos);
    // A missing file whose name fits keeps the built-in table.
    config.Write("[General]\nBINFile=" + std::string(63, 'm') + "\n");
    EXPECT_EQ(BinTableLoad(), PP_OK);
    EXPECT_EQ(BinTableCount(), 1);
    BinTableResetForTests();
    TraceSetFileName("");
}

TEST(OverLongSettings, PpGetCardGivesMinus10ForABinFileNameThatDoesNotFit) {
    sim::SimPad pad;
    BinTableResetForTests();
    pad.ini("General", "BINFile", std::string(64, 'b'));
    ASSERT_EQ(PP_iOpen(), PP_OK);
    CardRequest request = {};
    request.wSize = PP_CARD_REQUEST_SIZE;
    request.iTimeout = 1;
    EXPECT_EQ(PP_iGetCard(&request), PP_ERR_BIN_TABLE);
    EXPECT_EQ(PP_iClose(), PP_OK);
    BinTableResetForTests();
}

TEST(OverLongSettings, ADriverLibraryNameThatDoesNotFitIsReportedAndNotLoaded) {
    sim::SimPad pad;
    pad.ini("Debug", "FileName", pad.dir() + "/trace.log");
    pad.ini("General", "HwLib", std::string(300, 'h'));
    ConfigRead();  // the local configuration file is chosen: its trace setting counts
    EXPECT_EQ(PP_iOpen(), PP_ERR_INTERNAL) << "as a driver library that does not load";
    EXPECT_NE(support::ReadFile(pad.dir() + "/trace.log")
                  .find("\n\n*** Valor longo demais: General/HwLib"),
              std::string::npos);
    // With a name that fits the line opens again.
    pad.ini("General", "HwLib", "");
    EXPECT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);
}

#ifndef _WIN32
TEST(OverLongSettings, APortPathThatDoesNotFitIsReportedAndNotOpened) {
    sim::SimPad pad;
    pad.ini("Debug", "FileName", pad.dir() + "/trace.log");
    pad.ini("Ports", "COM1", "/dev/" + std::string(1100, 'p'));
    ConfigRead();
    EXPECT_EQ(PP_iOpen(), PP_OK) << "the simulator's line is not the native port";
    EXPECT_NE(
        support::ReadFile(pad.dir() + "/trace.log").find("\n\n*** Valor longo demais: Ports/COM1"),
        std::string::npos);
    EXPECT_FALSE(PlatPortPathFits(1));
    EXPECT_TRUE(PlatPortPathFits(2));
    PlatLineSettings settings = {19200, 8, 0, 1, "19200,n,8,1"};
    PlatHandle handle = 0;
    EXPECT_EQ(PlatNativeSerial()->open(1, &settings, &handle), PLAT_PORT);
    EXPECT_EQ(PP_iClose(), PP_OK);
}
#endif

}  // namespace
}  // namespace tk_test
