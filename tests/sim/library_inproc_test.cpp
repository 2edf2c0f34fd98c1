// The library against the simulated PIN pad in process: the two agree on every exchange of
// the session, the display, the keys and the text entry, also when the line misbehaves.
#include <gtest/gtest.h>

#include <string>

#include "api/session.h"
#include "link/device.h"
#include "core/virtual_clock.h"
#include "inproc/inproc_serial.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

using sim::SimPad;

namespace {

// Identifications: firmware from before key-buffer mode, and firmware with every feature.
const char kOldPad[] = "0001011CHIP";
const char kKeyBufferPad[] = "0206061CHIPV2";

// The two ways the library reads keys: model E with old firmware asks the pad to wait for a
// key; model C (or newer firmware) keeps the pad in key-buffer mode and polls it.
struct KeyMode {
    const char* name;
    const char* config;
    const char* identification;
    // What the pad itself should report once the session is open.
    bool keyBuffer;
};
const KeyMode kKeyModes[] = {
    {"normal mode", "1E", kOldPad, false},
    {"key-buffer mode", "1CHIP", kKeyBufferPad, true},
};

// Call this before PP_iOpen: the key mode is settled while opening, from the model and the
// identification together.
void UseKeyMode(SimPad& pad, const KeyMode& mode) {
    pad.deviceConfig(mode.config).identification(mode.identification);
}

// Compares whole messages, so "130" does not match a longer one, and counts from the pad's
// creation, messages sent while opening included.
int CountMessages(const SimPad& pad, const std::string& message) {
    int n = 0;
    for (const auto& m : pad.hostMessages()) n += m == message;
    return n;
}

// The open counts show the probing. For model E, a pad at 1200 takes two probes and a reopening at
// 19200, three in all; a pad at 9600 takes three probes and the reopening, four. When the change
// is refused, a fifth open goes back to 9600.
TEST(LibraryWithSimPad, OpensAtEachModelAndSpeed) {
    struct Case {
        const char* name;
        const char* config;
        std::set<uint32_t> padSpeeds;
        bool refuseChange;
        int opens;         // line opens: probing attempts and the speed change
        int speedChanges;  // '1' '3' '5' '1' messages
        uint32_t finalSpeed;
        const char* identification;  // expected PP_pszIdentification
    } cases[] = {
        {"model C, pad at 19200", "1CHIP", {19200}, false, 1, 0, 19200, kKeyBufferPad},
        {"model C fixed at 19200", "1CHIP1", {19200}, false, 1, 0, 19200, kKeyBufferPad},
        {"model E, pad at 9600, speed change", "1E", {9600}, false, 4, 1, 19200, kKeyBufferPad},
        {"model E, pad at 1200, speed change", "1E", {1200}, false, 3, 1, 19200, kKeyBufferPad},
        {"model E, speed change refused", "1E", {9600}, true, 5, 1, 9600, ""},
        {"model M at 9600", "2M", {9600}, false, 1, 0, 9600, ""},
        {"model 2 at 1200", "12", {1200}, false, 1, 0, 1200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPad pad;
        pad.deviceConfig(c.config).speeds(c.padSpeeds).refuseSpeedChange(c.refuseChange);
        pad.identification(kKeyBufferPad);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_STREQ(PP_pszIdentification(), c.identification);
        EXPECT_EQ(sim::SimSerialGetStats().opens, c.opens);
        EXPECT_EQ(CountMessages(pad, "1351"), c.speedChanges);
        EXPECT_EQ(sim::SimSerialGetStats().lastSpeed, c.finalSpeed);
        // Every pad here has the same identification, so an empty expected string means that the
        // library did not ask: message 130 is sent once where a string is expected and not at all
        // elsewhere.
        EXPECT_EQ(CountMessages(pad, "130"), c.identification[0] != 0 ? 1 : 0);
        EXPECT_EQ(PP_iClose(), PP_OK);
    }
}

// The pad answers at 9600, but this configuration does not go looking for it: one open at its own
// speed, then the error.
TEST(LibraryWithSimPad, FixedSpeedConfigurationProbesOnce) {
    SimPad pad;
    pad.deviceConfig("1CHIP1").speeds({9600});
    EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
    EXPECT_EQ(sim::SimSerialGetStats().opens, 1);
}

TEST(LibraryWithSimPad, NoPadAtAnySpeedGivesCommError) {
    SimPad pad;
    pad.speeds({4800});
    EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
    // The default configuration tries three speeds, one open each, and 4800 is not among them.
    EXPECT_EQ(sim::SimSerialGetStats().opens, 3);
}

// Needs a V or v right after the seven digits, followed by a version of 2 or more. V2 with
// trailing text and v3 pass; V1, a V with no digit, and CHIPV2 do not.
TEST(LibraryWithSimPad, SecondGenerationPadIsRecognisedFromItsIdentification) {
    struct Case {
        const char* identification;
        uint8_t v2;
    } cases[] = {
        {"0206061V2XYZ", 1}, {"0206061v3", 1}, {"0206061V1", 0},
        {kKeyBufferPad, 0},  {"0206061V", 0},
    };
    for (const Case& c : cases) {
        SimPad pad;
        pad.identification(c.identification);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(DevicePinPadV2(), c.v2) << c.identification;
        PP_iClose();
    }
}

// Read the model E rows as steps: 0001011 has no feature, 0011211 gains key-buffer mode, 0202141
// adds binary mode and 0206061 adds message 1398. Model C has key-buffer mode even with the oldest
// firmware, but binary mode still depends on the identification. Closing must switch the magnetic
// reader and binary mode off again.
TEST(LibraryWithSimPad, OpenSwitchesTheFirmwareFeaturesOnByDate) {
    struct Case {
        const char* config;
        const char* identification;
        bool keyBuffer;
        bool binary;
        int firmwareSettings;
    } cases[] = {
        {"1E", kOldPad, false, false, 0},     {"1E", "0011211CHIP", true, false, 0},
        {"1E", "0202141CHIP", true, true, 0}, {"1E", kKeyBufferPad, true, true, 1},
        {"1CHIP", kOldPad, true, false, 0},   {"1CHIP", "0202141CHIP", true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " " + c.identification);
        SimPad pad;
        pad.deviceConfig(c.config).identification(c.identification);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(pad.device().keyBufferMode(), c.keyBuffer);
        EXPECT_EQ(pad.device().binaryMode(), c.binary);
        EXPECT_EQ(CountMessages(pad, "1398"), c.firmwareSettings);
        EXPECT_TRUE(pad.device().magReaderOn());
        PP_iClose();
        EXPECT_FALSE(pad.device().magReaderOn());
        EXPECT_FALSE(pad.device().binaryMode());
    }
}

TEST(LibraryWithSimPad, DisplayShowsTheTwoLinesOnThePad) {
    SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ASSERT_EQ(PP_iDisplay("  BEM-VINDO\rPASSE O CARTAO E MAIS"), PP_OK);
    EXPECT_EQ(pad.screenLine(0), "  BEM-VINDO     ");
    // A line has 16 columns: the 21 characters after the carriage return are cut to 16, and
    // shorter lines are filled with spaces.
    EXPECT_EQ(pad.screenLine(1), "PASSE O CARTAO E");
    ASSERT_EQ(PP_iDisplay(""), PP_OK);
    EXPECT_EQ(pad.screenLine(0), std::string(16, ' '));
    // Two display calls give two screens, so opening the session adds none and an empty text
    // counts as a screen of its own.
    EXPECT_EQ(pad.screens().size(), 2u);
}

TEST(LibraryWithSimPad, ScriptedKeysReachTheHostInBothKeyModes) {
    struct Key {
        char key;
        int16_t result;
    } keys[] = {{'5', 53},        {'0', 48},        {'#', PP_KEY_CONFIRM}, {'*', PP_KEY_CLEAR},
                {'A', PP_KEY_F1}, {'B', PP_KEY_F2}, {'C', PP_KEY_F3},      {'D', PP_ERR_CANCELLED}};
    for (const KeyMode& mode : kKeyModes) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(mode.name) + " key " + k.key);
            SimPad pad;
            UseKeyMode(pad, mode);
            pad.pressKeyAt(2000, k.key);
            ASSERT_EQ(PP_iOpen(), PP_OK);
            EXPECT_EQ(pad.device().keyBufferMode(), mode.keyBuffer);
            EXPECT_EQ(PP_iWaitKey(10, nullptr), k.result);
            // The lower bound shows that the key is not reported before it is pressed, the upper
            // one that it arrives within 400 ms in both modes.
            EXPECT_GE(pad.nowMs(), 2000u);
            EXPECT_LT(pad.nowMs(), 2400u);
            // Z42010 asks the pad itself to wait, so it goes out once in normal mode and not at
            // all when the library polls.
            EXPECT_EQ(CountMessages(pad, "Z42010"), mode.keyBuffer ? 0 : 1);
        }
    }
}

TEST(LibraryWithSimPad, ThePadsOwnTimeoutReachesTheHostAsTimeout) {
    SimPad pad;
    UseKeyMode(pad, kKeyModes[0]);
    ASSERT_EQ(PP_iOpen(), PP_OK);
    // Opening also uses virtual time, so the three seconds are measured from here and not from
    // zero.
    const uint64_t start = pad.nowMs();
    EXPECT_EQ(PP_iWaitKey(3, nullptr), PP_ERR_TIMEOUT);
    EXPECT_GE(pad.nowMs() - start, 3000u);
    EXPECT_LT(pad.nowMs() - start, 3500u);
}

TEST(LibraryWithSimPad, KeyBufferPollWithoutKeyTimesOutAtOnce) {
    SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    // Counted after opening, so the difference is the poll alone: a wait of zero still asks the
    // pad once before it times out.
    const size_t before = pad.hostMessages().size();
    EXPECT_EQ(PP_iWaitKey(0, nullptr), PP_ERR_TIMEOUT);
    EXPECT_EQ(pad.hostMessages().size(), before + 1);
    EXPECT_EQ(pad.hostMessages().back(), "Z441");
}

TEST(LibraryWithSimPad, KeysPressedTogetherAreTakenOneByOne) {
    SimPad pad;
    pad.pressKeyAt(1000, '1').pressKeyAt(1000, '#');
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iWaitKey(5, nullptr), 49);
    const size_t fetches = CountMessages(pad, "Z441");
    EXPECT_EQ(PP_iWaitKey(5, nullptr), PP_KEY_CONFIRM);
    // The first fetch brought both keys and the library kept the second, so the next wait is
    // answered without another Z441. Dropping kept keys between calls would lose the confirm key
    // here.
    EXPECT_EQ(static_cast<size_t>(CountMessages(pad, "Z441")), fetches);
}

int16_t TK_API AbortNow() {
    return 1;
}

TEST(LibraryWithSimPad, AbortCallbackCancelsTheWaitAndThePadIsTold) {
    for (const KeyMode& mode : kKeyModes) {
        SCOPED_TRACE(mode.name);
        SimPad pad;
        UseKeyMode(pad, mode);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_EQ(PP_iWaitKey(10, AbortNow), PP_ERR_CANCELLED);
        // Only the pad that was asked to wait is told to stop.
        EXPECT_EQ(CountMessages(pad, "72"), mode.keyBuffer ? 0 : 1);
        // Holds in both modes, so a cancelled wait leaves nothing pending on the pad.
        EXPECT_EQ(pad.device().wait().kind, sim::PinPadDevice::WaitKind::None);
    }
}

TEST(LibraryWithSimPad, TypedTextIsReturnedAndTheDisplayCleared) {
    for (const KeyMode& mode : kKeyModes) {
        SCOPED_TRACE(mode.name);
        SimPad pad;
        UseKeyMode(pad, mode);
        pad.typeTextAt(3000, "1234");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        char text[PP_STRING_MAX + 1] = "junk";
        ASSERT_EQ(PP_iGetString("VALOR:", 6, 30, 0, nullptr, text), PP_OK);
        EXPECT_STREQ(text, "1234");
        EXPECT_EQ(CountMessages(pad, "Z50103006"), 1);
        // Guards the index below: with fewer than two screens the unsigned subtraction would wrap
        // round. The last screen is the cleared display, so the typed text is on the one before
        // it.
        ASSERT_GE(pad.screens().size(), 2u);
        const auto& typed = pad.screens()[pad.screens().size() - 2];
        EXPECT_EQ(typed.line1, "VALOR:          ");
        EXPECT_EQ(typed.line2, "1234            ");
        EXPECT_EQ(pad.screenLine(0), std::string(16, ' '));
    }
}

// Text entry reports PP_ERR_CANCELLED for a time-out too, unlike PP_iWaitKey, which has
// PP_ERR_TIMEOUT. In each case the caller's buffer is emptied, even if a character had been typed.
TEST(LibraryWithSimPad, TextEntryEndsCancelledOnThePadsTimeoutOrCancelKey) {
    struct Case {
        const char* name;
        void (*script)(SimPad&);
    } cases[] = {
        {"pad's own time-out", [](SimPad&) {}},
        {"scripted time-out", [](SimPad& p) { p.timeoutAt(2000); }},
        {"cancel key", [](SimPad& p) { p.pressKeyAt(2000, '1').pressKeyAt(2100, 'D'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPad pad;
        c.script(pad);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        char text[PP_STRING_MAX + 1] = "junk";
        EXPECT_EQ(PP_iGetString(nullptr, 4, 5, 1, nullptr, text), PP_ERR_CANCELLED);
        EXPECT_STREQ(text, "");
    }
}

TEST(LibraryWithSimPad, ASilentPadGivesCommErrors) {
    {
        SimPad pad;
        // A count of -1 does not run out, so no retry can succeed. The second block sets it after
        // opening, to reach the display and key calls with a session open.
        pad.faults().silent = -1;
        EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
    }
    {
        SimPad pad;
        ASSERT_EQ(PP_iOpen(), PP_OK);
        pad.faults().silent = -1;
        EXPECT_EQ(PP_iDisplay("OLA"), PP_ERR_COMM);
        EXPECT_EQ(PP_iWaitKey(1, nullptr), PP_ERR_COMM);
    }
}

TEST(LibraryWithSimPad, BadLrcOnAnswersIsRecoveredByNak) {
    SimPad pad;
    pad.faults().corruptLrc = 2;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), kKeyBufferPad);
    // One NAK for each damaged copy; the third copy is good and is accepted.
    EXPECT_EQ(pad.device().hostNaks(), 2);
}

TEST(LibraryWithSimPad, FiveBadCopiesOfTheIdentificationFailTheOpen) {
    SimPad pad;
    // The fixed speed limits the open to one probe, so the five NAKs below are the limit for a
    // single answer and not a sum over several speeds.
    pad.deviceConfig("1CHIP1");
    pad.faults().corruptLrc = -1;
    EXPECT_EQ(PP_iOpen(), PP_ERR_COMM);
    EXPECT_EQ(pad.device().hostNaks(), 5);
}

TEST(LibraryWithSimPad, NakedCommandsAreSentAgain) {
    SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    // Set after opening so that the display command meets the refusals. Two are survived because
    // the third sending gets through; three use up the attempts and the call fails.
    pad.faults().nakHost = 2;
    EXPECT_EQ(PP_iDisplay("OLA"), PP_OK);
    EXPECT_EQ(pad.screenLine(0), "OLA             ");
    pad.faults().nakHost = 3;
    EXPECT_EQ(PP_iDisplay("OLA"), PP_ERR_COMM);
}

TEST(LibraryWithSimPad, KeyAnswersDamagedOnTheLineEndAsTheLinkExpects) {
    struct Case {
        const char* name;
        void (*arm)(sim::LineFaults&);
        int16_t result;
        int naks;
    } cases[] = {
        {"EOT instead of the answer", [](sim::LineFaults& f) { f.eotForAnswer = 1; },
         PP_ERR_CANCELLED, 0},
        {"end byte dropped", [](sim::LineFaults& f) { f.dropByte = 1; }, 55, 1},
        {"first byte garbled", [](sim::LineFaults& f) { f.garbleByte = 1; }, 55, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPad pad;
        UseKeyMode(pad, kKeyModes[0]);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        // Armed after opening, since an answer during the open would use up the single fault. With
        // the EOT the wait ends as cancelled without a NAK; a damaged answer gets one NAK, and the
        // repeat delivers 55, the code of '7'.
        c.arm(pad.faults());
        pad.pressKeyAt(pad.nowMs() + 500, '7');
        EXPECT_EQ(PP_iWaitKey(10, nullptr), c.result);
        EXPECT_EQ(pad.device().hostNaks(), c.naks);
    }
}

}  // namespace
