// The typed-PIN VERIFY of a first-generation PIN pad reaches the card installed for the slot,
// as every other command of the card steps does: the PIN comes through the PIN-pad table and
// the whole command goes to the card.
#include <gtest/gtest.h>

#include <cstring>

#include "slot/pad.h"
#include "slot/verify_pin.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "tornikel.h"

namespace {

using support::Hex;

int g_prompts = 0;

int16_t TypedPin(const char*, int16_t, int16_t, int32_t, LinkAbortFn, char* output) {
    ++g_prompts;
    std::strcpy(output, "1234");
    return PP_OK;
}

TEST(VerifyPinInstalledCard, TheTypedPinsVerifyGoesToTheInstalledCard) {
    PadOps ops = *Pad();
    ops.getString = TypedPin;
    PadInstall(&ops);
    support::ScriptedCard card;
    card.Expect(Hex("00 20 00 80 08 24 12 34 FF FF FF FF FF"), Hex("63 C2"));
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    uint8_t sw[2] = {};
    EXPECT_EQ(SlotVerifyPin(PP_SLOT_CARD, "DIGITE A SENHA\r", 30, header, 2, nullptr, sw), PP_OK);
    EXPECT_EQ(sw[0], 0x63);
    EXPECT_EQ(sw[1], 0xC2);
    EXPECT_EQ(g_prompts, 1);
    EXPECT_TRUE(card.Finished());
    PadInstall(nullptr);
}

}  // namespace
