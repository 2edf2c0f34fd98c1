// Keys, speeds and line faults through the serial driver library with the simulated PIN pad
// inside it ("General"/"HwLib" = libsimhwlib.so): the host sees the same results as with the
// pad in process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "api/session.h"
#include "link/device.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

// Runs the library against a pad that lives inside the serial driver library and is controlled by
// a scenario file, not by calls from the test. DriverPad writes the configuration and scenario and
// sets the environment variables, so it has to exist before PP_iOpen; its destructor closes the
// session and clears the variables. The tests then compare key values, text entry, identification
// and results after line faults. Most loops build a fresh DriverPad per case, so no key or fault
// carries over.
const char kHwLib[] = TK_BINARY_DIR "/sim/libsimhwlib.so";

// PPTUKO.INI naming the driver library, and the scenario its pad plays (a new file, so a new
// pad, for every object).
class DriverPad {
   public:
    DriverPad(const std::string& config, const std::string& scenario) {
        dir_.deviceConfig(config).ini("General", "HwLib", kHwLib);
        const std::string path = dir_.dir() + "/scenario.txt";
        // The temporary stream is closed at the end of this statement, so the whole scenario is on
        // disk before PP_iOpen can load the driver library.
        std::ofstream(path) << scenario;
        // The pad on its virtual clock: the scenario times count the host's waiting.
        setenv("TORNIKEL_SIM_CLOCK", "virtual", 1);
        setenv("TORNIKEL_SIM_SCENARIO", path.c_str(), 1);
    }
    // Closes the session even when a failed ASSERT left the test early; otherwise the next
    // PP_iOpen would return PP_ERR_ALREADY_OPEN. The directory is a member, so it outlives this
    // body and the close.
    ~DriverPad() {
        if (SessionIsOpen()) PP_iClose();
        unsetenv("TORNIKEL_SIM_SCENARIO");
        unsetenv("TORNIKEL_SIM_CLOCK");
    }
    // A copy's destructor would close the session and clear the environment while the first object
    // was still in use.
    DriverPad(const DriverPad&) = delete;
    DriverPad& operator=(const DriverPad&) = delete;

   private:
    sim::SimPad dir_;  // temporary directory and PPTUKO.INI; its own pad stays unused
};

struct KeySetUp {
    const char* name;
    const char* config;
    const char* identification;
};
const KeySetUp kKeySetUps[] = {
    {"the pad waits for the key", "1E", "0001011CHIP"},
    {"the pad buffers the keys", "1CHIP", "0206061CHIPV2"},
};

// Digits arrive as their character codes, so key 5 is 53, while the cancel key arrives as an error
// result and not as a key value.
TEST(LibraryWithHwLibPadKeys, EveryKeyReachesTheHostWithItsValueInBothKeyModes) {
    struct Key {
        const char* name;
        int16_t result;
    } keys[] = {{"5", 53},
                {"0", 48},
                {"9", 57},
                {"confirm", PP_KEY_CONFIRM},
                {"clear", PP_KEY_CLEAR},
                {"f1", PP_KEY_F1},
                {"f2", PP_KEY_F2},
                {"f3", PP_KEY_F3},
                {"cancel", PP_ERR_CANCELLED}};
    for (const KeySetUp& setUp : kKeySetUps) {
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(setUp.name) + ", key " + k.name);
            DriverPad pad(setUp.config, std::string("id ") + setUp.identification + "\nat 0 key " +
                                            k.name + "\n");
            ASSERT_EQ(PP_iOpen(), PP_OK);
            EXPECT_EQ(PP_iWaitKey(10, nullptr), k.result);
        }
    }
}

// The digit typed at 500 ms is dropped when cancel follows at 600 ms: the buffer comes back empty,
// not holding "1" or its earlier contents.
TEST(LibraryWithHwLibPadKeys, TheCancelKeyEndsATextEntry) {
    for (const KeySetUp& setUp : kKeySetUps) {
        SCOPED_TRACE(setUp.name);
        DriverPad pad(setUp.config, std::string("id ") + setUp.identification +
                                        "\nat 500 key 1\nat 600 key cancel\n");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        char text[PP_STRING_MAX + 1] = "junk";
        EXPECT_EQ(PP_iGetString("CODIGO", 8, 10, 0, nullptr, text), PP_ERR_CANCELLED);
        EXPECT_STREQ(text, "");
    }
}

// The open still succeeds, but the identification stays empty and the V2 in the pad's own string
// has no effect. The display call proves that the line is back at 9600, the one speed this pad
// answers at.
TEST(LibraryWithHwLibPadSession, APadThatRefusesTheSpeedChangeIsUsedUnidentified) {
    DriverPad pad("1E", "id 0206061V2\nspeeds 9600\nrefuse-speed-change\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_STREQ(PP_pszIdentification(), "");
    EXPECT_EQ(DevicePinPadV2(), 0);
    EXPECT_EQ(PP_iDisplay("A 9600"), PP_OK);
}

TEST(LibraryWithHwLibPadSession, TheSecondGenerationIsReadFromTheIdentification) {
    // The V must come straight after the seven digits, in either case, with a version of at least
    // 2: v1 is too low, and the V2 behind CHIP does not count.
    struct Case {
        const char* identification;
        uint8_t v2;
    } cases[] = {{"0206061V2", 1}, {"0206061v1", 0}, {"0206061CHIPV2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identification);
        DriverPad pad("1CHIP", std::string("id ") + c.identification + "\n");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        EXPECT_STREQ(PP_pszIdentification(), c.identification);
        EXPECT_EQ(DevicePinPadV2(), c.v2);
    }
}

TEST(LibraryWithHwLibPadSession, OpenTwiceIsAlreadyOpen) {
    DriverPad pad("1CHIP", "id 0206061CHIPV2\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iOpen(), PP_ERR_ALREADY_OPEN);
    // The refused second open must leave the first session working.
    EXPECT_EQ(PP_iDisplay("STILL OPEN"), PP_OK);
}

TEST(LibraryWithHwLibPadFaults, LineFaultsEndAsTheLinkExpects) {
    struct Case {
        const char* name;
        const char* config;
        const char* scenario;
        int16_t open;
        const char* identification;  // after a good open
    } cases[] = {
        {"two answers with a bad LRC are sent again", "1E", "id 0001011CHIP\nfault corrupt-lrc 2\n",
         PP_OK, "0001011CHIP"},
        {"answers that always carry a bad LRC", "1CHIP1",
         "id 0206061CHIPV2\nfault corrupt-lrc always\n", PP_ERR_COMM, ""},
        {"two host frames refused with NAK", "1CHIP", "id 0206061CHIPV2\nfault nak-host 2\n", PP_OK,
         "0206061CHIPV2"},
        {"a garbled answer", "1E", "id 0001011CHIP\nfault garble-byte 1\n", PP_OK, "0001011CHIP"},
        {"a lost end byte", "1E", "id 0001011CHIP\nfault drop-byte 1\n", PP_OK, "0001011CHIP"},
    };
    // The case that never recovers uses the fixed-speed configuration, which probes once. Its
    // empty identification is not compared, because that check runs after a good open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverPad pad(c.config, c.scenario);
        ASSERT_EQ(PP_iOpen(), c.open);
        if (c.open == PP_OK) {
            EXPECT_STREQ(PP_pszIdentification(), c.identification);
        }
    }
}

TEST(LibraryWithHwLibPadFaults, EotInsteadOfTheKeyIsACancel) {
    // Model M asks nothing that is answered while opening, so the first answer is the key's.
    DriverPad pad("2M", "speeds 9600\nat 500 key 5\nfault eot-answer 1\n");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    EXPECT_EQ(PP_iWaitKey(5, nullptr), PP_ERR_CANCELLED);
    // The fault count of 1 was used up by the first answer, so this wait meets no fault and ends
    // because no key is left.
    EXPECT_EQ(PP_iWaitKey(5, nullptr), PP_ERR_TIMEOUT) << "the key went with the lost answer";
}

}  // namespace
