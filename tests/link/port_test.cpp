// Serial port: line settings and mode text, the native back end through the platform layer,
// and the serial driver library back end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "api/session.h"
#include "core/virtual_clock.h"
#include "config/config.h"
#include "link/codes.h"
#include "link/device.h"
#include "link/drivers/scripted_driver.h"
#include "link/export_fixture.h"
#include "link/port.h"

namespace tk_test {
namespace {

using PortTest = LinkFixture;

TEST_F(PortTest, TheFormatWordGivesTheLineSettingsAndTheModeText) {
    struct Case {
        uint32_t speed;
        uint16_t format;
        const char* mode;
        uint8_t dataBits, parity, stopBits;
    };
    // The low digit is taken from 8 data bits, the next digit adds stop bits and the high byte
    // selects parity: 0 none, 1 even, 2 odd. So 0x0212 means 8 - 2 = 6 data bits, 1 + 1 = 2 stop
    // bits and odd parity.
    const std::vector<Case> cases = {
        {19200, 0x0101, "19200,e,7,1", 7, 1, 1},   {19200, 0x0000, "19200,n,8,1", 8, 0, 1},
        {9600, 0x0101, "9600,e,7,1", 7, 1, 1},     {1200, 0x0212, "1200,o,6,2", 6, 2, 2},
        {115200, 0x0003, "115200,n,5,1", 5, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        char mode[PORT_MODE_TEXT_SIZE];
        PlatLineSettings s = {};
        ASSERT_EQ(PortLineSettings(c.speed, c.format, mode, &s), 0);
        EXPECT_STREQ(mode, c.mode);
        // Compares addresses, not text: the settings point into the caller's buffer, which must
        // live as long as they are used.
        EXPECT_EQ(s.pszMode, mode);
        EXPECT_EQ(s.dwSpeed, c.speed);
        EXPECT_EQ(s.bDataBits, c.dataBits);
        EXPECT_EQ(s.bParity, c.parity);
        EXPECT_EQ(s.bStopBits, c.stopBits);
    }
}

TEST_F(PortTest, FormatCodesOutOfRangeAreParameterErrorsWithoutTouchingTheDevice) {
    // The first three words each pass one limit by one: parity 3, data code 4 and stop code 2. The
    // handle starts at 99 so that its reset to 0 on failure can be seen.
    for (uint16_t format : {0x0300, 0x0004, 0x0020, 0xFF00, 0x000F}) {
        SCOPED_TRACE(format);
        PortHandle h = 99;
        EXPECT_EQ(PortOpen(1, 19200, format, &h), LNK_PARAM);
        EXPECT_EQ(h, 0u);
    }
    EXPECT_TRUE(serial.Opens().empty());
}

TEST_F(PortTest, PortZeroOfTheNativeBackEndIsAParameterError) {
    PortHandle h = 99;
    // The check covers everything below port 1, not only zero, and comes before the platform open,
    // as the empty list of opens confirms.
    EXPECT_EQ(PortOpen(0, 19200, 0x0101, &h), LNK_PARAM);
    EXPECT_EQ(PortOpen(-3, 19200, 0x0101, &h), LNK_PARAM);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(serial.Opens().empty());
}

TEST_F(PortTest, TheNativeBackEndGetsTheSettingsAndItsResultsAreMapped) {
    PortHandle h = 0;
    ASSERT_EQ(PortOpen(4, 19200, 0x0101, &h), 0);
    EXPECT_NE(h, 0u);
    ASSERT_EQ(serial.Opens().size(), 1u);
    EXPECT_EQ(serial.Opens()[0].port, 4);
    EXPECT_EQ(serial.Opens()[0].mode, "19200,e,7,1");
    // Back-end codes do not reach the caller as they are: -84 becomes LNK_WRITE, a failed purge or
    // close LNK_CLOSE_FAILED and -80 at open LNK_PORT.
    serial.writeResult = -84;
    const uint8_t b = 0x04;
    EXPECT_EQ(PortWrite(h, &b, 1), LNK_WRITE);
    // The negative count gives LNK_PARAM although writeResult is still set to fail, so it is told
    // apart from a write error.
    EXPECT_EQ(PortWrite(h, &b, -1), LNK_PARAM);
    uint8_t in = 0;
    EXPECT_EQ(PortReadByte(h, 1, &in), LNK_BYTE_TIMEOUT);
    serial.purgeResult = -2;
    EXPECT_EQ(PortPurge(h), LNK_CLOSE_FAILED);
    serial.closeResult = -2;
    EXPECT_EQ(PortClose(h), LNK_CLOSE_FAILED);
    serial.openResult = -80;
    // The variable still holds the handle of the closed port, so the zero checked next proves that
    // a failed open clears it.
    EXPECT_EQ(PortOpen(4, 19200, 0x0101, &h), LNK_PORT);
    EXPECT_EQ(h, 0u);
}

TEST_F(PortTest, AReadOfOneMillisecondIsASingleAttempt) {
    uint8_t in = 0;
    EXPECT_EQ(PortReadByte(1, 1, &in), LNK_BYTE_TIMEOUT);
    EXPECT_EQ(serial.Reads(), 1u);
}

TEST_F(PortTest, ANegativeSleepSleepsNothing) {
    PortSleep(-5);
    PortSleep(7);
    // The total is exactly 7, so the -5 was neither subtracted nor turned into a huge unsigned
    // sleep.
    EXPECT_EQ(sim::VirtualSleptMs(), 7u);
}

// Only names the library; it is PortOpen that loads it, so a wrong path shows up there and not
// here.
void UseDriver(const std::string& name) {
    PortSetDriverLibrary(name.c_str());
}

TEST_F(PortTest, ADriverLibraryThatDoesNotLoadIsNoDriver) {
    UseDriver("/nonexistent/tk-no-such-driver.so");
    PortHandle h = 99;
    EXPECT_EQ(PortOpen(1, 19200, 0x0101, &h), LNK_NO_DRIVER);
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(PortDriverLoaded());
    EXPECT_TRUE(serial.Opens().empty()) << "the native port is not used instead";
}

TEST_F(PortTest, ADriverLibraryWithoutISerialOpenIsNoDriverFunctionAndIsUnloaded) {
    // Tells two failures apart: a file that does not load is LNK_NO_DRIVER, one that loads without
    // the needed functions is LNK_NO_DRIVER_FN. Either way no library stays loaded.
    UseDriver("libm.so.6");  // loads, but has none of the driver functions
    PortHandle h = 99;
    EXPECT_EQ(PortOpen(1, 19200, 0x0101, &h), LNK_NO_DRIVER_FN);
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(PortDriverLoaded());
}

const char kDriverPath[] = TK_BINARY_DIR "/tests/link/drivers/libtk_scripted_driver.so";

// The scripted driver, held open by the test so that its state survives the library's
// unloading; skipped when the driver has not been built.
class DriverTest : public ExportFixture {
   protected:
    void SetUp() override {
        // RTLD_LOCAL keeps the driver's symbols out of the global scope, so the state function is
        // looked up through this handle.
        handle_ = dlopen(kDriverPath, RTLD_NOW | RTLD_LOCAL);
        // A skip leaves SetUp at once, but TearDown still runs; that is why it tests the handle
        // before closing it.
        if (handle_ == nullptr) GTEST_SKIP() << "driver not built: " << kDriverPath;
        auto get =
            reinterpret_cast<ScriptedDriverState* (*)()>(dlsym(handle_, "ScriptedDriverGetState"));
        ASSERT_NE(get, nullptr);
        state = get();
        // Clears counters, queues and forced results left by an earlier test. A zeroed result
        // field means success, so tests set just the ones that should fail.
        std::memset(state, 0, sizeof *state);
        UseDriver(kDriverPath);
    }
    void TearDown() override {
        // The session goes first, while the driver is still held here, so that its close can run
        // through the library.
        if (SessionIsOpen()) PP_iClose();
        if (handle_ != nullptr) dlclose(handle_);
    }
    // Sets the bytes the driver should recognise and those it should answer with. The copies are
    // unchecked, so both must fit the arrays of the state, and a second call replaces the first
    // pair.
    void Reply(const std::string& trigger, const std::vector<uint8_t>& reply) {
        std::memcpy(state->trigger, trigger.data(), trigger.size());
        state->triggerLength = static_cast<uint32_t>(trigger.size());
        std::memcpy(state->reply, reply.data(), reply.size());
        state->replyLength = static_cast<uint32_t>(reply.size());
    }
    std::string Sent() const {
        return Show(std::vector<uint8_t>(state->tx, state->tx + state->txLength));
    }

    ScriptedDriverState* state = nullptr;
    void* handle_ = nullptr;
};

TEST_F(DriverTest, TheDriverOpensAtTheSpeedAndFormatAndTheHandleIsPortTimesTen) {
    PortHandle h = 0;
    ASSERT_EQ(PortOpen(3, 9600, 0x0101, &h), 0);
    EXPECT_EQ(h, 30u);
    EXPECT_TRUE(PortDriverLoaded());
    EXPECT_EQ(state->opens, 1);
    EXPECT_EQ(state->openSpeed, 9600u);
    EXPECT_EQ(state->openFormat, 0x0101u);
    EXPECT_TRUE(serial.Opens().empty());

    // The last byte is the XOR of those after the start byte: 0x31 ^ 0x31 ^ 0x0E = 0x0E. The test
    // queues nothing to read, so the 0x06 that follows is the driver's own reply to this write.
    const uint8_t frame[] = {0x0F, '1', '1', 0x0E, 0x0E};
    ASSERT_EQ(PortWrite(h, frame, 5), 0);
    uint8_t in = 0;
    ASSERT_EQ(PortReadByte(h, 1000, &in), 0);
    EXPECT_EQ(in, 0x06);
    EXPECT_EQ(state->lastTimeout, 1000u);
    EXPECT_EQ(state->lastCount, 1u);
    EXPECT_EQ(PortReadByte(h, 25, &in), LNK_BYTE_TIMEOUT);
    EXPECT_EQ(PortPurge(h), 0);
    EXPECT_EQ(state->clears, 1);
    state->closeResult = -77;
    EXPECT_EQ(PortClose(h), -77) << "passed up";
    EXPECT_EQ(state->closes, 1);
    EXPECT_FALSE(PortDriverLoaded()) << "unloaded in any case";
}

TEST_F(DriverTest, AFailedDriverOpenIsPassedUpAndUnloadsTheLibrary) {
    // The driver's code comes back unchanged, unlike the mapped results of the native port.
    state->openResult = -55;
    PortHandle h = 99;
    EXPECT_EQ(PortOpen(1, 19200, 0, &h), -55);
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(PortDriverLoaded());
}

TEST_F(DriverTest, ADamagedByteFromTheDriverIsAnsweredWithNak) {
    Device(DEV_MODE_NO_PAUSE);
    PortHandle h = 0;
    ASSERT_EQ(PortOpen(1, 19200, 0, &h), 0);
    // LinkReceiveAnswer reads through the current device's line, so the handle opened here must be
    // put there by hand.
    DeviceCurrent()->line.hPort = h;
    // STX, a damaged byte, then the good copy.
    const std::vector<uint8_t> good = Frame("Z43#");
    state->rx[0] = 0x02;
    std::memcpy(state->rx + 1, good.data(), good.size());
    state->rxTail = static_cast<uint32_t>(1 + good.size());
    // Codes apply one per read. codes[0] is still 0 from SetUp, so the first read delivers the
    // STX; the second reports the error without using up a byte of rx, and the good copy after it
    // arrives whole.
    state->codes[1] = LNK_RX_ERROR;
    state->codesTail = 2;
    ASSERT_EQ(LinkReceiveAnswer(1000, true), 0);
    EXPECT_EQ(Sent(), "<NAK><ACK>");
    PortClose(h);
}

TEST_F(DriverTest, AfterANakTheStartByteIsAwaitedForOneSecondOnlyOnceAFrameHasBegun) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rx;     // bytes the driver hands out
        std::vector<int16_t> codes;  // read results handed out first, one per read
        uint32_t waitAfterNak;       // time-out of the read after the NAK
    };
    // With no start byte seen, the read after the NAK keeps the caller's 250 ms. Once STX has come
    // in, it gets 1000 ms whatever the caller asked for.
    const Case cases[] = {
        {"damaged byte before any start byte", {}, {LNK_RX_ERROR}, 250},
        {"damaged byte inside a frame", {0x02}, {0, LNK_RX_ERROR}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp clears the state once per test, not per case; without this the bytes sent and the
        // read positions of the first case would carry over.
        std::memset(state, 0, sizeof *state);
        Device(DEV_MODE_NO_PAUSE);
        PortHandle h = 0;
        ASSERT_EQ(PortOpen(1, 19200, 0, &h), 0);
        DeviceCurrent()->line.hPort = h;
        std::copy(c.rx.begin(), c.rx.end(), state->rx);
        state->rxTail = static_cast<uint32_t>(c.rx.size());
        for (size_t i = 0; i < c.codes.size(); ++i) state->codes[i] = c.codes[i];
        state->codesTail = static_cast<uint32_t>(c.codes.size());
        EXPECT_EQ(LinkReceiveAnswer(250, true), LNK_TIMEOUT);
        EXPECT_EQ(Sent(), "<NAK>");
        // The line is silent after the NAK, so the last time-out the driver saw belongs to the
        // read that awaited the repeated frame.
        EXPECT_EQ(state->lastTimeout, c.waitAfterNak);
        PortClose(h);
    }
}

TEST_F(DriverTest, ASessionRunsThroughTheDriverLibrary) {
    // Answers the identification request. Dropping the leading "13" from the reply gives the
    // "0206061V2" expected below.
    Reply("130", Frame("130206061V2"));
    config.Write("[General]\r\nHwLib=" + std::string(kDriverPath) +
                 "\r\n[PinPad]\r\nConfig=1CHIP1\r\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(state->opens, 1);
    EXPECT_EQ(state->openSpeed, 19200u);
    EXPECT_EQ(state->openFormat, 0u);
    // Port 1 of the configuration times ten, the driver's handle rule.
    EXPECT_EQ(DevicePort(), 10u);
    EXPECT_STREQ(PP_pszIdentification(), "0206061V2");
    EXPECT_EQ(DevicePinPadV2(), 1);
    EXPECT_EQ(PP_iDisplay("OLA"), PP_OK);
    EXPECT_EQ(PP_iClose(), PP_OK);
    EXPECT_EQ(state->closes, 1);
    EXPECT_FALSE(PortDriverLoaded());
    EXPECT_TRUE(serial.Opens().empty());
}

TEST_F(DriverTest, AFailedDriverCloseOfTheCardSlotUseLeavesNoHandleForTheNativePort) {
    Reply("130", Frame("130206061V2"));
    UseDriver(kDriverPath);
    ASSERT_EQ(DeviceSlotUseOpen("1CHIP1"), 0);
    ASSERT_EQ(DevicePort(), 10u);
    // The close fails in the driver, yet the library is unloaded, so the handle must be zeroed
    // with it: a leftover 10 could later be handed to the native port.
    state->closeResult = -77;
    EXPECT_EQ(DeviceSlotUseClose(), -77);
    EXPECT_FALSE(PortDriverLoaded());
    EXPECT_TRUE(DeviceSlotUseIsOpen()) << "the slot stays attached; its detach can be repeated";
    EXPECT_EQ(DevicePort(), 0u) << "port x 10 is no handle of the native port";

    // closeResult is still -77, but the result is 0 and the close count stays at 1: with no handle
    // left, the repeat only finishes the detach and asks no driver.
    EXPECT_EQ(DeviceSlotUseClose(), 0);
    EXPECT_FALSE(DeviceSlotUseIsOpen());
    EXPECT_EQ(DeviceCurrent()->bState, 0);
    EXPECT_EQ(state->closes, 1);
    EXPECT_EQ(serial.Closes(), 0) << "the native port is never asked to close";
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(DriverTest, DriverCodesWithoutARowReachTheHostAsInternal) {
    config.Write("[General]\r\nHwLib=" + std::string(kDriverPath) +
                 "\r\n[PinPad]\r\nConfig=1CHIP1\r\n");
    // Link codes without a host equivalent collapse into PP_ERR_INTERNAL, while -80 has its own,
    // PP_ERR_PORT. The loop can call PP_iOpen again because a failed open leaves no session and no
    // library behind.
    for (int16_t code : {-3, -6, -77}) {
        SCOPED_TRACE(code);
        state->openResult = code;
        EXPECT_EQ(PP_iOpen(), PP_ERR_INTERNAL);
        EXPECT_FALSE(PortDriverLoaded());
    }
    state->openResult = -80;
    EXPECT_EQ(PP_iOpen(), PP_ERR_PORT);
}

TEST_F(DriverTest, ProbingLoadsTheDriverOncePerAttempt) {
    config.Write("[General]\r\nHwLib=" + std::string(kDriverPath) +
                 "\r\n[PinPad]\r\nConfig=1E\r\n");
    // No frame is acknowledged: every read is a time-out.
    for (uint32_t i = 0; i < 64; ++i) state->codes[i] = LNK_BYTE_TIMEOUT;
    state->codesTail = 64;
    EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
    EXPECT_EQ(state->opens, 3);
    EXPECT_EQ(state->closes, 3);
    EXPECT_FALSE(PortDriverLoaded());
}

}  // namespace
}  // namespace tk_test
