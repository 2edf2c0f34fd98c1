// The card-slot exports through the scripted PIN pad: slot numbers, power, capabilities,
// transmit with its masked trace, card removal, and offline PIN verification on both kinds
// of PIN pad.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/card_reader_pad.h"
#include "core/virtual_clock.h"
#include "link/device.h"
#include "link/export_fixture.h"
#include "link/frame.h"
#include "link/smart_card.h"
#include "support/read_file.h"

namespace tk_test {
namespace {

const std::string FS = "\x1C";
const char kTextModeId[] = "0011201E";    // no key buffer, no binary card data
const char kSecondGenId[] = "0011201V2";  // bPinPadV2, text mode
const std::string kBlank = std::string(16, ' ');

// The text of a display message as the pad records it: each line filled with spaces to 16 columns,
// the second one after a separator. "OBRIGADO" gets 8 spaces. A line must not exceed 16
// characters, or the unsigned subtraction wraps to a huge count. An empty line2 gives a one-line
// message without a separator.
std::string Screen(const std::string& line1, const std::string& line2 = "") {
    std::string s = line1 + std::string(16 - line1.size(), ' ');
    if (!line2.empty()) s += FS + line2 + std::string(16 - line2.size(), ' ');
    return s;
}

class CardSlotExportsTest : public ExportFixture {
   protected:
    CardSlotExportsTest() { ScResetForTests(); }

    // Opens with tracing into trace.log of the temporary directory.
    void OpenTraced(const std::string& id) {
        pad.identification = id;
        config.Write("[PinPad]\r\nConfig=1E\r\n[Debug]\r\nFileName=" + config.Dir() +
                     "/trace.log\r\n");
        // A failed ASSERT returns from this helper only; the calling test goes on. After it, the
        // records of the opening are dropped, so that tests compare just the traffic they cause.
        ASSERT_EQ(PP_iOpen(), PP_OK);
        serial.ClearWrites();
        pad.received.clear();
        pad.screens.clear();
    }

    std::string Trace() const { return support::ReadFile(config.Dir() + "/trace.log"); }

    // Installs itself as the pad's custom handler on construction, so it relies on serial and pad,
    // which come from the base class and therefore exist already.
    CardReaderPad reader{serial, pad};
};

// A refused slot must send nothing and must still clear the caller's length, which starts at -1
// here to make the clearing visible.
TEST_F(CardSlotExportsTest, SlotNumbersOtherThanZeroAndOneAreRefused) {
    pad.identification = kTextModeId;
    Open("1E");
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    const uint8_t command[4] = {0x00, 0xA4, 0x04, 0x00};
    EXPECT_EQ(PP_iSCTransmit(2, 4, command, &length, answer), PP_ERR_SLOT);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(PP_iSCPower(-1, 1), PP_ERR_SLOT);
    EXPECT_EQ(PP_iSCGetCapabilities(7, PP_CAP_PROTOCOL, &length, answer), PP_ERR_SLOT);
    EXPECT_TRUE(serial.Writes().empty());
    // Only the low byte counts: 256 is the customer card.
    ASSERT_EQ(PP_iSCTransmit(256, 4, command, &length, answer), PP_OK);
    // 256 is 0x0100, whose low byte is 0, so the message carries slot digit 0 after I04. The
    // answer has no data after its separator, which leaves the two status bytes as the whole
    // length.
    EXPECT_EQ(reader.commands, std::vector<std::string>{"I040000A40400"});
    EXPECT_EQ(length, 2);
}

TEST_F(CardSlotExportsTest, PowerCapabilitiesAndTheProtocol) {
    pad.identification = kTextModeId;
    Open("1E");
    // Fourteen hex digits, so 7 answer bytes, the length PP_CAP_ANSWER reports below. By ISO
    // 7816-3 the second byte, E9, announces TB1, TC1 and TD1; TD1 is 81, and its low half names
    // protocol 1, the value expected in data[0].
    reader.atr = "3BE90000813100";
    ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, 0), PP_OK);
    // Powering on resets the chip interface first and then asks for the answer of slot 0, in this
    // order.
    EXPECT_EQ(pad.received, (std::vector<std::string>{"I00", "I030"}));
    uint8_t data[16] = {};
    int16_t length = -1;
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, &length, data), PP_OK);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(data[0], 1);
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_SAM, PP_CAP_PROTOCOL, &length, data), PP_OK);
    EXPECT_EQ(data[0], 0) << "the module slot always reports 0";
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, data), PP_OK);
    EXPECT_EQ(length, 7);
    // Two different refusals: 769 is reported as not supported, while 1 is a wrong parameter. The
    // length is 0 afterwards, not the 7 of the query before.
    EXPECT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, 769, &length, data), PP_ERR_NOT_SUPPORTED);
    EXPECT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, 1, &length, data), PP_ERR_PARAM);
    EXPECT_EQ(length, 0);

    serial.ClearWrites();
    // Powering off only forgets the stored answer, which is why the next query succeeds with
    // length 0.
    ASSERT_EQ(PP_iSCPower(PP_SLOT_CARD, PP_POWER_OFF), PP_OK);
    EXPECT_TRUE(serial.Writes().empty()) << "power off sends nothing";
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, data), PP_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(PP_iSCPower(PP_SLOT_CARD, 3), PP_ERR_PARAM);

    reader.atr = "000102030405060708090A0B0C0D0E0F";  // 16 answer bytes
    // An answer of 16 bytes is refused, and nothing of it is kept: the query that follows finds
    // length 0.
    EXPECT_EQ(PP_iSCPower(PP_SLOT_CARD, 1), PP_ERR_READER_ANSWER);
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, data), PP_OK);
    EXPECT_EQ(length, 0);
}

TEST_F(CardSlotExportsTest, CommandLimitsOfTheTwoForms) {
    Open("1E");  // identification 020606: binary card-data mode
    ASSERT_NE(DeviceMode() & DEV_MODE_BINARY, 0);
    // The binary form of the answer. The status bytes need the explicit count of 2, because a
    // string built from the bare literal would end at the 00 byte.
    reader.cardAnswer = "I140" + std::string(1, '\x03') + std::string("\x90\x00", 2) + FS;
    std::vector<uint8_t> command(200, 0x11);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    // Binary mode carries 200 command bytes but not 247. In text mode each byte takes two hex
    // digits, and there 200 is already refused.
    ASSERT_EQ(PP_iSCTransmit(PP_SLOT_CARD, 200, command.data(), &length, answer), PP_OK);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(PP_iSCTransmit(PP_SLOT_CARD, 247, command.data(), &length, answer), PP_ERR_INTERNAL);
    // The session has to be closed here so that the next Open identifies the pad again and picks
    // up text mode.
    PP_iClose();

    pad.identification = kTextModeId;
    Open("1E");
    EXPECT_EQ(PP_iSCTransmit(PP_SLOT_CARD, 200, command.data(), &length, answer), PP_ERR_INTERNAL);
    EXPECT_EQ(length, 0);
}

TEST_F(CardSlotExportsTest, AReadRecordAnswerIsTracedWithThePanAndTrack2Masked) {
    OpenTraced(kTextModeId);
    // Template 70 holds 28 bytes (1C): tag 5A with 8 bytes of PAN, then tag 57 with 16 bytes of
    // track 2. With the two headers of 2 bytes that is 2 + 8 + 2 + 16. The outer header and the
    // status bytes bring the answer to 32.
    reader.cardAnswer =
        "I0409000" + FS + "701C5A0840001234123412345710" + "4000123412341234D30121010000012F";
    const uint8_t command[5] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    ASSERT_EQ(PP_iSCTransmit(PP_SLOT_CARD, 5, command, &length, answer), PP_OK);
    ASSERT_EQ(length, 32);
    EXPECT_EQ(answer[7], 0x34) << "the host gets the data as it is";
    // Of the 8 PAN bytes the trace keeps the first 3 and the last 2, so 40 00 12 34 12 34 12 34
    // becomes 40 00 12 FF FF FF 12 34. In track 2 the 8 bytes after the PAN become FF as well. The
    // status bytes stay readable.
    EXPECT_EQ(Trace(),
              "\n\nEXCHANGE (0)\nCmd >> 00 B2 01 0C 00\n"
              "Rsp >> 70 1C 5A 08 40 00 12 FF FF FF 12 34 57 10 40 00 12 FF FF FF 12 34 FF FF"
              " FF FF FF FF FF FF 90 00");
}

TEST_F(CardSlotExportsTest, TheModuleSlotIsTracedUnmasked) {
    OpenTraced(kTextModeId);
    // Tag 5A again, the one masked for the customer card; in the module slot its value 12 34
    // appears in the trace unchanged.
    reader.cardAnswer = "I0409000" + FS + "5A021234";
    const uint8_t command[4] = {0x80, 0xCA, 0x00, 0x00};
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = -1;
    ASSERT_EQ(PP_iSCTransmit(PP_SLOT_SAM, 4, command, &length, answer), PP_OK);
    EXPECT_EQ(reader.commands, std::vector<std::string>{"I04108"
                                                        "0CA0000"});
    EXPECT_EQ(Trace(), "\n\nEXCHANGE (1)\nCmd >> 80 CA 00 00\nRsp >> 5A 02 12 34 90 00");
}

// 0 and 31 are refused before anything is sent; the tests below use 1 and 30 successfully, so the
// range is 1 to 30.
TEST_F(CardSlotExportsTest, RemoveCardChecksItsSeconds) {
    Open("1E");
    EXPECT_EQ(PP_iRemoveCard("TEXTO", 31), PP_ERR_PARAM);
    EXPECT_EQ(PP_iRemoveCard("TEXTO", 0), PP_ERR_PARAM);
    EXPECT_TRUE(serial.Writes().empty());
}

TEST_F(CardSlotExportsTest, RemoveCardWithoutACardShowsTheTextForTheSeconds) {
    Open("1E");
    // Virtual time, so the three seconds are measured on the simulated clock.
    const uint64_t start = sim::VirtualElapsedMs();
    ASSERT_EQ(PP_iRemoveCard("OBRIGADO", 3), PP_OK);
    EXPECT_GE(sim::VirtualElapsedMs() - start, 3000u);
    EXPECT_EQ(pad.screens, (std::vector<std::string>{Screen("OBRIGADO"), kBlank}));
    pad.screens.clear();
    ASSERT_EQ(PP_iRemoveCard(nullptr, 3), PP_OK);
    EXPECT_EQ(pad.screens, std::vector<std::string>{kBlank});
}

TEST_F(CardSlotExportsTest, RemoveCardLoopsUntilTheCardIsOut) {
    Open("1E");
    // Four true answers give four showings, the caller's text and the removal prompt in turn; the
    // fifth answer, false, leads to the final blank. The one second passed in does not end the
    // loop while a card is present.
    reader.presence = {true, true, true, true, false};
    ASSERT_EQ(PP_iRemoveCard("OBRIGADO", 1), PP_OK);
    const std::string remove = Screen("    RETIRE O", "     CARTAO");
    EXPECT_EQ(pad.screens, (std::vector<std::string>{Screen("OBRIGADO"), remove, Screen("OBRIGADO"),
                                                     remove, kBlank}));
    EXPECT_EQ(reader.presenceRequests, 5);
    // The loop asks for presence only and must not power the card on.
    for (const std::string& m : pad.received) EXPECT_NE(m.compare(0, 3, "I03"), 0);

    pad.screens.clear();
    // Without a text, a blank display takes its place in the alternation.
    reader.presence = {true, true, false};
    ASSERT_EQ(PP_iRemoveCard(nullptr, 30), PP_OK);
    EXPECT_EQ(pad.screens, (std::vector<std::string>{kBlank, remove, kBlank}));
}

TEST_F(CardSlotExportsTest, RemoveCardShowsEachTextForItsTime) {
    // Virtual times of the display messages.
    const auto displays = [this] {
        std::vector<uint64_t> at;
        for (const WireWrite& w : serial.Writes()) {
            // The message starts at index 1, after the first byte of the frame, so a display
            // message shows its Z8 at indexes 1 and 2.
            if (w.bytes.size() > 3 && w.bytes[1] == 'Z' && w.bytes[2] == '8') at.push_back(w.atMs);
        }
        return at;
    };
    struct Case {
        const char* text;
        uint64_t firstMs;  // the given text, or the empty text without one
    };
    // A given text stays as long as the prompt, 750 ms; the blank that replaces a null text lasts
    // only 250 ms.
    const std::vector<Case> cases = {{"OBRIGADO", 750}, {nullptr, 250}};
    Open("1E");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "no text");
        serial.ClearWrites();
        reader.presence = {true, true, true, false};
        ASSERT_EQ(PP_iRemoveCard(c.text, 5), PP_OK);
        const std::vector<uint64_t> at = displays();
        ASSERT_EQ(at.size(), 4u);
        // Each showing lasts its time; the presence request and the frame pauses add some 50 ms.
        const uint64_t shown[3] = {c.firstMs, 750, c.firstMs};
        // Four display messages bound three showings: text, prompt, text. The last message is the
        // final blank, whose duration is not measured. For 750 ms the accepted gap is 750 up to,
        // but not including, 850.
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(at[i + 1] - at[i], shown[i]);
            EXPECT_LT(at[i + 1] - at[i], shown[i] + 100);
        }
    }
}

TEST_F(CardSlotExportsTest, ASecondGenerationPadVerifiesThePinItself) {
    pad.identification = kSecondGenId;
    Open("1E");
    ASSERT_EQ(DevicePinPadV2(), 1);
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    uint8_t sw[2] = {};
    reader.verifyAnswer = "I0706983";
    // The call succeeds although the card answers 69 83: a refusal by the card is reported in sw,
    // not in the return code. The carriage return at the end of the prompt does not reach the pad.
    ASSERT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "DIGITE A SENHA\r", 0, header, 2, nullptr, sw), PP_OK);
    EXPECT_EQ(pad.received.front(), "I07000200080020999DIGITE A SENHA");
    EXPECT_EQ(sw[0], 0x69);
    EXPECT_EQ(sw[1], 0x83);
    EXPECT_EQ(pad.screens, std::vector<std::string>{kBlank}) << "the display is cleared";

    reader.verifyAnswer = "I07T";
    EXPECT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 30, header, 2, nullptr, sw), PP_ERR_TIMEOUT);
    EXPECT_EQ(PP_iSCVerifyPIN(5, "SENHA", 30, header, 2, nullptr, sw), PP_ERR_SLOT);
}

TEST_F(CardSlotExportsTest, WithoutSecondGenerationTheLibraryBuildsTheVerifyCommand) {
    OpenTraced(kTextModeId);
    ASSERT_EQ(DevicePinPadV2(), 0);
    pad.typed = "1234";
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    uint8_t sw[2] = {};
    ASSERT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 30, header, 2, nullptr, sw), PP_OK);
    EXPECT_EQ(sw[0], 0x90);
    // Header, Lc 08, control byte 24, the digits 12 34, five bytes FF.
    EXPECT_EQ(reader.commands, std::vector<std::string>{"I04000"
                                                        "0200080082412"
                                                        "34FFFFFFFFFF"});
    // The traced command stops after the length byte 08, so the PIN block that follows it never
    // gets into the file.
    EXPECT_EQ(Trace(), "\n\nEXCHANGE (0)\nCmd >> 00 20 00 80 08\nRsp >> 90 00");
    // Both link buffers have held the PIN block or its answer and must be all zero once the call
    // returns.
    for (int i = 0; i < LINK_FRAME_SIZE; ++i) ASSERT_EQ(LinkAnswer()[i], 0);
    for (int i = 0; i < LINK_SMART_CARD_SIZE; ++i) ASSERT_EQ(ScMessage()[i], 0);

    reader.commands.clear();
    pad.typed = "123456";
    // With format 0x0E there is no control byte: six digits fill 3 bytes and five FF bytes
    // complete the 8.
    ASSERT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 30, header, 0x0E, nullptr, sw), PP_OK);
    EXPECT_EQ(reader.commands, std::vector<std::string>{"I04000"
                                                        "02000800812"
                                                        "3456FFFFFFFFFF"});
    EXPECT_EQ(Trace().find("12 34"), std::string::npos) << "no PIN digits in the trace";

    pad.typed = "?";  // the PIN pad's time-out ends the entry
    // An entry ended by the pad's time-out comes back as cancelled here, while the
    // second-generation path above reports a time-out.
    EXPECT_EQ(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 30, header, 2, nullptr, sw), PP_ERR_CANCELLED);
}

TEST_F(CardSlotExportsTest, CloseAndTheSwipeWaitDetachTheSlots) {
    pad.identification = kTextModeId;
    Open("1E");
    uint8_t data[16];
    int16_t length = 0;
    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_SAM, PP_CAP_PROTOCOL, &length, data), PP_OK);
    // One bit per attached slot: the module, slot 1, is bit 1, hence 0x02.
    EXPECT_EQ(ScAttached(), 0x02);
    EXPECT_TRUE(DeviceSlotUseIsOpen());
    // The wait detaches the slots even though it ends in a time-out.
    EXPECT_EQ(PP_iMagCardWait(0, nullptr), PP_ERR_TIMEOUT);
    EXPECT_EQ(ScAttached(), 0);
    EXPECT_FALSE(DeviceSlotUseIsOpen());
    EXPECT_EQ(pad.received, std::vector<std::string>{"Q40"}) << "the reader is switched on";

    ASSERT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_PROTOCOL, &length, data), PP_OK);
    // Closing must detach a slot by itself, with no swipe wait in between.
    ASSERT_EQ(PP_iClose(), PP_OK);
    EXPECT_EQ(ScAttached(), 0);
    EXPECT_FALSE(serial.IsOpen());
}

TEST_F(CardSlotExportsTest, ClosedSessionClearsTheLengthsAndGivesNotOpen) {
    int16_t length = 7;
    uint8_t data[16];
    const uint8_t header[4] = {};
    EXPECT_EQ(PP_iSCGetCapabilities(0, PP_CAP_PROTOCOL, &length, data), PP_ERR_NOT_OPEN);
    EXPECT_EQ(length, 0);
    // Set again so that the clearing by the next call is seen separately from the one before.
    length = 7;
    EXPECT_EQ(PP_iSCTransmit(0, 4, data, &length, data), PP_ERR_NOT_OPEN);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(PP_iSCPower(0, 1), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iRemoveCard(nullptr, 5), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iSCVerifyPIN(0, "", 5, header, 2, nullptr, data), PP_ERR_NOT_OPEN);
}

}  // namespace
}  // namespace tk_test
