// PIN entry and offline PIN verification through the library, against the simulated PIN pad.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/pin_block.h"
#include "core/virtual_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::BytesHex;
using sim::HexBytes;
using sim::SimPad;

namespace {

// Format 0 takes the 12 digits before the check digit, here 400000123456, so 13 digits is the
// shortest account that fills the field.
const char kAccount[] = "4000001234562";
const char kWorkingKey[] = "0123456789ABCDEF";

// The request points into this object's own block, so a copy would still have its result written
// to the original's buffer.
struct PinCall {
    PinRequest request{};
    char block[PP_PIN_BLOCK_LEN + 1] = {};

    explicit PinCall(uint16_t masterKey = 3) {
        request.wSize = sizeof(PinRequest);
        request.iTimeout = 30;
        request.pszMessage = "VALOR 10,00\rSENHA:";
        request.pszAccount = kAccount;
        request.wMasterKey = masterKey;
        request.pszWorkingKey = kWorkingKey;
        request.pszPinBlock = block;
    }
};

TEST(LibraryWithSimPadPin, TheTypedPinComesBackAsTheEncipheredBlock) {
    SimPad pad;
    // Scheduled before the call, because PP_iGetPIN returns only once the entry has ended.
    pad.typeTextAt(5000, "1234");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    PinCall call;
    ASSERT_EQ(PP_iGetPIN(&call.request), PP_OK);
    // No key is set for number 3, so the block is expected under the pad's default master key.
    const std::string expected = BytesHex(sim::OnlinePinBlock(
        "1234", kAccount, HexBytes(kWorkingKey), pad.device().config().defaultMasterKey));
    EXPECT_EQ(std::string(call.block, PP_PIN_BLOCK_LEN), expected);
    bool shown = false;
    for (const auto& s : pad.screens()) {
        shown |= s.line1 == "VALOR 10,00     " && s.line2 == "****            ";
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(pad.screenLine(0), std::string(16, ' '));
}

TEST(LibraryWithSimPadPin, ARefusedMasterKeyOrTheCancelKeyEndTheEntry) {
    {
        SimPad pad;
        pad.device().config().refuseMasterKey = true;
        ASSERT_EQ(PP_iOpen(), PP_OK);
        PinCall call;
        EXPECT_EQ(PP_iGetPIN(&call.request), PP_ERR_MASTER_KEY);
    }
    {
        SimPad pad;
        pad.pressKeyAt(3000, '1').pressKeyAt(3100, 'D');
        ASSERT_EQ(PP_iOpen(), PP_OK);
        PinCall call;
        EXPECT_EQ(PP_iGetPIN(&call.request), PP_ERR_CANCELLED);
        // A cancelled entry leaves 16 spaces, not the zeros the buffer started with.
        EXPECT_EQ(std::string(call.block, PP_PIN_BLOCK_LEN), std::string(16, ' '));
    }
}

TEST(LibraryWithSimPadPin, OfflinePinIsVerifiedByTheCardAtTheSecondGenerationPad) {
    struct Case {
        const char* name;
        const char* typed;  // null: nobody types
        int16_t result;
        const char* sw;
    } cases[] = {
        {"right PIN", "1234", PP_OK, "9000"},
        {"wrong PIN", "9999", PP_OK, "63C2"},
        {"nobody types", nullptr, PP_ERR_TIMEOUT, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPad pad;
        pad.identification("0206061V2ABC");
        auto card = std::make_shared<sim::ScriptedCard>();
        // The PIN data is 2 (the format), 4 (the length), the digits, then F up to 8 bytes. 9999
        // gives 249999FFFFFFFFFF, which only the wildcard matches: 63C2, two tries left.
        card->on("0020008008241234FFFFFFFFFF", "9000").on("00200080*", "63C2");
        pad.device().setCard(0, card);
        if (c.typed != nullptr) pad.typeTextAt(4000, c.typed);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        ASSERT_EQ(PP_iSCPower(0, PP_POWER_ON), PP_OK);
        const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
        uint8_t sw[2] = {0, 0};
        // PP_OK means only that the card answered; the status word tells whether the PIN was
        // right.
        EXPECT_EQ(PP_iSCVerifyPIN(0, "SENHA OFFLINE", 10, header, 2, nullptr, sw), c.result);
        EXPECT_EQ(BytesHex({sw[0], sw[1]}), c.sw);
    }
}

}  // namespace
