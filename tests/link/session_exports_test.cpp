// PP_iOpen, PP_iClose, PP_pszIdentification and the open guard of the link exports.
#include <gtest/gtest.h>

#include <set>

#include "api/session.h"
#include "link/smart_card.h"
#include "slot/slots.h"
#include "link/device.h"
#include "link/export_fixture.h"

namespace tk_test {
namespace {

using SessionExportsTest = ExportFixture;

TEST_F(SessionExportsTest, OpenFindsThePadOfTheConfigurationAndIdentifiesIt) {
    UseConfig("1CHIP");
    // The open takes the port from the leading digit of the configuration, so "1CHIP" must reach
    // the serial line as port 1, and the rest selects the model.
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_TRUE(SessionIsOpen());
    EXPECT_STREQ(PP_pszIdentification(), "0206061CHIPV2");
    EXPECT_STREQ(SlotsDeviceConfig(), "1CHIP");
    EXPECT_EQ(serial.Opens()[0].port, 1);
}

TEST_F(SessionExportsTest, WithoutAConfigurationTheDeviceIsOneChip) {
    // The section is there but names no device, so the open has to fall back to "1CHIP" instead of
    // failing.
    config.Write("[General]\r\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(SlotsDeviceConfig(), "1CHIP");
}

TEST_F(SessionExportsTest, OpenTwiceIsAlreadyOpenAndChangesNothing) {
    Open("1CHIP");
    EXPECT_EQ(PP_iOpen(), PP_ERR_ALREADY_OPEN);
    EXPECT_TRUE(serial.Writes().empty());
    EXPECT_TRUE(SessionIsOpen());
}

TEST_F(SessionExportsTest, ExportsBeforeOpenAreNotOpen) {
    // The buffer starts with text so that a cleared output can be told from one that was left
    // untouched.
    char out[16] = "old";
    EXPECT_EQ(PP_iClose(), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iDisplay("OLA"), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iWaitKey(5, nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iGetString("X", 4, 5, 0, nullptr, out), PP_ERR_NOT_OPEN);
    EXPECT_STREQ(out, "") << "cleared before the guard";
    EXPECT_STREQ(PP_pszIdentification(), "");
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(SessionExportsTest, CloseEndsTheSessionAndTheIdentificationStaysReadable) {
    Open("1CHIP");
    uint8_t data[16];
    int16_t length = 0;
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, &length, data), PP_OK);
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_SAM, PP_CAP_PROTOCOL, &length, data), PP_OK);
    // ScAttached is a bit mask: 1 for the card slot plus 2 for the module slot gives 3. The two
    // capability requests attached the slots on demand; the test makes no attach call of its own.
    ASSERT_EQ(ScAttached(), 3);
    EXPECT_EQ(PP_iClose(), PP_OK);
    EXPECT_FALSE(SessionIsOpen());
    EXPECT_EQ(ScAttached(), 0);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_STREQ(PP_pszIdentification(), "0206061CHIPV2");
    EXPECT_EQ(PP_iClose(), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iDisplay("OLA"), PP_ERR_NOT_OPEN);
    // and it opens again
    EXPECT_EQ(PP_iOpen(), PP_OK);
}

TEST_F(SessionExportsTest, BPinPadV2ComesFromTheIdentification) {
    struct Case {
        const char* identification;
        uint8_t v2;
    };
    // The letter V, in either case, has to follow the seven digits directly, and a digit has to
    // come next: 2 and 9 give 1, while 1 gives 0. "0206061CHIPV2" gives 0 because C stands where
    // the V is expected.
    const std::vector<Case> cases = {
        {"0206061V2", 1}, {"0206061v2", 1},     {"0206061V9ABC", 1}, {"0206061v1", 0},
        {"0206061V", 0},  {"0206061CHIPV2", 0}, {"0206061X2", 0},    {"0206061V ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identification);
        pad.identification = c.identification;
        UseConfig("1E");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(DevicePinPadV2(), c.v2);
        // Without this close the next round would get PP_ERR_ALREADY_OPEN.
        ASSERT_EQ(PP_iClose(), PP_OK);
    }
}

TEST_F(SessionExportsTest, APadWhoseIdentificationIsNotReadIsNotV2) {
    pad.identification = "0206061V2";
    // A pad that answers at 9600 and refuses the speed change can still be opened, but its
    // identification stays empty, so the V2 flag is 0 although the pad is set up as a V2.
    pad.speeds = {9600};
    pad.acceptSpeedChange = false;
    UseConfig("1E");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "");
    EXPECT_EQ(DevicePinPadV2(), 0);
}

TEST_F(SessionExportsTest, OpenFailuresAreTranslatedAndLeaveTheSessionClosed) {
    struct Case {
        const char* name;
        const char* config;
        int16_t openResult;
        std::set<uint32_t> speeds;
        int16_t result;
    };
    // An empty speed set makes a pad that answers at no speed. The other rows fail on the serial
    // port itself or on the configuration text.
    const std::vector<Case> cases = {
        {"no PIN pad answers", "1E", 0, {}, PP_ERR_COMM},
        {"the port cannot be opened", "1E", -80, {19200}, PP_ERR_PORT},
        {"an unknown model", "1X", 0, {19200}, PP_ERR_PARAM},
        {"port 0", "0E", 0, {19200}, PP_ERR_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serial.openResult = c.openResult;
        pad.speeds = c.speeds;
        UseConfig(c.config);
        EXPECT_EQ(PP_iOpen(), c.result);
        // A failure must undo everything it began, or the next case would meet PP_ERR_ALREADY_OPEN
        // instead of its own result.
        EXPECT_FALSE(SessionIsOpen());
        EXPECT_FALSE(serial.IsOpen());
    }
    serial.openResult = 0;
    pad.speeds = {19200};
    UseConfig("1E");
    EXPECT_EQ(PP_iOpen(), PP_OK) << "a failed open may be retried";
}

TEST_F(SessionExportsTest, ANewSessionStartsWithoutAttachedSlots) {
    Open("1E");
    uint8_t data[16];
    int16_t length = 0;
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_SAM, PP_CAP_PROTOCOL, &length, data), PP_OK);
    // Just the module bit is set here, so a mask of 0 after the second open shows that the
    // attachment did not outlive its session.
    ASSERT_EQ(ScAttached(), 2);
    ASSERT_EQ(PP_iClose(), PP_OK);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(ScAttached(), 0);
}

}  // namespace
}  // namespace tk_test
