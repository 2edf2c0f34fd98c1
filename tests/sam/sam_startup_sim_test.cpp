// The security module's start-up through the card-slot service against the simulated PIN pad
// in process: the module slot's power-on and command messages, and the chip branch of
// PP_iGetCard powering down a module that was started during the branch.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card/bin_table.h"
#include "core/virtual_card.h"
#include "sam/sam_startup.h"
#include "slot/pad.h"
#include "support/card_outputs.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::HexBytes;

namespace {

const char kCardAtr[] = "3B6500009C11010103";
// 15 bytes ending 83 95 00: an interindustry module.
const char kModuleAtr[] = "3B6C00008065010203040506839500";
const char kModuleFci[] = "6F0BA505DF5002013684023F009000";

std::shared_ptr<sim::ScriptedCard> InterindustryModule() {
    auto module = std::make_shared<sim::ScriptedCard>(HexBytes(kModuleAtr));
    module->on("00A4000000", kModuleFci);
    return module;
}

// The messages the library sent that begin with `prefix`.
std::vector<std::string> MessagesStartingWith(const sim::SimPad& pad, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& m : pad.hostMessages()) {
        if (m.rfind(prefix, 0) == 0) out.push_back(m);
    }
    return out;
}

TEST(SamStartupSim, AnInterindustryModuleIsPoweredAndItsMasterFileSelectedInSlot1) {
    sim::SimPad pad;
    pad.identification("0011211CHIP").deviceConfig("1E");  // text form of the card commands
    pad.device().setCard(1, InterindustryModule());
    ASSERT_EQ(PP_iOpen(), PP_OK);
    SamForget();

    ASSERT_EQ(SamStartup(true), PP_OK);
    EXPECT_EQ(SamModuleKind(), SAM_KIND_INTERINDUSTRY);
    EXPECT_EQ(SamIdentification()[0], 0x01);
    EXPECT_EQ(SamIdentification()[1], 0x36);
    EXPECT_EQ(MessagesStartingWith(pad, "I03"), std::vector<std::string>{"I031"});
    // Slot '1', direction '0' (Le 00), the command in hexadecimal.
    EXPECT_EQ(MessagesStartingWith(pad, "I04"), std::vector<std::string>{"I041000A4000000"});

    const size_t sent = pad.hostMessages().size();
    EXPECT_EQ(SamStartup(true), PP_OK);  // started: nothing more is sent
    EXPECT_EQ(pad.hostMessages().size(), sent);
    EXPECT_EQ(SamStartup(false), PP_OK);  // power off sends nothing to the PIN pad
    EXPECT_FALSE(SamIsStarted());
    EXPECT_EQ(pad.hostMessages().size(), sent);
    EXPECT_EQ(PP_iClose(), PP_OK);
}

TEST(SamStartupSim, AModuleThatDoesNotAnswerResetIsAModuleFailure) {
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);  // nothing in the module slot
    SamForget();
    EXPECT_EQ(SamStartup(true), PP_ERR_SAM_FAILURE);
    EXPECT_FALSE(SamIsStarted());
    EXPECT_EQ(PP_iClose(), PP_OK);
}

// The PIN-pad calls of the card steps, recorded on their way to the card-slot service. The
// customer card's power-on also starts the module, standing in for a chip step that needs it
// (the purse recognition and the EMV flow, which will start it themselves).
std::vector<std::string> g_powerCalls;
const PadOps* g_service = nullptr;

int16_t RecordedPower(int16_t slot, int16_t action) {
    g_powerCalls.push_back(std::to_string(slot) + "/" + std::to_string(action));
    const int16_t r = g_service->scPower(slot, action);
    if (slot == PP_SLOT_CARD && action == PP_POWER_ON && r == PP_OK) {
        EXPECT_EQ(SamStartup(true), PP_OK);
    }
    return r;
}

TEST(SamStartupSim, TheChipBranchPowersDownTheModuleStartedDuringIt) {
    BinTableResetForTests();
    sim::SimPad pad;
    pad.device().setCard(0, std::make_shared<sim::ScriptedCard>(HexBytes(kCardAtr)));
    pad.device().setCard(1, InterindustryModule());
    ASSERT_EQ(PP_iOpen(), PP_OK);

    g_service = Pad();
    PadOps recording = *g_service;
    recording.scPower = RecordedPower;
    PadInstall(&recording);
    g_powerCalls.clear();

    support::CardOutputs outputs;
    CardRequest request = outputs.Request(30);
    // The scripted card answers nothing the selection asks for: no candidate application.
    EXPECT_EQ(PP_iGetCard(&request), PP_ERR_NO_APPLICATION);
    PadInstall(nullptr);

    EXPECT_EQ(g_powerCalls, (std::vector<std::string>{"0/1", "1/1", "1/2"}));
    EXPECT_FALSE(SamIsStarted());
    EXPECT_EQ(MessagesStartingWith(pad, "I031").size(), 1u);
    EXPECT_EQ(PP_iClose(), PP_OK);
}

}  // namespace
