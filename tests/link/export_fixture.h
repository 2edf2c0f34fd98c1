// Set-up for tests through the exports: a PPTUKO.INI in a temporary working directory, the
// scripted PIN pad on the scripted serial peer, and a closed session.
#pragma once

#include <string>

#include "api/session.h"
#include "link/link_fixture.h"
#include "link/scripted_pad.h"
#include "support/temp_config.h"
#include "tornikel.h"

namespace tk_test {

class ExportFixture : public LinkFixture {
   protected:
    ExportFixture() { SessionSetOpen(false); }
    ~ExportFixture() override {
        if (SessionIsOpen()) PP_iClose();
    }

    // Writes the device configuration text into PPTUKO.INI.
    void UseConfig(const std::string& deviceConfig) {
        config.Write("[PinPad]\r\nConfig=" + deviceConfig + "\r\n");
    }

    // Opens the session and forgets the opening traffic.
    void Open(const std::string& deviceConfig) {
        UseConfig(deviceConfig);
        ASSERT_EQ(PP_iOpen(), PP_OK);
        serial.ClearWrites();
        pad.received.clear();
        pad.screens.clear();
    }

    TempConfig config{"[PinPad]\r\nConfig=1E\r\n"};
    ScriptedPad pad{serial};
};

// Identifications that leave a model 'E' pad in normal key mode or switch key-buffer mode on.
inline const char* kNormalKeysId = "0011201E";
inline const char* kBufferedKeysId = "0011211E";

}  // namespace tk_test
