// Calls from two threads at once run one after the other (the exports' lock), and an abort
// callback may call an export from inside a wait of the same thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const int kCalls = 1500;

TEST(ConcurrentCalls, CallsFromTwoThreadsAtOnceRunOneAfterTheOther) {
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    auto shows = [&failures, &ready](const char* text) {
        // Both threads start their calls together.
        ++ready;
        while (ready.load() < 2) {
        }
        for (int i = 0; i < kCalls; ++i) {
            if (PP_iDisplay(text) != PP_OK) ++failures;
            if (PP_iWaitKey(0, nullptr) != PP_ERR_TIMEOUT) ++failures;
        }
    };
    std::thread a(shows, "PRIMEIRO");
    std::thread b(shows, "SEGUNDO");
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(pad.device().hostNaks(), 0) << "no frame of one call broke into another's";
    int shown = 0;
    for (const auto& screen : pad.screens()) {
        if (screen.line1.rfind("PRIMEIRO", 0) == 0 || screen.line1.rfind("SEGUNDO", 0) == 0)
            ++shown;
    }
    EXPECT_EQ(shown, 2 * kCalls);
    EXPECT_EQ(PP_iClose(), PP_OK);
}

int g_asked = 0;
int16_t TK_API ShowFromTheCallback() {
    ++g_asked;
    EXPECT_EQ(PP_iDisplay("AGUARDE"), PP_OK);
    return g_asked >= 3 ? 1 : 0;
}

TEST(ConcurrentCalls, AnAbortCallbackMayShowATextFromInsideAWait) {
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    g_asked = 0;
    EXPECT_EQ(PP_iWaitKey(10, ShowFromTheCallback), PP_ERR_CANCELLED);
    EXPECT_EQ(g_asked, 3);
    EXPECT_EQ(pad.screenLine(0), "AGUARDE         ");
    EXPECT_EQ(PP_iClose(), PP_OK);
}

}  // namespace
