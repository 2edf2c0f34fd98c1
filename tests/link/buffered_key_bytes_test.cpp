// Buffered key bytes above 0x7F: in binary card-data mode the key fetch answer is not cut to
// seven bits, so such a byte reaches PP_iWaitKey. It is no key of the keypad and must reach the
// host as an unknown key (-7), never as a cancel, a time-out or a parameter error.
#include <gtest/gtest.h>

#include <string>

#include "link/device.h"
#include "link/export_fixture.h"

namespace tk_test {
namespace {

using BufferedKeyBytesTest = ExportFixture;

TEST_F(BufferedKeyBytesTest, AKeyByteAboveAsciiReachesTheHostAsAnUnknownKey) {
    Open("1CHIP");
    ASSERT_NE(DeviceMode() & DEV_MODE_BINARY, 0);
    for (int b : {0xC1, 0xF8, 0xFF, 0x9F, 0xB0, 0xF6, 0xA2}) {
        SCOPED_TRACE(b);
        pad.custom = [&](const std::string& m) {
            if (m != "Z441") return false;
            serial.QueueFrame("Z4501" + std::string(1, static_cast<char>(b)));
            return true;
        };
        EXPECT_EQ(PP_iWaitKey(0, nullptr), PP_ERR_INTERNAL);
    }
}

}  // namespace
}  // namespace tk_test
