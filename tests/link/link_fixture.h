// Common set-up of the link tests: a scripted serial peer, clean link state, and helpers to
// put the current device into a given state without a line open.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/port.h"
#include "support/scripted_serial.h"

namespace tk_test {

class LinkFixture : public ::testing::Test {
   protected:
    LinkFixture() {
        DeviceResetForTests();
        LinkResetForTests();
        PortSetDriverLibrary("");
    }

    // The current device with an open line (handle 1) in the given state and mode.
    DeviceRecord* Device(uint16_t mode, uint8_t state = DEV_STATE_SESSION) {
        DeviceRecord* d = DeviceCurrent();
        d->line.wMode = mode;
        d->bState = state;
        d->line.hPort = 1;
        return d;
    }

    // The received frame in a buffer as a message (start byte to the end byte).
    static std::string Received(const uint8_t* buffer) {
        return std::string(reinterpret_cast<const char*>(buffer),
                           static_cast<size_t>(LinkReceivedLength()));
    }

    ScriptedSerial serial;
};

}  // namespace tk_test
