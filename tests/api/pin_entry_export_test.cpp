// PP_iGetPIN through the scripted PIN pad: the record checks before the guard, both record
// forms, the PIN block output, and the entry's failures as the host sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/export_fixture.h"

namespace tk_test {
namespace {

const std::string FS = "\x1C";
const char kBlock[] = "0011223344AABBCC";

// The scripted pad answers the key check and the PIN entry, so a test changes only the request
// field or the answer it is about.
class PinEntryExportTest : public ExportFixture {
   protected:
    PinEntryExportTest() {
        // The '#' filling shows which bytes the call wrote; the seventeenth byte lies just past
        // the sixteen of a block and would reveal a terminator.
        std::memset(output, '#', sizeof output);
        request.wSize = PP_PIN_REQUEST_SIZE;
        request.iTimeout = 30;
        request.pszMessage = "VALOR 10,00\rSENHA";
        request.pszAccount = "4000123412341234";
        request.wMasterKey = 2;
        request.pszWorkingKey = "0123456789abcdef";
        request.pszPinBlock = output;
        pad.identification = kNormalKeysId;
        // Returning true marks a message as handled here. The answer to "08" reads keyAnswer at
        // call time, so a test can change it between calls.
        pad.custom = [this](const std::string& m) {
            if (m.compare(0, 2, "08") == 0) {
                serial.QueueFrame(std::string("08") + keyAnswer);
                serial.QueueByte(0x04);
                return true;
            }
            if (m.compare(0, 4, "Z62.") == 0) {
                serial.QueueFrame(std::string("71000400") + kBlock, 1500);
                return true;
            }
            return false;
        };
    }

    // The explicit length keeps all 17 bytes, since the buffer need not hold a NUL.
    std::string Output() const { return std::string(output, sizeof output); }

    PinRequest request{};
    char output[17];
    char keyAnswer = 'F';
};

TEST_F(PinEntryExportTest, APinBlockIsReturnedAsSixteenHexadecimalCharacters) {
    Open("1E");
    ASSERT_EQ(PP_iGetPIN(&request), PP_OK);
    EXPECT_EQ(Output(), std::string(kBlock) + "#") << "no NUL written";
    ASSERT_EQ(pad.received.size(), 3u);
    // The digit after "08" is the master key index, here 2 from wMasterKey.
    EXPECT_EQ(pad.received[0], "082C");
    // The lower-case working key is sent in capitals, and the message is split at the carriage
    // return into two lines, each padded to 16 columns: 11 characters plus 5 spaces, then 5 plus
    // 11.
    EXPECT_EQ(pad.received[1], "Z62.4000123412341234" + FS + "0123456789ABCDEF0410N" +
                                   "VALOR 10,00     " + FS + "SENHA           " + FS + FS);
    EXPECT_EQ(pad.received[2], "Z8" + std::string(16, ' ')) << "the display is cleared";
}

TEST_F(PinEntryExportTest, TheShortFormIsConvertedFieldByField) {
    Open("1E");
    PinRequestShort s{};
    s.wSize = PP_PIN_REQUEST_SHORT_SIZE;
    s.pszMessage = "SENHA";
    s.iTimeout = 30;
    s.pszAccount = "123";
    s.wMasterKey = 0x0107;  // only the low byte counts
    s.pszWorkingKey = "FEDCBA9876543210";
    s.pszPinBlock = output;
    // The export takes a PinRequest pointer, hence the cast; wSize announces which record it
    // really points to.
    ASSERT_EQ(PP_iGetPIN(reinterpret_cast<PinRequest*>(&s)), PP_OK);
    EXPECT_EQ(Output().substr(0, 16), kBlock);
    EXPECT_EQ(pad.received[0], "087C");
    // A message without a carriage return still sends a second line, made of sixteen spaces.
    EXPECT_EQ(pad.received[1], "Z62.123" + FS + "FEDCBA98765432100410N" + "SENHA           " + FS +
                                   std::string(16, ' ') + FS + FS);
}

TEST_F(PinEntryExportTest, RecordChecksComeBeforeTheGuard) {
    request.wSize = 31;
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_PARAM);
    EXPECT_EQ(Output(), std::string(17, '#')) << "the output is not touched";
    request.wSize = PP_PIN_REQUEST_SIZE;
    request.pszWorkingKey = nullptr;
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_PARAM);
    EXPECT_EQ(PP_iGetPIN(nullptr), PP_ERR_PARAM);
    request.pszWorkingKey = "0123456789ABCDEF";
    // Nothing has been opened, so a valid record gets as far as the guard. By then the sixteen
    // output characters have been blanked, while the seventeenth is left alone.
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_NOT_OPEN);
    EXPECT_EQ(Output(), std::string(16, ' ') + "#");
}

TEST_F(PinEntryExportTest, FailuresAsTheHostSeesThem) {
    Open("1E");
    // An answer other than 'F' stands for a key the pad does not accept; the output stays blank
    // instead of holding an old block.
    keyAnswer = 'R';
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_MASTER_KEY);
    EXPECT_EQ(Output(), std::string(16, ' ') + "#");
    keyAnswer = 'F';
    // Index 10 is refused, whereas 2 and 7 pass in the tests above.
    request.wMasterKey = 10;
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_PARAM);
    request.wMasterKey = 1;
    // Twenty digits are too many for the account field; the sixteen of the fixture's account are
    // accepted.
    request.pszAccount = "12345678901234567890";
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_PARAM);
    request.pszAccount = "1234";
    pad.custom = [this](const std::string& m) {
        if (m.compare(0, 2, "08") == 0) {
            serial.QueueFrame("08F");
            serial.QueueByte(0x04);
            return true;
        }
        // True without a queued frame means that the entry request is taken but never answered, so
        // the two-second limit has to end the call.
        return m.compare(0, 4, "Z62.") == 0;  // the customer does nothing
    };
    request.iTimeout = 2;
    EXPECT_EQ(PP_iGetPIN(&request), PP_ERR_TIMEOUT);
    EXPECT_EQ(pad.received[pad.received.size() - 2], "72") << "cancel, then the display clear";
}

}  // namespace
}  // namespace tk_test
