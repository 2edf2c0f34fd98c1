// The open guard of the card, slot and purse exports, and what each of them clears or checks
// before it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "api/session.h"
#include "tornikel.h"

namespace {

// Runs the exports with the session flag forced closed, so PP_ERR_NOT_OPEN shows that a call
// stopped at the guard and the outputs show what had run before it. Buffers and fields start with
// marker values, often 'x', which tell a cleared byte from an untouched one. Later tests cover
// records whose own checks come first, so that another code wins over the guard. The flag lives
// outside the fixture and is set through SessionSetOpen, so tests that open the session rely on
// TearDown to close it again.
class GuardTest : public ::testing::Test {
   protected:
    void SetUp() override { SessionSetOpen(false); }
    void TearDown() override { SessionSetOpen(false); }
};

}  // namespace

TEST_F(GuardTest, ExportsWithoutOutputsReturnNotOpen) {
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    uint8_t sw[2] = {0xAA, 0xBB};
    CardRequest card{};
    // The size is a valid one and the pointers are set, so the refusal below comes from the guard
    // and not from a malformed record.
    card.wSize = sizeof(CardRequest);
    char pan[PP_PAN_SIZE] = "4111";
    card.pszPan = pan;
    card.wCardType = 7;
    struct Case {
        const char* name;
        // std::function is needed because some of these lambdas capture locals by reference, which
        // a plain function pointer cannot hold.
        std::function<int16_t()> call;
    } cases[] = {
        {"PP_iGetCard", [&] { return PP_iGetCard(&card); }},
        {"PP_iMagCardWait", [] { return PP_iMagCardWait(0, nullptr); }},
        {"PP_iSCPower", [] { return PP_iSCPower(0, PP_POWER_ON); }},
        {"PP_iRemoveCard", [] { return PP_iRemoveCard("RETIRE", 5); }},
        {"PP_iSCVerifyPIN",
         [&] { return PP_iSCVerifyPIN(0, "SENHA", 30, header, 2, nullptr, sw); }},
        {"PP_iMPShowBalance", [] { return PP_iMPShowBalance(); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), PP_ERR_NOT_OPEN) << c.name;
    // The card request is checked and cleared only inside the session.
    EXPECT_STREQ(pan, "4111");
    // 7 is a marker: a cleared field would read 0.
    EXPECT_EQ(card.wCardType, 7);
    EXPECT_EQ(sw[0], 0xAA);
}

TEST_F(GuardTest, OutputsAreClearedBeforeTheGuard) {
    char track[41];
    std::memset(track, 'x', sizeof(track));
    EXPECT_EQ(PP_iMagCardRead(2, sizeof(track), track), PP_ERR_NOT_OPEN);
    EXPECT_EQ(track[0], '\0');
    // Clearing a track means storing an empty string, not filling the buffer, so byte 1 keeps its
    // marker.
    EXPECT_EQ(track[1], 'x');

    // Starts non-zero so that the write of 0 can be seen; data stays uninitialised because nothing
    // reads it.
    int16_t length = 99;
    uint8_t data[16];
    EXPECT_EQ(PP_iSCGetCapabilities(0, PP_CAP_ANSWER, &length, data), PP_ERR_NOT_OPEN);
    EXPECT_EQ(length, 0);

    length = 99;
    const uint8_t command[] = {0x00, 0xA4, 0x04, 0x00};
    uint8_t answer[PP_SC_ANSWER_SIZE];
    EXPECT_EQ(PP_iSCTransmit(0, sizeof(command), command, &length, answer), PP_ERR_NOT_OPEN);
    EXPECT_EQ(length, 0);

    uint32_t balance = 1234;
    EXPECT_EQ(PP_iMPCheckPurse("TEXTO", &balance), PP_ERR_NOT_OPEN);
    EXPECT_EQ(balance, 0u);
    balance = 1234;
    EXPECT_EQ(PP_iMPGetBalance(&balance), PP_ERR_NOT_OPEN);
    EXPECT_EQ(balance, 0u);

    // This output goes the other way: it starts at 0 and is set to 1 ahead of the guard. The null
    // call after it shows that the write is skipped without a pointer.
    uint16_t done = 0;
    EXPECT_EQ(PP_iMPBlackList(&done), PP_ERR_NOT_OPEN);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(PP_iMPBlackList(nullptr), PP_ERR_NOT_OPEN);

    char log[60];
    std::memset(log, 'x', sizeof(log));
    EXPECT_EQ(PP_iMPReadLog(log), PP_ERR_NOT_OPEN);
    // The log area is 54 spaces with no terminator, so the comparison gives an explicit length.
    // Byte 54 of the 60 still holds its marker, which shows where the fill stops.
    EXPECT_EQ(std::string(log, 54), std::string(54, ' '));
    EXPECT_EQ(log[54], 'x');

    char pan[PP_PAN_SIZE] = "4111";
    char name[PP_NAME_SIZE] = "FULANO";
    EXPECT_EQ(PP_iMPGetCardInfo(pan, name), PP_ERR_NOT_OPEN);
    EXPECT_STREQ(pan, "");
    EXPECT_STREQ(name, "");

    char sam[PP_SAM_INFO_LEN];
    std::memset(sam, 'x', sizeof(sam));
    EXPECT_EQ(PP_iMPGetSamInfo(sam), PP_ERR_NOT_OPEN);
    // Both strings are built with a length because zero bytes would end a C string comparison at
    // the first one. Exactly bytes 0 to 7 are checked as cleared.
    EXPECT_EQ(std::string(sam, 8), std::string(8, '\0'));
    EXPECT_EQ(sam[8], 'x');
}

// Null outputs must be skipped by the early clearing and must not turn the result into
// PP_ERR_PARAM: with the session closed, the guard still decides.
TEST_F(GuardTest, NullOutputsAreLeftAlone) {
    EXPECT_EQ(PP_iMagCardRead(2, 41, nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iSCGetCapabilities(0, PP_CAP_ANSWER, nullptr, nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iSCTransmit(0, 0, nullptr, nullptr, nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iMPCheckPurse(nullptr, nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iMPGetBalance(nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iMPReadLog(nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iMPGetCardInfo(nullptr, nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iMPGetSamInfo(nullptr), PP_ERR_NOT_OPEN);
    EXPECT_EQ(PP_iGetCard(nullptr), PP_ERR_NOT_OPEN);
}

TEST_F(GuardTest, AMagneticTrackBufferWithoutRoomIsNotWritten) {
    char track[1] = {'x'};
    // A capacity of 0 leaves no room even for the terminator, so the early clearing must not touch
    // the one byte that exists.
    EXPECT_EQ(PP_iMagCardRead(2, 0, track), PP_ERR_NOT_OPEN);
    EXPECT_EQ(track[0], 'x');
}

namespace {

// The four bytes past PP_PIN_BLOCK_LEN catch an overrun. Block() returns them too, by length,
// since the block carries no terminator.
struct PinFixture {
    char pinBlock[PP_PIN_BLOCK_LEN + 4];
    PinFixture() { std::memset(pinBlock, 'x', sizeof(pinBlock)); }
    std::string Block() const { return std::string(pinBlock, sizeof(pinBlock)); }
};

// Builds a request that passes the record checks, so a test can spoil one field and know which one
// caused the refusal. The record keeps only the pointer, so the buffer must outlive it.
PinRequest NaturalPin(char* pinBlock) {
    PinRequest r{};
    r.wSize = sizeof(PinRequest);
    r.iTimeout = 30;
    r.pszMessage = "DIGITE A SENHA";
    r.pszAccount = "4111111111111111";
    r.wMasterKey = 3;
    r.pszWorkingKey = "0123456789ABCDEF";
    r.pszPinBlock = pinBlock;
    return r;
}

}  // namespace

TEST_F(GuardTest, APinRequestOfEitherFormGetsSpacesBeforeTheGuard) {
    const std::string spaces = std::string(PP_PIN_BLOCK_LEN, ' ') + "xxxx";
    {
        PinFixture f;
        PinRequest r = NaturalPin(f.pinBlock);
        EXPECT_EQ(PP_iGetPIN(&r), PP_ERR_NOT_OPEN);
        EXPECT_EQ(f.Block(), spaces);
    }
    {
        PinFixture f;
        PinRequestShort s{};
        s.wSize = sizeof(PinRequestShort);
        s.pszMessage = "DIGITE A SENHA";
        s.iTimeout = 30;
        s.pszAccount = "4111111111111111";
        s.pszWorkingKey = "0123456789ABCDEF";
        s.pszPinBlock = f.pinBlock;
        // Both forms enter through the same export, and wSize tells them apart: on a 64-bit build
        // 50 means the short form and 56 the natural one. Reading the wrong layout would take the
        // output pointer from the wrong offset.
        EXPECT_EQ(PP_iGetPIN(reinterpret_cast<PinRequest*>(&s)), PP_ERR_NOT_OPEN);
        EXPECT_EQ(f.Block(), spaces);
    }
}

TEST_F(GuardTest, ABadPinRequestIsRefusedWithItsOutputUntouched) {
    struct Case {
        const char* name;
        void (*spoil)(PinRequest*);
    } cases[] = {
        {"size 31", [](PinRequest* r) { r->wSize = 31; }},
        {"size 0", [](PinRequest* r) { r->wSize = 0; }},
        {"no message", [](PinRequest* r) { r->pszMessage = nullptr; }},
        {"no account number", [](PinRequest* r) { r->pszAccount = nullptr; }},
        {"no working key", [](PinRequest* r) { r->pszWorkingKey = nullptr; }},
    };
    for (const Case& c : cases) {
        // Getting PP_ERR_PARAM in both states proves that the record check precedes the guard.
        for (bool open : {false, true}) {
            SessionSetOpen(open);
            // A fresh fixture on each pass restores the markers, so a write in one case cannot
            // hide in the next.
            PinFixture f;
            PinRequest r = NaturalPin(f.pinBlock);
            c.spoil(&r);
            EXPECT_EQ(PP_iGetPIN(&r), PP_ERR_PARAM) << c.name;
            EXPECT_EQ(f.Block(), std::string(sizeof(f.pinBlock), 'x')) << c.name;
        }
    }
    // The loop ends with the session open, so these two refusals are seen in that state only.
    PinRequest r = NaturalPin(nullptr);
    EXPECT_EQ(PP_iGetPIN(&r), PP_ERR_PARAM);
    EXPECT_EQ(PP_iGetPIN(nullptr), PP_ERR_PARAM);
}

TEST_F(GuardTest, ACardRequestOfAWrongSizeIsRefusedWithNothingWritten) {
    // Unlike PP_iGetPIN, PP_iGetCard meets the guard first, so its size check can be reached only
    // with the session open.
    SessionSetOpen(true);
    char pan[PP_PAN_SIZE] = "4111";
    CardRequest card{};
    card.pszPan = pan;
    card.wCardType = 7;
    for (uint16_t size : {0, 40, 42, 43, 45}) {
        // The record sizes depend on pointer width, so a listed size that is valid on this
        // platform is skipped. With the 64-bit sizes 80 and 69, none of the five is.
        if (size == sizeof(CardRequest) || size == sizeof(CardRequestPacked)) continue;
        card.wSize = size;
        EXPECT_EQ(PP_iGetCard(&card), PP_ERR_PARAM) << size;
        EXPECT_STREQ(pan, "4111") << size;
        EXPECT_EQ(card.wCardType, 7) << size;
    }
    EXPECT_EQ(PP_iGetCard(nullptr), PP_ERR_PARAM);
}

namespace {

PurseDebitRequest Debit(uint8_t* output) {
    PurseDebitRequest d{};
    d.wSize = sizeof(PurseDebitRequest);
    d.dwAmount = 100;
    d.wTransNo = 12;
    d.pszDateTime = "20260102030405";
    d.pOutput = output;
    // The 9s are markers for the two result fields, which a debit that passes its record check
    // resets to 0.
    d.wReceipt = 9;
    d.wLogStatus = 9;
    return d;
}

}  // namespace

TEST_F(GuardTest, ADebitChecksItsRecordAndFillsItsOutputBeforeTheGuard) {
    uint8_t output[PP_DEBIT_OUTPUT_SIZE_CURRENCY + 2];
    std::memset(output, 'x', sizeof(output));
    PurseDebitRequest d = Debit(output);
    // No purse card has been read: -1 comes before the open guard.
    EXPECT_EQ(PP_iMPDebit(&d), PP_ERR_NO_PURSE_CARD);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(output), PP_DEBIT_OUTPUT_SIZE),
              std::string(PP_DEBIT_OUTPUT_SIZE, ' '));
    // The fill covers PP_DEBIT_OUTPUT_SIZE bytes, although the buffer is dimensioned from the
    // currency size.
    EXPECT_EQ(output[PP_DEBIT_OUTPUT_SIZE], 'x');
    EXPECT_EQ(d.wReceipt, 0);
    EXPECT_EQ(d.wLogStatus, 0);
}

TEST_F(GuardTest, ADebitRecordOfAWrongSizeIsRefusedFirst) {
    uint8_t output[PP_DEBIT_OUTPUT_SIZE_CURRENCY];
    std::memset(output, 'x', sizeof(output));
    PurseDebitRequest d = Debit(output);
    d.wSize = 28;
    EXPECT_EQ(PP_iMPDebit(&d), PP_ERR_PARAM);
    EXPECT_EQ(output[0], 'x');
    // The size check comes before any clearing, so both markers survive.
    EXPECT_EQ(d.wReceipt, 9);
    EXPECT_EQ(d.wLogStatus, 9);
    EXPECT_EQ(PP_iMPDebit(nullptr), PP_ERR_PARAM);
    // The size is right again here, so the null output alone causes the refusal.
    d = Debit(nullptr);
    EXPECT_EQ(PP_iMPDebit(&d), PP_ERR_PARAM);
}
