/*
 * Replaces the global allocation functions so that they pass through Count(), which adds to
 * g_allocations while g_counting is set. LibrarySideAllocations puts forwarding tables in front of
 * the serial and clock operations, and a SimulatorSide object in each forwarder suspends the
 * counting until the real operation returns. What remains is what the caller of those operations
 * allocated itself. AllAllocations leaves the tables alone, so allocations inside the operations
 * count as well. Both share one flag and one total, so measurements must follow one another and
 * not nest.
 */
#include "alloc/allocation_counter.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

bool g_counting = false;
long g_allocations = 0;

void Count() {
    if (!g_counting) return;
    ++g_allocations;
    // TK_ALLOC_ABORT: stop at the allocation, for a debugger's backtrace.
    if (std::getenv("TK_ALLOC_ABORT") != nullptr) std::abort();
}

// Runs a simulator call with the counting switched off.
class SimulatorSide {
   public:
    // Saves the flag instead of assuming it was on: when one wrapped operation calls another, the
    // inner destructor restores false and only the outer one restores true.
    SimulatorSide() : was_(g_counting) { g_counting = false; }
    ~SimulatorSide() { g_counting = was_; }

   private:
    bool was_;
};

const PlatSerialOps* g_serial = nullptr;
const PlatClockOps* g_clock = nullptr;

int16_t Open(int16_t port, const PlatLineSettings* settings, PlatHandle* handle) {
    SimulatorSide s;
    return g_serial->open(port, settings, handle);
}
int16_t Close(PlatHandle handle) {
    SimulatorSide s;
    return g_serial->close(handle);
}
int16_t Write(PlatHandle handle, const uint8_t* bytes, int16_t length) {
    SimulatorSide s;
    return g_serial->write(handle, bytes, length);
}
int16_t ReadByte(PlatHandle handle, uint32_t timeoutMs, uint8_t* out) {
    SimulatorSide s;
    return g_serial->readByte(handle, timeoutMs, out);
}
int16_t Purge(PlatHandle handle) {
    SimulatorSide s;
    return g_serial->purge(handle);
}
uint32_t Tick() {
    SimulatorSide s;
    return g_clock->tickMs();
}
void Sleep(uint32_t ms) {
    SimulatorSide s;
    g_clock->sleepMs(ms);
}
uint32_t Seconds() {
    SimulatorSide s;
    return g_clock->timeSeconds();
}

// The initialisers are positional, and Close and Purge have the same signature, so swapping those
// two would still compile.
const PlatSerialOps kSerial = {Open, Close, Write, ReadByte, Purge};
const PlatClockOps kClock = {Tick, Sleep, Seconds};

long Counted(const std::function<void()>& call) {
    g_allocations = 0;
    g_counting = true;
    call();
    g_counting = false;
    return g_allocations;
}

}  // namespace

namespace tk_alloc {

long LibrarySideAllocations(const std::function<void()>& call) {
    // Read before the wrappers are installed; afterwards g_serial would point at kSerial and Open
    // would call itself without end.
    g_serial = PlatSerial();
    g_clock = PlatClock();
    PlatSetSerial(&kSerial);
    PlatSetClock(&kClock);
    const long n = Counted(call);
    PlatSetSerial(g_serial);
    PlatSetClock(g_clock);
    return n;
}

long AllAllocations(const std::function<void()>& call) {
    return Counted(call);
}

}  // namespace tk_alloc

// ---- the counting allocation functions -------------------------------------------------------

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
// glibc's own entry points. The replacements below call these because std::malloc would lead
// straight back into them.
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
    // A request for 0 bytes becomes 1, since a successful operator new must give a non-null
    // pointer for it too.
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
