// PP_iGetCard: the guard and BIN range file, both record forms, the "no date" rule, the loop of
// card wait and chip branch, the clearing of the outputs and the trace banners. The PIN pad is
// the card acquisition's fake (the exports behind it have tests of their own).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "api/session.h"
#include "card/acquisition_fake_pad.h"
#include "card/bin_table.h"
#include "card/card_acquisition.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "config/trace.h"
#include "support/card_tracks.h"
#include "tornikel.h"
#include "support/read_file.h"

namespace tk_test {
namespace {

const char* kPrompt = "    Insira ou\r passe o cartao";
const char* kRefusal = "Cartao com chip\rInsira o cartao";

const char* kVisa = "4111111111111111";

FakeSwipe Swipe(uint64_t atMs, const std::string& pan, const std::string& service) {
    return {atMs, support::CardTrack2(pan, service), support::CardTrack1(pan, service, "0")};
}

class GetCardTest : public ::testing::Test {
   protected:
    explicit GetCardTest(const std::string& ini = "[General]\r\n") : pad(ini) {
        SessionSetOpen(true);
    }
    ~GetCardTest() override {
        SessionSetOpen(false);
        TraceSetFileName("");
    }

    CardRequest Natural(int16_t timeout = 5, uint16_t mode = PP_MODE_ANY) {
        return buf.Request(timeout, mode);
    }
    int Count(const std::string& text) const { return pad.Shown(text); }

    FakeCardPad pad;
    CardOutputs buf;
};

TEST_F(GetCardTest, AClosedSessionGivesNotOpenWithNothingShownOrWritten) {
    SessionSetOpen(false);
    CardRequest r = Natural();
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_NOT_OPEN);
    EXPECT_EQ(r.wCardType, 7);
    EXPECT_STREQ(buf.pan, "oldpan");
    EXPECT_TRUE(pad.calls.empty());
}

TEST_F(GetCardTest, ASwipeIsReturnedAndTheDisplayCleared) {
    pad.swipes = {Swipe(1000, kVisa, "101")};
    CardRequest r = Natural();
    ASSERT_EQ(PP_iGetCard(&r), PP_OK);
    EXPECT_EQ(r.wCardType, PP_CARD_MAGNETIC);
    EXPECT_STREQ(buf.pan, kVisa);
    EXPECT_STREQ(buf.name, "HOLDER/CARD");
    EXPECT_EQ(pad.shown, (std::vector<std::string>{kPrompt, ""}));
}

TEST_F(GetCardTest, ARefusedSwipeShowsTheChipMessageAndTheWaitGoesOn) {
    pad.swipes = {Swipe(1000, kVisa, "201"), Swipe(3000, kVisa, "101")};
    CardRequest r = Natural();
    ASSERT_EQ(PP_iGetCard(&r), PP_OK);
    EXPECT_EQ(pad.shown, (std::vector<std::string>{kPrompt, kRefusal, ""}));
    EXPECT_STREQ(buf.track2, "4111111111111111=25121010000");
}

TEST_F(GetCardTest, AFailureClearsEveryOutputAndTheDisplay) {
    CardRequest r = Natural(2);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_TIMEOUT);
    for (const char* text : {buf.track1, buf.track2, buf.pan, buf.name, buf.track1Data}) {
        EXPECT_STREQ(text, "");
    }
    EXPECT_EQ(r.wCardType, 0);
    EXPECT_EQ(r.wCvmFlags, 0);
    EXPECT_EQ(r.wAppCode, 0);
    EXPECT_EQ(r.bAppByte, 0);
    EXPECT_EQ(pad.shown, (std::vector<std::string>{kPrompt, ""}));
}

TEST_F(GetCardTest, AnInsertedCardGoesThroughTheChipBranchAndItsResultIsReturned) {
    pad.cardAtMs = 2500;
    // A card that refuses the payment system directory with 6A 81 (blocked): -46 from selection.
    support::ScriptedCard card;
    card.Expect(support::Hex("00 A4 04 00 0E 31 50 41 59 2E 53 59 53 2E 44 44 46 30 31"),
                support::Hex("6A 81"));
    CardRequest r = Natural();
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_CARD_BLOCKED);
    // The chip branch clears the display itself; the loop adds nothing after it.
    EXPECT_EQ(pad.shown, (std::vector<std::string>{kPrompt, "  PROCESSANDO", ""}));
    EXPECT_EQ(pad.calls.back(), "display:");
    EXPECT_NE(std::find(pad.calls.begin(), pad.calls.end(), "power0/1"), pad.calls.end());
    EXPECT_EQ(r.wCardType, 0);
    EXPECT_STREQ(buf.pan, "");
}

TEST_F(GetCardTest, AModeAboveThreeGivesParamWithTheOutputsCleared) {
    CardRequest r = Natural(5, 4);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_PARAM);
    EXPECT_STREQ(buf.pan, "");
    EXPECT_STREQ(buf.track1Data, "");
    EXPECT_EQ(r.wCardType, 0);
    EXPECT_EQ(r.bAppByte, 0);
    EXPECT_EQ(r.wMode, 4);
}

TEST_F(GetCardTest, AWrongSizeGivesParamWithNothingWritten) {
    for (uint16_t size : {0, 40, 42, 43, 45, 0xFFFF}) {
        if (CardRequestSizeIsNatural(size) || CardRequestSizeIsPacked(size)) continue;
        SCOPED_TRACE(size);
        // A record of the claimed size, every byte after the size field marked.
        uint8_t record[sizeof(CardRequest) + 16];
        std::memset(record, 0xA5, sizeof record);
        std::memcpy(record, &size, sizeof size);
        uint8_t before[sizeof record];
        std::memcpy(before, record, sizeof record);
        EXPECT_EQ(PP_iGetCard(reinterpret_cast<CardRequest*>(record)), PP_ERR_PARAM);
        EXPECT_EQ(std::memcmp(record, before, sizeof record), 0);
    }
}

TEST_F(GetCardTest, AMissingRecordGivesParam) {
    EXPECT_EQ(PP_iGetCard(nullptr), PP_ERR_PARAM);
    EXPECT_TRUE(pad.calls.empty());
}

// Reads the host's date pointer during the call.
const CardRequest* g_watched = nullptr;
std::vector<const char*> g_datesSeen;
int16_t TK_API WatchDate() {
    g_datesSeen.push_back(g_watched->pszDate);
    return 1;
}

TEST_F(GetCardTest, AnAllZeroDateIsNoDateAndTheHostsPointerComesBack) {
    struct Case {
        const char* date;
        bool seenAsNone;
    };
    static const char kZeros[] = "00000000";
    static const char kZerosLonger[] = "0000000012";
    static const char kDate[] = "20261222";
    static const char kShort[] = "0000000";
    for (Case c : {Case{kZeros, true}, Case{kZerosLonger, true}, Case{kDate, false},
                   Case{kShort, false}, Case{nullptr, true}}) {
        SCOPED_TRACE(c.date == nullptr ? "null" : c.date);
        CardRequest r = Natural(0);
        r.pszDate = c.date;
        r.pfnAbort = WatchDate;
        g_watched = &r;
        g_datesSeen.clear();
        EXPECT_EQ(PP_iGetCard(&r), PP_ERR_CANCELLED);
        ASSERT_FALSE(g_datesSeen.empty());
        EXPECT_EQ(g_datesSeen.front(), c.seenAsNone ? nullptr : c.date);
        EXPECT_EQ(r.pszDate, c.date);
    }
}

// A packed record in a byte buffer with a margin after it, every other byte marked.
struct PackedRecord {
    uint8_t bytes[sizeof(CardRequestPacked) + 8];
    explicit PackedRecord(const CardRequest& from, uint16_t size = PP_CARD_REQUEST_PACKED_SIZE) {
        std::memset(bytes, 0xA5, sizeof bytes);
        CardRequestPacked p;
        std::memset(&p, 0, sizeof p);
        p.wSize = size;
        p.iTimeout = from.iTimeout;
        p.pfnAbort = from.pfnAbort;
        p.wMode = from.wMode;
        p.pszDate = from.pszDate;
        p.pszTrack1 = from.pszTrack1;
        p.pszTrack2 = from.pszTrack2;
        p.pszPan = from.pszPan;
        p.pszName = from.pszName;
        p.pszTrack1Data = from.pszTrack1Data;
        p.wCardType = 7;
        p.wCvmFlags = 7;
        p.wAppCode = 7;
        p.bAppByte = 7;
        std::memcpy(bytes, &p, sizeof p);
    }
    CardRequest* Record() { return reinterpret_cast<CardRequest*>(bytes); }
    uint16_t Word(size_t offset) const {
        uint16_t w;
        std::memcpy(&w, bytes + offset, sizeof w);
        return w;
    }
};

TEST_F(GetCardTest, ThePackedFormGetsItsFourResultFieldsAndNothingElse) {
    const size_t cardType = offsetof(CardRequestPacked, wCardType);
    const size_t cvm = offsetof(CardRequestPacked, wCvmFlags);
    const size_t appCode = offsetof(CardRequestPacked, wAppCode);
    const size_t appByte = offsetof(CardRequestPacked, bAppByte);
#if defined(__i386__) || defined(_M_IX86)
    EXPECT_EQ(cardType, 34u);
    EXPECT_EQ(appByte, 40u);
#endif
    pad.swipes = {Swipe(1000, kVisa, "101")};
    PackedRecord rec(Natural(5, PP_MODE_ANY));
    PackedRecord before = rec;
    ASSERT_EQ(PP_iGetCard(rec.Record()), PP_OK);
    EXPECT_EQ(rec.Word(cardType), PP_CARD_MAGNETIC);
    EXPECT_EQ(rec.Word(cvm), 0);
    EXPECT_EQ(rec.Word(appCode), 0);
    EXPECT_EQ(rec.bytes[appByte], 0);
    EXPECT_STREQ(buf.pan, kVisa);
    // Every byte before the results (wMode included) and after them is as the host left it.
    EXPECT_EQ(std::memcmp(rec.bytes, before.bytes, cardType), 0);
    EXPECT_EQ(std::memcmp(rec.bytes + appByte + 1, before.bytes + appByte + 1,
                          sizeof rec.bytes - appByte - 1),
              0);
}

TEST_F(GetCardTest, ThePackedFormIsClearedOnFailureAndKeepsItsDatePointer) {
    static const char kZeros[] = "00000000";
    CardRequest natural = Natural(1);
    natural.pszDate = kZeros;
    PackedRecord rec(natural);
    PackedRecord before = rec;
    EXPECT_EQ(PP_iGetCard(rec.Record()), PP_ERR_TIMEOUT);
    const size_t cardType = offsetof(CardRequestPacked, wCardType);
    const size_t appByte = offsetof(CardRequestPacked, bAppByte);
    for (size_t i = cardType; i <= appByte; ++i) EXPECT_EQ(rec.bytes[i], 0) << i;
    EXPECT_EQ(std::memcmp(rec.bytes, before.bytes, cardType), 0);
    EXPECT_STREQ(buf.pan, "");
}

TEST_F(GetCardTest, ThePackedSizeOfThisPlatformIsAcceptedToo) {
    pad.swipes = {Swipe(0, kVisa, "101")};
    PackedRecord rec(Natural(), static_cast<uint16_t>(sizeof(CardRequestPacked)));
    ASSERT_EQ(PP_iGetCard(rec.Record()), PP_OK);
    EXPECT_EQ(rec.Word(offsetof(CardRequestPacked, wCardType)), PP_CARD_MAGNETIC);
}

using support::ReadFile;

TEST_F(GetCardTest, TheCallIsFramedByItsTraceBannersWithTheResult) {
    const std::string trace = pad.Dir() + "/trace.log";
    TraceSetFileName(trace.c_str());
    CardRequest r = Natural(1);
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_TIMEOUT);
    EXPECT_EQ(ReadFile(trace),
              "\n\n\n\n>>>>>>>>>>>>>>>>>> PP_iGetCard\n\n<<<<<<<<<<<<<<<<<< PP_iGetCard (-3)");
}

TEST_F(GetCardTest, AWrongSizeIsTracedTooAndTheDisplayCleared) {
    const std::string trace = pad.Dir() + "/trace.log";
    TraceSetFileName(trace.c_str());
    CardRequest r = Natural();
    r.wSize = 43;
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_PARAM);
    EXPECT_EQ(ReadFile(trace),
              "\n\n\n\n>>>>>>>>>>>>>>>>>> PP_iGetCard\n\n<<<<<<<<<<<<<<<<<< PP_iGetCard (-2)");
    EXPECT_EQ(pad.shown, std::vector<std::string>{""});
}

// BIN range files ------------------------------------------------------------------------------

class GetCardBinFileTest : public GetCardTest {
   protected:
    GetCardBinFileTest() : GetCardTest("[General]\r\nBINFile=bins.bin\r\n") {}

    // Runs one call with a swipe of the PAN and service code; true when it was accepted, false
    // when refused (the wait then ends at its deadline).
    bool Accepted(const std::string& pan, const std::string& service) {
        pad.shown.clear();
        pad.swipes = {Swipe(pad.NowMs(), pan, service)};
        CardRequest r = Natural(2);
        const int16_t rc = PP_iGetCard(&r);
        EXPECT_TRUE(rc == PP_OK || (rc == PP_ERR_TIMEOUT && Count(kRefusal) == 1)) << rc;
        return rc == PP_OK;
    }
};

TEST_F(GetCardBinFileTest, AnEmptyTableNeverRefuses) {
    pad.WriteFile("bins.bin", {0x00, 0x00});
    EXPECT_TRUE(Accepted(kVisa, "201"));
    EXPECT_EQ(BinTableCount(), 0);
}

TEST_F(GetCardBinFileTest, NineBytesLoadOneRecord) {
    pad.WriteFile("bins.bin", BinFileOf({0x55, 0x00, 0x00, 0x55, 0x99, 0x99, 0x01}));
    EXPECT_FALSE(Accepted("5500000000000004", "101"));
    EXPECT_TRUE(Accepted(kVisa, "201"));
    EXPECT_EQ(BinTableCount(), 1);
}

TEST_F(GetCardBinFileTest, EightOrTenBytesFailBeforeAnythingIsShownUntilTheFileIsMended) {
    const std::vector<uint8_t> good = BinFileOf({0x55, 0x00, 0x00, 0x55, 0x99, 0x99, 0x01});
    for (size_t size : {8u, 10u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bad = good;
        bad.resize(size, 0x00);
        pad.WriteFile("bins.bin", bad);
        CardRequest r = Natural();
        EXPECT_EQ(PP_iGetCard(&r), PP_ERR_BIN_TABLE);
        EXPECT_TRUE(pad.calls.empty());
        // Nothing is written either.
        EXPECT_EQ(r.wCardType, 7);
        EXPECT_STREQ(buf.pan, "oldpan");
    }
    // Every call tries again: with the file mended the next one goes ahead.
    pad.WriteFile("bins.bin", good);
    EXPECT_FALSE(Accepted("5500000000000004", "101"));
}

TEST_F(GetCardBinFileTest, AWrongCheckValueFails) {
    std::vector<uint8_t> file = BinFileOf({0x55, 0x00, 0x00, 0x55, 0x99, 0x99, 0x01});
    file.back() ^= 0x01;
    pad.WriteFile("bins.bin", file);
    CardRequest r = Natural();
    EXPECT_EQ(PP_iGetCard(&r), PP_ERR_BIN_TABLE);
}

TEST_F(GetCardBinFileTest, AMissingFileGivesTheBuiltInRange) {
    EXPECT_FALSE(Accepted(kVisa, "201"));
    EXPECT_TRUE(Accepted("5500000000000004", "201"));
}

TEST_F(GetCardBinFileTest, EachBytePositionIsComparedOnItsOwn) {
    pad.WriteFile("bins.bin", BinFileOf({0x45, 0x12, 0x00, 0x47, 0x80, 0x99, 0x01}));
    EXPECT_FALSE(Accepted("4612340000000000", "101"));
    // 45 90 00 lies between the bounds as a number, but its middle byte 90 is above 80.
    EXPECT_TRUE(Accepted("4590000000000000", "101"));
}

TEST_F(GetCardBinFileTest, TheFirstOfTwoOverlappingRecordsDecides) {
    // 40-49 with no flags, then 41-41 always refused: the first decides.
    pad.WriteFile("bins.bin", BinFileOf({0x40, 0x00, 0x00, 0x49, 0x99, 0x99, 0x00,  //
                                         0x41, 0x00, 0x00, 0x41, 0x99, 0x99, 0x01}));
    EXPECT_TRUE(Accepted(kVisa, "201"));
}

TEST_F(GetCardBinFileTest, TheFirstOfTwoOverlappingRecordsDecidesTheOtherWayRound) {
    pad.WriteFile("bins.bin", BinFileOf({0x41, 0x00, 0x00, 0x41, 0x99, 0x99, 0x01,  //
                                         0x40, 0x00, 0x00, 0x49, 0x99, 0x99, 0x00}));
    EXPECT_FALSE(Accepted(kVisa, "101"));
    EXPECT_TRUE(Accepted("4211111111111111", "201"));
}

TEST_F(GetCardBinFileTest, APanOfFewerThanSixDigitsIsReadAsIfZerosFollowed) {
    // "41" is looked up as 410000: inside 41 00 00 - 41 00 00, outside 41 00 01 - 41 99 99.
    pad.WriteFile("bins.bin", BinFileOf({0x41, 0x00, 0x01, 0x41, 0x99, 0x99, 0x01,  //
                                         0x41, 0x00, 0x00, 0x41, 0x00, 0x00, 0x04}));
    EXPECT_FALSE(Accepted("41", "201"));
    EXPECT_TRUE(Accepted("41", "101"));
}

}  // namespace
}  // namespace tk_test
