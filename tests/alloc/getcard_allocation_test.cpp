// PP_iGetCard makes no heap allocation on the path of a whole EMV transaction: selection with a
// menu, application data, SDA under the 1984-bit CA key, offline PIN, GENERATE AC and the
// security module's ARQC check. A test program of its own: the global allocation functions are
// replaced by counting ones, and the count is kept only on the library's side -- the simulated
// PIN pad runs inside the serial and clock operations the library calls, and counting is
// switched off while they run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "inproc/inproc_serial.h"
#include "platform/platform.h"
#include "support/emv_scenario_pad.h"
#include "tornikel.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

void Count() {
    if (!g_counting) return;
    ++g_allocations;
    if (std::getenv("TK_ALLOC_ABORT") != nullptr) std::abort();
}

// Runs a simulator call with the counting switched off.
class SimulatorSide {
   public:
    SimulatorSide() : was_(g_counting) { g_counting = false; }
    ~SimulatorSide() { g_counting = was_; }

   private:
    bool was_;
};

const PlatSerialOps* g_simSerial = nullptr;
const PlatClockOps* g_simClock = nullptr;

int16_t Open(int16_t port, const PlatLineSettings* settings, PlatHandle* handle) {
    SimulatorSide s;
    return g_simSerial->open(port, settings, handle);
}
int16_t Close(PlatHandle handle) {
    SimulatorSide s;
    return g_simSerial->close(handle);
}
int16_t Write(PlatHandle handle, const uint8_t* bytes, int16_t length) {
    SimulatorSide s;
    return g_simSerial->write(handle, bytes, length);
}
int16_t ReadByte(PlatHandle handle, uint32_t timeoutMs, uint8_t* out) {
    SimulatorSide s;
    return g_simSerial->readByte(handle, timeoutMs, out);
}
int16_t Purge(PlatHandle handle) {
    SimulatorSide s;
    return g_simSerial->purge(handle);
}
uint32_t Tick() {
    SimulatorSide s;
    return g_simClock->tickMs();
}
void Sleep(uint32_t ms) {
    SimulatorSide s;
    g_simClock->sleepMs(ms);
}
uint32_t Seconds() {
    SimulatorSide s;
    return g_simClock->timeSeconds();
}

const PlatSerialOps kSerial = {Open, Close, Write, ReadByte, Purge};
const PlatClockOps kClock = {Tick, Sleep, Seconds};

struct Case {
    const char* file;
    const char* extra;
    int16_t rc;
};

class GetCardAllocations : public ::testing::TestWithParam<Case> {};

TEST_P(GetCardAllocations, NoneOnTheLibrarysSide) {
    // The menu of two applications, then the 1984-bit CA key of the domestic card.
    // Tracing off: each trace operation opens its file, which the C library gives a buffer.
    support::EmvScenarioPad pad(GetParam().file, GetParam().extra, false);
    g_simSerial = sim::SimSerialOps();
    g_simClock = PlatClock();
    PlatSetSerial(&kSerial);
    PlatSetClock(&kClock);

    char track1[PP_TRACK1_SIZE], track2[PP_TRACK2_SIZE], pan[PP_PAN_SIZE], name[PP_NAME_SIZE],
        data[PP_TRACK1_DATA_SIZE];
    char date[] = "20250615";
    CardRequest r{};
    r.wSize = PP_CARD_REQUEST_SIZE;
    r.iTimeout = 60;
    r.pszDate = date;
    r.pszTrack1 = track1;
    r.pszTrack2 = track2;
    r.pszPan = pan;
    r.pszName = name;
    r.pszTrack1Data = data;
    g_allocations = 0;
    g_counting = true;
    const int16_t rc = PP_iGetCard(&r);
    g_counting = false;
    PlatSetSerial(g_simSerial);
    PlatSetClock(g_simClock);

    EXPECT_EQ(rc, GetParam().rc);
    EXPECT_EQ(r.wCardType, GetParam().rc == PP_OK ? PP_CARD_EMV : PP_CARD_NONE);
    EXPECT_EQ(g_allocations, 0);
}

// The counting itself works: an allocation on the library's side is seen.
TEST(GetCardAllocationCounter, CountsWhatIsAllocatedWhileOn) {
    g_allocations = 0;
    g_counting = true;
    int* p = new int(1);
    void* q = std::malloc(8);
    g_counting = false;
    delete p;
    std::free(q);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(g_allocations, 2);
#else
    EXPECT_EQ(g_allocations, 1);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Transactions, GetCardAllocations,
    ::testing::Values(Case{"emv-two-apps-menu.txt", "", PP_OK},
                      Case{"emv-domestic-credit.txt",
                           // a menu of two: a debit application beside the credit one
                           "card 0 emv app A0000000043060\ncard 0 emv label DEBITO\n"
                           "card 0 emv priority 2\nafter \"Selecionar\" 600 key confirm\n",
                           PP_OK},
                      Case{"emv-domestic-credit.txt", "card 0 emv tamper-ac", PP_ERR_SAM_REFUSED}));

}  // namespace

// ---- the counting allocation functions -------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
}
#endif

namespace {

// The allocation behind operator new, counted once (not again as a malloc).
void* Raw(std::size_t n) {
#if !defined(__SANITIZE_ADDRESS__)
    return __libc_malloc(n == 0 ? 1 : n);
#else
    return std::malloc(n == 0 ? 1 : n);
#endif
}

}  // namespace

void* operator new(std::size_t n) {
    Count();
    void* p = Raw(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) {
    Count();
    void* p = Raw(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    Count();
    return Raw(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    Count();
    return Raw(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

#if !defined(__SANITIZE_ADDRESS__)
// The C allocation functions too (glibc): the library must not reach them either. (Under
// AddressSanitizer, which has them for itself, only operator new is counted.)
extern "C" {
void* malloc(std::size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void free(void* p) {
    __libc_free(p);
}
}
#endif
