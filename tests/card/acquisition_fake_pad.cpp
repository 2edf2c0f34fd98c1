/*
 * Stands in for the PIN pad by routing the installed calls to static functions that work on the
 * one current FakeCardPad. Each call logs itself first, then gives a forced result if one is set,
 * and otherwise plays out the scripted keys, swipes and card insertion against the virtual clock.
 * The constructor publishes the object before it installs the calls, and the destructor removes
 * them before it withdraws the object. A swipe accepted by the wait is what later track reads
 * return.
 */
#include "card/acquisition_fake_pad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "card/bin_table.h"
#include "config/config.h"
#include "core/virtual_clock.h"

namespace tk_test {

namespace {
// Set only between a FakeCardPad's constructor and destructor; the fake calls dereference it
// unchecked, so they may run only in that span.
FakeCardPad* g_current = nullptr;
}

// A friend of FakeCardPad, because the wait and the track reads share its private current_.
struct FakeCardPadCalls {
    static FakeCardPad& P() { return *g_current; }

    static int16_t Display(const char* text) {
        P().calls.push_back(std::string("display:") + text);
        P().shown.push_back(text);
        // The text is logged before it is refused, so a failed display still appears in calls and
        // shown.
        if (!P().failDisplayOf.empty() && P().failDisplayOf == text) return P().displayResult;
        return PP_OK;
    }

    static int16_t WaitKey(int16_t timeout, LinkAbortFn) {
        P().calls.push_back("key" + std::to_string(timeout));
        // The poll's line time passes first, so a key that falls due during the poll is already
        // delivered by it.
        if (P().keyPollMs != 0) sim::VirtualAdvance(P().keyPollMs);
        if (P().waitKeyResult != 0) return P().waitKeyResult;
        if (!P().oldKeys.empty()) {
            const int16_t k = P().oldKeys.front();
            P().oldKeys.pop_front();
            return k;
        }
        // A timed key is handed out by the first poll at or after its time. With none due the call
        // returns at once: the timeout is logged but not waited for.
        if (!P().keys.empty() && P().keys.front().first <= P().NowMs()) {
            const int16_t k = P().keys.front().second;
            P().keys.pop_front();
            return k;
        }
        return PP_ERR_TIMEOUT;
    }

    // Like the export: a swipe due within the wait ends it; the abort callback is polled every
    // 250 ms; otherwise -3 after the wait.
    static int16_t MagCardWait(int16_t timeout, LinkAbortFn abort) {
        FakeCardPad& p = P();
        p.calls.push_back("mag" + std::to_string(timeout));
        // A zero wait reports one old swipe per call and takes no virtual time. It leaves current_
        // as it was, so an old swipe brings no track data.
        if (timeout == 0) {
            if (p.oldSwipes > 0) {
                --p.oldSwipes;
                return PP_OK;
            }
            return p.magWaitZeroResult != 0 ? p.magWaitZeroResult : PP_ERR_TIMEOUT;
        }
        ++p.magWaits;
        if (p.magWaitResult != 0) return p.magWaitResult;
        // A wait of 1 begun at 0 ms ends at 1000 ms, after four steps of 250. The swipe is looked
        // for before the deadline, so one due at exactly 1000 ms still counts.
        const uint64_t end = p.NowMs() + 1000u * static_cast<uint32_t>(timeout);
        for (;;) {
            if (!p.swipes.empty() && p.swipes.front().atMs <= p.NowMs()) {
                p.current_ = p.swipes.front();
                p.swipes.pop_front();
                return PP_OK;
            }
            if (p.NowMs() >= end) return PP_ERR_TIMEOUT;
            sim::VirtualAdvance(250);
            // Polled after the clock moves and before the next look at the swipes, so an abort
            // wins over a swipe due in the same step.
            if (abort != nullptr && abort() != 0) return PP_ERR_CANCELLED;
        }
    }

    static int16_t MagCardRead(int16_t track, int16_t size, char* out) {
        FakeCardPad& p = P();
        p.calls.push_back("read" + std::to_string(track) + "/" + std::to_string(size));
        // Emptied before any failure can return, so the caller never reads an old track.
        out[0] = '\0';
        const std::string& text = track == 1 ? p.current_.track1 : p.current_.track2;
        const int16_t rc = track == 1 ? p.current_.track1Result : p.current_.track2Result;
        if (rc != 0) return rc;
        if (text.empty()) return PP_ERR_NO_TRACK;
        // Longer tracks are cut to leave room for the NUL: a size of 10 takes at most 9
        // characters.
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return PP_OK;
    }

    static int16_t Power(int16_t slot, int16_t action) {
        P().calls.push_back("power" + std::to_string(slot) + "/" + std::to_string(action));
        return P().powerResult;
    }

    static int16_t Capabilities(int16_t slot, int16_t request, int16_t* length, uint8_t* data) {
        FakeCardPad& p = P();
        p.calls.push_back("cap" + std::to_string(slot) + "/" + std::to_string(request));
        *length = 0;
        if (p.capabilityResult != 0) return p.capabilityResult;
        if (request == PP_CAP_ANSWER) {
            // The copy is not limited by a size, so the caller's buffer must have room for all of
            // answerBytes.
            std::copy(p.answerBytes.begin(), p.answerBytes.end(), data);
            *length = static_cast<int16_t>(p.answerBytes.size());
            return PP_OK;
        }
        *length = 1;
        // A cardAtMs of 0 means that the card is there from the start; the default UINT64_MAX
        // means that it never arrives.
        data[0] = p.NowMs() >= p.cardAtMs ? 2 : 0;
        return PP_OK;
    }
};

namespace {
// The card steps never ask for typed text in these tests: the service's own stays.
const PadOps kFakeOps = {
    FakeCardPadCalls::Display,     FakeCardPadCalls::WaitKey,     PadGetString,
    FakeCardPadCalls::MagCardWait, FakeCardPadCalls::MagCardRead, FakeCardPadCalls::Power,
    FakeCardPadCalls::Capabilities};
}  // namespace

// config_ is built before the body runs, so the temporary configuration is in place when the
// remembered file name and BIN table are dropped.
FakeCardPad::FakeCardPad(const std::string& iniText) : config_(iniText) {
    g_current = this;
    sim::VirtualClockInstall();
    ConfigResetFileNameForTests();
    BinTableResetForTests();
    PadInstall(&kFakeOps);
}

// The shared state is reset again so that the next test inherits no table, file name or clock.
// config_ goes after the body, so its directory outlives these steps.
FakeCardPad::~FakeCardPad() {
    PadInstall(nullptr);
    BinTableResetForTests();
    ConfigResetFileNameForTests();
    sim::VirtualClockUninstall();
    g_current = nullptr;
}

uint64_t FakeCardPad::NowMs() const {
    return sim::VirtualElapsedMs();
}

void FakeCardPad::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::FILE* f = std::fopen((config_.Dir() + "/" + name).c_str(), "wb");
    // A file that cannot be created is skipped silently; the test then sees it as missing.
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

int FakeCardPad::Shown(const std::string& text) const {
    int n = 0;
    for (const std::string& s : shown) n += s == text;
    return n;
}

std::vector<uint8_t> BinFileOf(const std::vector<uint8_t>& records) {
    std::vector<uint8_t> file = records;
    // The check value covers the records only and follows them high byte first, so one record of 7
    // bytes gives a file of 9.
    const uint16_t check = BinCheckValue(records.data(), static_cast<int16_t>(records.size()));
    file.push_back(static_cast<uint8_t>(check >> 8));
    file.push_back(static_cast<uint8_t>(check & 0xFF));
    return file;
}

FakeCardPad* FakeCardPad::Current() {
    return g_current;
}

}  // namespace tk_test
