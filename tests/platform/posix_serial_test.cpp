// The POSIX serial back end on a pseudo-terminal named by the "Ports" section.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_temp_dir.h"
#include "platform/posix_serial.h"

namespace {

// A pseudo-terminal whose slave is port 3 through the ports file.
class PtyPort : public ::testing::Test {
   protected:
    // Creates the terminal pair first, because the ports file needs the slave's name. GoogleTest
    // calls TearDown even when an assertion here fails, which is why the descriptors start at -1.
    void SetUp() override {
        char name[256];
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slaveName_ = name;
        ports_ = dir_.Write("PORTS.INI", "[Ports]\r\nCOM3 = " + slaveName_ + "\r\n");
        // This setting is global to the process; TearDown takes it back.
        PlatSetPortsFile(ports_.c_str());
        // Speed, data bits, parity, stop bits and the same settings as text. Parity is 0 for none,
        // 1 for even and 2 for odd, as the table of the termios test shows.
        settings_ = {9600, 8, 0, 1, "9600,n,8,1"};
    }
    // Closes whatever the test left open, then puts the ports file and the clock back. A test that
    // closes the port or a descriptor itself must reset the member to 0 or -1, otherwise it is
    // closed a second time here.
    void TearDown() override {
        if (handle_ != 0) PlatNativeSerial()->close(handle_);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        PlatSetPortsFile(nullptr);
        PlatSetClock(nullptr);
    }

    // Stores the handle in the fixture, so TearDown closes the port even when the test stops at a
    // failed assertion.
    int16_t Open(int16_t port = 3) { return PlatNativeSerial()->open(port, &settings_, &handle_); }

    // The bytes the library wrote, as the PIN pad receives them.
    std::string MasterRead(size_t count) {
        // Collects until at least `count` bytes are there, or until five seconds pass without
        // input or the read fails. One read takes up to 4096 bytes, so the result can be longer
        // than asked, and surplus bytes then show up in the caller's comparison. The time-out
        // applies to each poll, not to the whole call.
        std::string got;
        while (got.size() < count) {
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    // A failed assertion ends this helper but not the test that called it; the test is marked as
    // failed and runs on.
    void MasterWrite(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Waits until the written bytes have reached the library's side of the line.
    void WaitInput() {
        // A handle is the descriptor plus one, so descriptor 5 has handle 6. That leaves 0 free to
        // mean "no port", although 0 is a valid descriptor.
        pollfd p = {static_cast<int>(handle_ - 1), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
    }

    // Holds the ports file, which must exist whenever a test opens the port.
    tk_test::PlatformTempDir dir_;
    std::string ports_;
    std::string slaveName_;
    // -1 marks a descriptor that is not open; 0 would not do, since it is a valid descriptor.
    int master_ = -1;
    int slave_ = -1;
    PlatLineSettings settings_ = {};
    PlatHandle handle_ = 0;
};

TEST_F(PtyPort, OpensThePortNamedInThePortsFileAsARawLine) {
    ASSERT_EQ(Open(), PLAT_OK);
    ASSERT_NE(handle_, 0u);
    termios tio = {};
    // Asks through the library's own descriptor for what the terminal really uses after the open.
    ASSERT_EQ(tcgetattr(static_cast<int>(handle_ - 1), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With CLOCAL the line ignores the modem control signals, so a device that does not drive them
    // can still be used.
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    // ICANON would hold bytes back until a line end, ECHO would send received bytes back to the
    // peer, and ISIG would turn bytes such as 0x03 into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // IXON would swallow 0x11 and 0x13 as flow control, and ICRNL would turn a received CR into
    // LF.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

// One set of line settings and the termios values it must turn into.
struct TermiosCase {
    PlatLineSettings settings;
    speed_t speed;
    tcflag_t format;  // CSIZE, PARENB, PARODD and CSTOPB bits
};

// A pseudo-terminal keeps 8 data bits and no parity whatever is asked, so the line settings
// are checked on the termios record itself.
TEST(PosixLineTermios, SpeedDataBitsParityAndStopBitsGoIntoTheLine) {
    const TermiosCase cases[] = {
        {{1200, 8, 0, 1, "1200,n,8,1"}, B1200, CS8},
        {{9600, 7, 1, 1, "9600,e,7,1"}, B9600, CS7 | PARENB},
        {{19200, 7, 1, 2, "19200,e,7,2"}, B19200, CS7 | PARENB | CSTOPB},
        {{38400, 6, 2, 1, "38400,o,6,1"}, B38400, CS6 | PARENB | PARODD},
        {{57600, 5, 0, 2, "57600,n,5,2"}, B57600, CS5 | CSTOPB},
        {{115200, 8, 2, 1, "115200,o,8,1"}, B115200, CS8 | PARENB | PARODD},
    };
    for (const TermiosCase& c : cases) {
        termios tio = {};
        // The record starts with the flags that must be gone afterwards, so the checks show that
        // the function clears them and not merely that it leaves them unset.
        tio.c_cflag = CRTSCTS | CS8 | PARENB;
        tio.c_iflag = IXON | IXOFF | ICRNL | INPCK;
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_oflag = OPOST;
        ASSERT_EQ(PosixLineTermios(&c.settings, &tio), PLAT_OK) << c.settings.pszMode;
        EXPECT_EQ(cfgetispeed(&tio), c.speed) << c.settings.pszMode;
        EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.settings.pszMode;
        // Compares the whole group of bits, so a leftover counts too. "9600,e,7,1" must give
        // exactly CS7 and PARENB; odd parity adds PARODD and a second stop bit adds CSTOPB.
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.format) << c.settings.pszMode;
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // VMIN 1 with VTIME 0 makes a blocking read wait for at least one byte, without a timer in
        // the driver.
        EXPECT_EQ(tio.c_cc[VMIN], 1);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

// Tells two kinds of refusal apart: settings or port numbers that cannot be valid give
// PLAT_BAD_SETTINGS, while a valid port without a device gives PLAT_PORT.
TEST_F(PtyPort, RefusedSettingsAndMissingPortsGiveTheirCodes) {
    struct Case {
        int16_t port;
        PlatLineSettings settings;
        int16_t expected;
    };
    const Case cases[] = {
        {3, {14400, 8, 0, 1, "14400,n,8,1"}, PLAT_BAD_SETTINGS},  // no such speed
        {3, {9600, 9, 0, 1, "9600,n,9,1"}, PLAT_BAD_SETTINGS},
        {3, {9600, 8, 3, 1, "9600,m,8,1"}, PLAT_BAD_SETTINGS},
        {3, {9600, 8, 0, 3, "9600,n,8,3"}, PLAT_BAD_SETTINGS},
        {0, {9600, 8, 0, 1, "9600,n,8,1"}, PLAT_BAD_SETTINGS},  // port below 1
        {4, {9600, 8, 0, 1, "9600,n,8,1"}, PLAT_PORT},  // /dev/ttyS3: no key, no device here
    };
    for (const Case& c : cases) {
        if (c.port == 4 && access("/dev/ttyS3", F_OK) == 0) continue;  // a machine with a port
        // Starts at a value other than 0, so the check below proves that a refused open writes 0
        // to the handle.
        PlatHandle h = 77;
        int16_t r = PlatNativeSerial()->open(c.port, &c.settings, &h);
        EXPECT_EQ(r, c.expected) << c.settings.pszMode << " port " << c.port;
        EXPECT_EQ(h, 0u);
    }
    // The port is free again after each refusal, and not left exclusive.
    int exclusive = -1;
    // Exclusive mode belongs to the terminal, not to one descriptor, so the test can ask for it
    // through its own slave descriptor.
    ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_EQ(Open(), PLAT_OK);
}

TEST_F(PtyPort, APortNamedInThePortsFileThatDoesNotExistCannotBeOpened) {
    // Replaces the contents under the name that SetUp already handed over. No new PlatSetPortsFile
    // is needed, so the file has to be read when the port is opened.
    ports_ = dir_.Write("PORTS.INI", "[Ports]\nCOM3=" + dir_.Path("no-such-tty") + "\n");
    EXPECT_EQ(Open(), PLAT_PORT);
    EXPECT_EQ(handle_, 0u);
}

TEST_F(PtyPort, AFileThatIsNotATerminalCannotBeOpened) {
    // The file exists and can be opened as such; what must stop the open is that it is not a
    // terminal.
    std::string plain = dir_.Write("plain.txt", "abc");
    ports_ = dir_.Write("PORTS.INI", "[Ports]\nCOM3=" + plain + "\n");
    EXPECT_EQ(Open(), PLAT_PORT);
    EXPECT_EQ(handle_, 0u);
}

TEST_F(PtyPort, ASecondOpenOfTheSamePortIsRefused) {
    ASSERT_EQ(Open(), PLAT_OK);
    PlatHandle second = 0;
    // The first handle stays in the fixture and is closed by TearDown; the refused one must remain
    // 0.
    EXPECT_EQ(PlatNativeSerial()->open(3, &settings_, &second), PLAT_PORT);
    EXPECT_EQ(second, 0u);
}

TEST_F(PtyPort, TheLineIsExclusiveWhileOpenAndFreedAtClose) {
    int exclusive = -1;
    ASSERT_EQ(Open(), PLAT_OK);
    ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ASSERT_EQ(PlatNativeSerial()->close(handle_), PLAT_OK);
    // Cleared by hand because the port is already closed, and TearDown would otherwise close it
    // again.
    handle_ = 0;
    // The test still holds the terminal open; exclusive mode must not outlive the port.
    ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

TEST_F(PtyPort, WrittenBlocksReachThePeerUnchanged) {
    ASSERT_EQ(Open(), PLAT_OK);
    // Holds the bytes that terminal processing would change or swallow: CR, LF, 0x11, 0x13, NUL,
    // 0xFF and 0x03. The explicit length of 13 keeps the NUL from ending the string.
    const std::string frame("\x02Z8ABC\r\n\x11\x13\x00\xFF\x03", 13);
    ASSERT_EQ(PlatNativeSerial()->write(handle_, reinterpret_cast<const uint8_t*>(frame.data()),
                                        static_cast<int16_t>(frame.size())),
              PLAT_OK);
    EXPECT_EQ(MasterRead(frame.size()), frame);
    // An empty block succeeds even with a null pointer, while a negative count is a write error.
    EXPECT_EQ(PlatNativeSerial()->write(handle_, nullptr, 0), PLAT_OK);
    EXPECT_EQ(PlatNativeSerial()->write(handle_, reinterpret_cast<const uint8_t*>("x"), -1),
              PLAT_WRITE);
}

TEST_F(PtyPort, ABlockLargerThanTheLineBufferIsWrittenWhole) {
    ASSERT_EQ(Open(), PLAT_OK);
    // As large as a round number can be here: the count is an int16_t, which ends at 32767.
    std::vector<uint8_t> block(30000);
    // The pattern repeats only after 256 bytes, so a lost, doubled or swapped byte shows. Byte 37,
    // for example, is 259 cut to eight bits, which is 3.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    std::string received;
    // The peer has to read while the write is running: the line cannot hold the whole block, so a
    // write with nobody reading would not finish.
    std::thread peer([&] { received = MasterRead(block.size()); });
    int16_t r =
        PlatNativeSerial()->write(handle_, block.data(), static_cast<int16_t>(block.size()));
    // `received` belongs to the other thread until this join, and the thread must be joined before
    // an assertion could leave the test.
    peer.join();
    EXPECT_EQ(r, PLAT_OK);
    EXPECT_EQ(received, std::string(block.begin(), block.end()));
}

TEST_F(PtyPort, BytesFromThePeerAreReadOneByOneInOrder) {
    ASSERT_EQ(Open(), PLAT_OK);
    // Eight bytes with a NUL among them, hence the explicit length. On a port without parity
    // marking, 0xFF is an ordinary byte and arrives once.
    const std::string bytes("\x06\r\n\x00\xFF\x11\x13\x03", 8);
    MasterWrite(bytes);
    std::string got;
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t b = 0;
        ASSERT_EQ(PlatNativeSerial()->readByte(handle_, 2000, &b), PLAT_OK) << i;
        got += static_cast<char>(b);
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(PtyPort, ANativeReadWithNothingToReadTimesOut) {
    ASSERT_EQ(Open(), PLAT_OK);
    uint8_t b = 0;
    // Covers a normal wait, the shortest one and none at all; each must report a time-out rather
    // than an error of the line.
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 30, &b), PLAT_BYTE_TIMEOUT);
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 1, &b), PLAT_BYTE_TIMEOUT);
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 0, &b), PLAT_BYTE_TIMEOUT);
}

TEST_F(PtyPort, AByteArrivingDuringTheWaitIsRead) {
    ASSERT_EQ(Open(), PLAT_OK);
    // The byte is sent about 50 ms after the thread starts, normally while the read is already
    // waiting. The ten-second limit is wide enough for a slow machine.
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        MasterWrite("\x15");
    });
    uint8_t b = 0;
    int16_t r = PlatNativeSerial()->readByte(handle_, 10000, &b);
    peer.join();
    EXPECT_EQ(r, PLAT_OK);
    EXPECT_EQ(b, 0x15);
}

TEST_F(PtyPort, PurgeDiscardsPendingInput) {
    ASSERT_EQ(Open(), PLAT_OK);
    MasterWrite("abc");
    // Without this wait the bytes could arrive after the purge and be read as new input.
    WaitInput();
    EXPECT_EQ(PlatNativeSerial()->purge(handle_), PLAT_OK);
    uint8_t b = 0;
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 20, &b), PLAT_BYTE_TIMEOUT);
    // The purge empties the input but leaves the line in use, so a later byte must still get
    // through.
    MasterWrite("d");
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 2000, &b), PLAT_OK);
    EXPECT_EQ(b, 'd');
}

TEST_F(PtyPort, ThePeerHangingUpLosesTheLine) {
    ASSERT_EQ(Open(), PLAT_OK);
    // The test's own slave descriptor goes first, then the master; closing the master is what
    // hangs up the line. Setting both members to -1 keeps TearDown from closing the numbers again.
    close(slave_);
    slave_ = -1;
    close(master_);
    master_ = -1;
    uint8_t b = 0;
    // The loss must be reported as PLAT_PORT, so that a caller can tell it from a peer that is
    // merely silent.
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 10000, &b), PLAT_PORT);
    EXPECT_EQ(PlatNativeSerial()->write(handle_, reinterpret_cast<const uint8_t*>("x"), 1),
              PLAT_WRITE);
}

TEST_F(PtyPort, CloseReleasesThePortAndAClosedHandleFails) {
    ASSERT_EQ(Open(), PLAT_OK);
    PlatHandle h = handle_;
    EXPECT_EQ(PlatNativeSerial()->close(h), PLAT_OK);
    handle_ = 0;
    EXPECT_EQ(Open(), PLAT_OK);  // free again
    EXPECT_EQ(PlatNativeSerial()->close(handle_), PLAT_OK);
    // From here on the handle is stale. Each operation refuses it with its own code: close and
    // purge with PLAT_CLOSE_FAILED, readByte with PLAT_PORT and write with PLAT_WRITE.
    EXPECT_EQ(PlatNativeSerial()->close(handle_), PLAT_CLOSE_FAILED);
    uint8_t b = 0;
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 10, &b), PLAT_PORT);
    EXPECT_EQ(PlatNativeSerial()->purge(handle_), PLAT_CLOSE_FAILED);
    EXPECT_EQ(PlatNativeSerial()->write(handle_, &b, 1), PLAT_WRITE);
    handle_ = 0;
    EXPECT_EQ(PlatNativeSerial()->close(0), PLAT_CLOSE_FAILED);
    EXPECT_EQ(PlatNativeSerial()->readByte(0, 10, &b), PLAT_PORT);
}

// A clock that moves only when slept on, recording the sleeps.
std::vector<uint32_t> g_sleeps;
// Shared by the functions below, which have to be plain functions because the clock table holds
// function pointers. A test sets the start tick and empties the list of sleeps before each use.
uint32_t g_fakeTick = 0;
uint32_t FakeTick() {
    return g_fakeTick;
}
// Returns at once and moves the tick instead, so a wait of 250 ms costs no real time. The sum
// wraps at 32 bits like the real counter.
void FakeSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    g_fakeTick += ms;
}
uint32_t FakeSeconds() {
    return 1700000000u;
}
const PlatClockOps kFakeClock = {FakeTick, FakeSleep, FakeSeconds};

// A start tick, a time-out and the exact sleeps the read must make before it gives up.
struct FakeWaitCase {
    uint32_t startTick;
    uint32_t timeoutMs;
    std::vector<uint32_t> sleeps;
};

// The rows fix the length of the steps: 1 ms for time-outs of 3 and 60, 25 ms from 100 on. A
// time-out of 110 needs five steps, because after four only 100 ms have passed. Starting at
// 0xFFFFFFF0, 60 steps of 1 ms end at tick 0x2C, where an unsigned difference still gives 60.
TEST_F(PtyPort, WithAReplacedClockAReadSleepsOnThatClockUntilTheTimeOut) {
    ASSERT_EQ(Open(), PLAT_OK);
    const FakeWaitCase cases[] = {
        {1000, 100, {25, 25, 25, 25}},
        {1000, 110, {25, 25, 25, 25, 25}},
        {1000, 3, {1, 1, 1}},
        {1000, 1, {}},  // the link's poll for a waiting message: one read attempt
        {1000, 0, {}},
        {0xFFFFFFF0u, 60, std::vector<uint32_t>(60, 1)},  // across the wrap of the counter
        {0xFFFFFFF0u, 250, std::vector<uint32_t>(10, 25)},
    };
    // TearDown puts the native clock back, also after a failure.
    PlatSetClock(&kFakeClock);
    for (const FakeWaitCase& c : cases) {
        g_fakeTick = c.startTick;
        g_sleeps.clear();
        uint8_t b = 0;
        EXPECT_EQ(PlatNativeSerial()->readByte(handle_, c.timeoutMs, &b), PLAT_BYTE_TIMEOUT);
        EXPECT_EQ(g_sleeps, c.sleeps) << "time-out " << c.timeoutMs;
    }
}

TEST_F(PtyPort, WithAReplacedClockAPendingByteIsReadWithoutSleeping) {
    ASSERT_EQ(Open(), PLAT_OK);
    MasterWrite("Q");
    // Uses the system's poll and does not depend on the replaced clock. The byte must be there
    // already, since a read on the fake clock can run out before any real time has passed.
    WaitInput();
    PlatSetClock(&kFakeClock);
    g_sleeps.clear();
    uint8_t b = 0;
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 1000, &b), PLAT_OK);
    EXPECT_EQ(b, 'Q');
    EXPECT_TRUE(g_sleeps.empty());
}

// The poll before each transmission (a 1 ms time-out) takes a byte that is waiting, on the
// system clock too, and finds nothing at once when none is.
TEST_F(PtyPort, AOneMillisecondReadTakesAWaitingByteInOneAttempt) {
    ASSERT_EQ(Open(), PLAT_OK);
    MasterWrite("R");
    // A time-out of 1 ms allows one attempt, so the byte must have arrived before the call.
    WaitInput();
    uint8_t b = 0;
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 1, &b), PLAT_OK);
    EXPECT_EQ(b, 'R');
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 1, &b), PLAT_BYTE_TIMEOUT);
}

TEST_F(PtyPort, SevenBitsWithParityOpenOnAPseudoTerminalAgainAndAgain) {
    // A pseudo-terminal cannot carry 7 data bits with even parity; the line opens anyway, also
    // when an earlier open left it at that speed.
    settings_ = {19200, 7, 1, 1, "19200,e,7,1"};
    // Three rounds, because the second and third find the terminal as the previous open left it.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Open(), PLAT_OK);
        MasterWrite("\x02Z");
        WaitInput();
        uint8_t b = 0;
        ASSERT_EQ(PlatNativeSerial()->readByte(handle_, 2000, &b), PLAT_OK);
        EXPECT_EQ(b, 0x02);
        ASSERT_EQ(PlatNativeSerial()->readByte(handle_, 2000, &b), PLAT_OK);
        EXPECT_EQ(b, 'Z') << "the bytes pass unchanged";
        EXPECT_EQ(PlatNativeSerial()->close(handle_), PLAT_OK);
        handle_ = 0;
    }
}

TEST(PosixLineTermios, ARealPortWithParityChecksItAndMarksDamagedBytes) {
    const PlatLineSettings withParity = {9600, 7, 1, 1, "9600,e,7,1"};
    const PlatLineSettings without = {9600, 8, 0, 1, "9600,n,8,1"};
    termios tio = {};
    // Both flags must be cleared: IGNPAR would drop damaged bytes silently, and ISTRIP would cut
    // the eighth bit and so turn 0xFF into 0x7F.
    tio.c_iflag = IGNPAR | ISTRIP;
    // The third argument says whether the line can really check parity. Marking needs both that
    // and a parity setting, as the two cases below show by leaving out one of them.
    ASSERT_EQ(PosixLineTermios(&withParity, &tio, true), PLAT_OK);
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), static_cast<tcflag_t>(INPCK | PARMRK));
    EXPECT_EQ(tio.c_iflag & (IGNPAR | ISTRIP), 0u);
    tio = {};
    ASSERT_EQ(PosixLineTermios(&withParity, &tio, false), PLAT_OK) << "a pseudo-terminal";
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), 0u);
    tio = {};
    ASSERT_EQ(PosixLineTermios(&without, &tio, true), PLAT_OK);
    EXPECT_EQ(tio.c_iflag & (INPCK | PARMRK), 0u);
}

TEST_F(PtyPort, APortMarkedForParityGivesADamagedByteAs0xFf) {
    ASSERT_EQ(Open(), PLAT_OK);
    // A pseudo-terminal produces no parity errors, so the test takes a handle marked for parity
    // and sends the sequences a driver with PARMRK would deliver. The port is still closed through
    // handle_.
    const PlatHandle marked = PosixMarkParityForTests(handle_);
    // FF 00 41: 'A' with a parity error; FF FF: a 0xFF received as such; then 'B'.
    MasterWrite(
        std::string("\xFF\x00"
                    "A"
                    "\xFF\xFF"
                    "B",
                    6));
    WaitInput();
    std::vector<uint8_t> got;
    uint8_t b = 0;
    while (PlatNativeSerial()->readByte(marked, 200, &b) == PLAT_OK) got.push_back(b);
    // Six bytes on the line become three. FF 00 41 gives one 0xFF in place of the damaged 'A', FF
    // FF gives one 0xFF, and 'B' passes. A damaged byte and a real 0xFF therefore look the same to
    // the caller.
    EXPECT_EQ(got, (std::vector<uint8_t>{0xFF, 0xFF, 'B'}));
}

TEST_F(PtyPort, APurgeLetsTheBytesAlreadyWrittenGoOutAndDiscardsTheInput) {
    ASSERT_EQ(Open(), PLAT_OK);
    MasterWrite("stale");
    WaitInput();
    const uint8_t nak = 0x15;
    // Written right before the purge, so the byte may still be on its way out when the purge
    // starts.
    ASSERT_EQ(PlatNativeSerial()->write(handle_, &nak, 1), PLAT_OK);
    EXPECT_EQ(PlatNativeSerial()->purge(handle_), PLAT_OK);
    EXPECT_EQ(MasterRead(1), "\x15") << "the NAK reaches the PIN pad";
    uint8_t b = 0;
    // The waiting "stale" must be gone, although the byte written by the library went through.
    EXPECT_EQ(PlatNativeSerial()->readByte(handle_, 20, &b), PLAT_BYTE_TIMEOUT);
}

}  // namespace
