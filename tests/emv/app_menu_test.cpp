// The application menu on the simulated PIN pad: the one-entry screen, the two menu styles with
// their exact screens, the keys that move and choose, the priority order, and the time limit
// under the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "emv/app_menu.h"
#include "slot/pad.h"
#include "support/counting_abort.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

const char kV2Pad[] = "0206061V2";  // a second-generation PIN pad
const char kPlainPad[] = "0011211CHIP";
// A PIN pad that waits for a key itself (a model without key buffer and a firmware older than
// it): each wait of 2 s is 'Z' '4' '2' "002" and lasts 2 s.
const char kWaitingModel[] = "1E";
const char kWaitingPad[] = "0011011E";

MenuEntry Entry(const char* label, uint8_t number, uint16_t priority) {
    MenuEntry e{};
    const std::string text(label);
    text.copy(e.szLabel, sizeof e.szLabel - 1);
    e.bNumber = number;
    e.wPriority = priority;
    return e;
}

class AppMenuTest : public ::testing::Test {
   protected:
    void Open(const char* identification, const char* config = "1CHIP") {
        pad.identification(identification).deviceConfig(config);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        shownBefore = pad.screens().size();
    }
    // Screens shown since the session opened: line 1 and line 2 joined by '|'.
    std::vector<std::string> Screens() const {
        std::vector<std::string> out;
        for (size_t i = shownBefore; i < pad.screens().size(); ++i) {
            out.push_back(pad.screens()[i].line1 + "|" + pad.screens()[i].line2);
        }
        return out;
    }
    // Key waits of 2 seconds asked of a PIN pad without key buffer ('Z' '4' '2' "002").
    unsigned KeyWaits() const {
        unsigned n = 0;
        for (const std::string& m : pad.hostMessages()) n += m == "Z42002" ? 1 : 0;
        return n;
    }
    // A key pressed 100 ms after the next screen showing `text`.
    void KeyAfter(const std::string& text, char key) {
        pad.device().scheduleAfterScreen(text, 100, {0, sim::PadEvent::Kind::Key, {key}, 0});
    }

    sim::SimPad pad;
    size_t shownBefore = 0;
    uint8_t chosen = 0xEE;
};

TEST_F(AppMenuTest, OneEntryIsChosenWithoutAskingAndShownAsAvailable) {
    Open(kV2Pad);
    const MenuEntry e = Entry("CREDITO", 4, 1);
    EXPECT_EQ(AppMenu(&e, 1, 30, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 4);
    EXPECT_EQ(Screens(), (std::vector<std::string>{"Disponivel:     |CREDITO         "}));
}

TEST_F(AppMenuTest, StyleOneOffersTheEntriesByPriorityAndMovesWithTheFunctionKeys) {
    Open(kV2Pad);
    // Priorities 256, 1, 2: offered as B (1), C (2), A (256).
    const MenuEntry entries[] = {Entry("APP A", 0, 256), Entry("APP B", 1, 1),
                                 Entry("APP C", 2, 2)};
    KeyAfter("APP B", 'C');  // next
    KeyAfter("APP C", 'C');  // next
    KeyAfter("APP A", 'C');  // already the last: stays
    KeyAfter("APP A", 'A');  // back (key A goes back in this style)
    KeyAfter("APP C", 'B');  // back
    KeyAfter("APP B", 'B');  // already the first: stays
    KeyAfter("APP B", '5');  // other keys do nothing
    KeyAfter("APP B", '#');
    EXPECT_EQ(AppMenu(entries, 3, 30, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 1);
    const std::string first = "   Selecionar ~ ";
    const std::string middle = " \x7F Selecionar ~ ";
    const std::string last = " \x7F Selecionar   ";
    EXPECT_EQ(Screens(), (std::vector<std::string>{
                             "APP B           |" + first,
                             "APP C           |" + middle,
                             "APP A           |" + last,
                             "APP A           |" + last,
                             "APP C           |" + middle,
                             "APP B           |" + first,
                             "APP B           |" + first,
                             "APP B           |" + first,
                             "Selecionado:    |APP B           ",
                         }));
}

TEST_F(AppMenuTest, StyleZeroShowsTheSelectPromptAndGoesBackOnlyWithKeyB) {
    Open(kPlainPad);
    const MenuEntry entries[] = {Entry("PRIMEIRO CARTAO X", 7, 3), Entry("SEGUNDO", 8, 3),
                                 Entry("TERCEIRO", 9, 3)};
    KeyAfter("PRIMEIRO", 'C');
    KeyAfter("SEGUNDO", 'C');
    KeyAfter("TERCEIRO", 'A');  // key A is no key of this style
    KeyAfter("TERCEIRO", 'B');
    KeyAfter("SEGUNDO", '#');
    EXPECT_EQ(AppMenu(entries, 3, 30, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 8);
    EXPECT_EQ(Screens(), (std::vector<std::string>{
                             "Selecione:      |PRIMEIRO CART~F3",
                             "Selecione:   \x7F"
                             "F2|SEGUNDO      ~F3",
                             "Selecione:   \x7F"
                             "F2|TERCEIRO        ",
                             "Selecione:   \x7F"
                             "F2|TERCEIRO        ",
                             "Selecione:   \x7F"
                             "F2|SEGUNDO      ~F3",
                             "Selecionado:    |SEGUNDO         ",
                         }));
}

TEST_F(AppMenuTest, EqualPrioritiesKeepTheirListOrder) {
    Open(kV2Pad);
    const MenuEntry entries[] = {Entry("X1", 0, 256), Entry("X2", 1, 5), Entry("X3", 2, 256),
                                 Entry("X4", 3, 5)};
    KeyAfter("X2", 'C');
    KeyAfter("X4", 'C');
    KeyAfter("X1", 'C');
    KeyAfter("X3", '#');
    EXPECT_EQ(AppMenu(entries, 4, 30, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 2);
}

TEST_F(AppMenuTest, KeysPressedBeforeTheMenuAreThrownAway) {
    Open(kV2Pad);
    // Both keys are in the pad's buffer when the menu starts.
    pad.pressKeyAt(pad.nowMs(), '#');
    pad.pressKeyAt(pad.nowMs(), 'C');
    const MenuEntry entries[] = {Entry("UM", 0, 256), Entry("DOIS", 1, 256)};
    KeyAfter("DOIS", '#');
    KeyAfter("UM", 'C');
    EXPECT_EQ(AppMenu(entries, 2, 30, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 1);
}

struct LimitCase {
    int16_t timeout;
    unsigned waits;  // key waits of 2 seconds until the time-out
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << "timeout " << c.timeout;
}

class AppMenuLimitTest : public AppMenuTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(AppMenuLimitTest, WithoutAKeyTheMenuEndsWithTimeOutWhenTheWaitsReachTheLimit) {
    Open(kWaitingPad, kWaitingModel);
    const MenuEntry entries[] = {Entry("UM", 0, 256), Entry("DOIS", 1, 256)};
    const uint64_t start = pad.nowMs();
    EXPECT_EQ(AppMenu(entries, 2, GetParam().timeout, nullptr, &chosen), PP_ERR_TIMEOUT);
    EXPECT_EQ(KeyWaits(), GetParam().waits);
    EXPECT_GE(pad.nowMs() - start, GetParam().waits * 2000u);
    EXPECT_EQ(Screens().size(), 1u);
}

// Waits of 2 seconds each: 5 s takes three waits, 2 s one; 200 s is capped at 99 (50 waits).
INSTANTIATE_TEST_SUITE_P(Limits, AppMenuLimitTest,
                         ::testing::Values(LimitCase{5, 3}, LimitCase{2, 1}, LimitCase{1, 1},
                                           LimitCase{200, 50}, LimitCase{99, 50}));

TEST_F(AppMenuTest, EveryScreenStartsTheTimeCountAgain) {
    Open(kWaitingPad, kWaitingModel);
    const MenuEntry entries[] = {Entry("UM", 0, 256), Entry("DOIS", 1, 256)};
    // 3 s after each screen a key moves on: the 4-second limit is never reached by one screen.
    pad.device().scheduleAfterScreen("UM", 3000, {0, sim::PadEvent::Kind::Key, {'C'}, 0});
    pad.device().scheduleAfterScreen("DOIS", 3000, {0, sim::PadEvent::Kind::Key, {'B'}, 0});
    pad.device().scheduleAfterScreen("UM", 3000, {0, sim::PadEvent::Kind::Key, {'#'}, 0});
    EXPECT_EQ(AppMenu(entries, 2, 4, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 0);
}

TEST_F(AppMenuTest, NoLimitWaitsForTheCustomer) {
    Open(kV2Pad);
    const MenuEntry entries[] = {Entry("UM", 0, 256), Entry("DOIS", 1, 256)};
    pad.device().scheduleAfterScreen("UM", 150000, {0, sim::PadEvent::Kind::Key, {'#'}, 0});
    EXPECT_EQ(AppMenu(entries, 2, 0, nullptr, &chosen), PP_OK);
    EXPECT_EQ(chosen, 0);
}

TEST_F(AppMenuTest, TheCancelKeyAndTheAbortCallbackEndTheMenuWithCancelled) {
    Open(kV2Pad);
    const MenuEntry entries[] = {Entry("UM", 0, 256), Entry("DOIS", 1, 256)};
    KeyAfter("UM", 'D');
    EXPECT_EQ(AppMenu(entries, 2, 30, nullptr, &chosen), PP_ERR_CANCELLED);
    support::CountingAbort::Arm(3);
    EXPECT_EQ(AppMenu(entries, 2, 30, support::CountingAbort::Callback, &chosen), PP_ERR_CANCELLED);
    EXPECT_EQ(chosen, 0xEE);
}

TEST_F(AppMenuTest, ACountOutsideOneToSixIsRefused) {
    Open(kV2Pad);
    const MenuEntry entries[7] = {};
    EXPECT_EQ(AppMenu(entries, 0, 30, nullptr, &chosen), PP_ERR_PARAM);
    EXPECT_EQ(AppMenu(entries, 7, 30, nullptr, &chosen), PP_ERR_PARAM);
    EXPECT_TRUE(Screens().empty());
}

// A PIN pad whose key is stuck: every poll reports it; a wait of 2 s gets the confirm key.
int g_stalePolls = 0;
int16_t StuckKey(int16_t timeout, LinkAbortFn) {
    if (timeout != 0) return PP_KEY_CONFIRM;
    ++g_stalePolls;
    return '5';
}
int16_t Shown(const char*) {
    return PP_OK;
}

TEST(AppMenuStuckKeyTest, ThrowingAwayOldKeysEndsOnAPinPadThatNeverStopsReportingOne) {
    const PadOps stuck = {Shown, StuckKey, nullptr, nullptr, nullptr, nullptr, nullptr};
    PadInstall(&stuck);
    g_stalePolls = 0;
    const MenuEntry entries[] = {Entry("UM", 0, 256), Entry("DOIS", 1, 256)};
    uint8_t chosen = 0xEE;
    EXPECT_EQ(AppMenu(entries, 2, 30, nullptr, &chosen), PP_OK);
    PadInstall(nullptr);
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(g_stalePolls, PAD_STALE_INPUT_MAX);
}

}  // namespace
