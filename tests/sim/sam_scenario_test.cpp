// Scenario statements of the simulated security modules: their faults as the library sees them
// through the slot exports, and the key set they describe.
#include <gtest/gtest.h>

#include "sam_session.h"

using samtest::ModuleSession;

namespace {

// The answers show how far a fault reaches. In "refuse 6A82 84" the second value limits the
// refusal to instruction 84, so 0084000008 gets 6A82 while SELECT still returns its normal FCI.
// When a fault or a one-byte id shortens DF50, the enclosing lengths shrink with it: 6F goes from
// 0B to 0A, A5 from 05 to 04 and DF50 from 02 to 01.
TEST(SecurityModuleFaults, ShowThroughTheSlotExports) {
    struct Case {
        const char* statements;
        const char* command;
        const char* answer;  // "" when the module cannot be powered
    } cases[] = {
        {"sam class01\nsam fault silent\n", nullptr, ""},
        {"sam interindustry\nsam fault mute\n", "00A4000000", "error -12"},
        {"sam class01\nsam fault refuse 6985\n", "01A4020001C3", "6985"},
        {"sam interindustry\nsam fault refuse 6A82 84\n", "0084000008", "6A82"},
        {"sam interindustry\nsam fault refuse 6A82 84\n", "00A4000000",
         "6F0B84023F00A505DF500231449000"},
        {"sam interindustry\nsam fault fci no-6f\n", "00A4000000",
         "620B84023F00A505DF500231449000"},
        {"sam interindustry\nsam fault fci no-a5\n", "00A4000000", "6F0484023F009000"},
        {"sam interindustry\nsam fault fci no-df50\n", "00A4000000",
         "6F0B84023F00A505DF510231449000"},
        {"sam interindustry\nsam fault fci short-df50\n", "00A4000000",
         "6F0A84023F00A504DF5001319000"},
        {"sam interindustry\nsam id 41\n", "00A4000000", "6F0A84023F00A504DF5001419000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        sim::SimPad pad;
        pad.scenario(c.statements);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        // A null command marks the case whose fault already shows at power-on. No powered module
        // is left to talk to, so the loop moves on without using the answer column.
        if (c.command == nullptr) {
            EXPECT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_ERR_READER_3);
            continue;
        }
        ASSERT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
        EXPECT_EQ(support::SlotTransmit(1, c.command), c.answer);
    }
}

// The atr-tail fault changes one byte of the default answer, the next to last: 83 90 00 becomes 83
// A5 00. A "sam atr" statement replaces the whole string, for either kind of module.
TEST(SecurityModuleFaults, AnswerToResetTailAndScenarioAnswerToReset) {
    struct Case {
        const char* statements;
        const char* answerBytes;
    } cases[] = {
        {"sam interindustry\nsam fault atr-tail\n", "3B6B00008065A20101013D7283A500"},
        {"sam interindustry\n", "3B6B00008065A20101013D72839000"},
        {"sam class01\nsam atr 3B68000001020304050607\n", "3B68000001020304050607"},
        {"sam interindustry\nsam atr 3B6B00000000000000000000839500\n",
         "3B6B00000000000000000000839500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statements);
        sim::SimPad pad;
        pad.scenario(c.statements);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        ASSERT_EQ(PP_iSCPower(1, PP_POWER_ON), PP_OK);
        EXPECT_EQ(samtest::ModuleAnswerBytes(), c.answerBytes);
    }
}

// The key statements stand between two kind statements. The second kind replaces class01, but the
// keys read before it must survive the change.
TEST(SecurityModuleStatements, TheLastKindNamedIsBuiltWithEveryKeyGiven) {
    sim::Scenario s;
    std::string error;
    ASSERT_TRUE(
        sim::ScenarioParse("sam class01\n"
                           "sam key 6F52 4 00000000000000000000000000000004\n"
                           "sam master 37 37373737373737373737373737373737\n"
                           "sam interindustry\n",
                           &s, &error))
        << error;
    const sim::SamSpec* spec = sim::SamSpec::Of(s);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, sim::keys::SamKind::Interindustry);
    // The first index is inside a key the scenario gave, and the next line reads one it did not
    // give. A given key must replace its own entry only and leave its neighbours at their
    // defaults.
    EXPECT_EQ(spec->keys.recordKey(0x6F52, 4)[15], 0x04);
    EXPECT_EQ(spec->keys.recordKey(0x6F52, 3)[2], 0x03);  // the default key 6F 52 03 11 ..
    EXPECT_EQ(spec->keys.master(0x37)[0], 0x37);
    EXPECT_EQ(spec->keys.master(0x38)[2], 0x38);
    // The built module is a temporary that lives until the end of this statement, so the raw
    // pointer is good for the cast and must not be kept.
    EXPECT_NE(dynamic_cast<sim::IsoSam*>(spec->build(s).get()), nullptr);
}

}  // namespace
