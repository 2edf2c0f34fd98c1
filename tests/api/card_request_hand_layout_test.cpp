// PP_iGetCard with card requests laid out byte by byte, as a host compiled with another
// compiler or written in another language lays them out: the offsets are those of the host
// interface (natural alignment, or byte packing) for this build's pointer size, the size field
// holds the record's size, and the library writes the four result fields at their offsets and
// no other byte of the record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <vector>

#include "api/session.h"
#include "card/acquisition_fake_pad.h"
#include "tornikel.h"

namespace tk_test {
namespace {

constexpr size_t P = sizeof(void*);

// Offsets of one record form: every field in the interface's order.
struct Layout {
    const char* name;
    size_t timeout, abort, mode, date, track1, track2, pan, name_, track1Data;
    size_t cardType, cvm, appCode, appByte, size;
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.name << " form of " << l.size << " bytes";
}

// Natural alignment: each field on a boundary of its own size, the total rounded up to the
// pointer size. Byte packing: the fields one after the other.
constexpr size_t Up(size_t at, size_t to) {
    return (at + to - 1) / to * to;
}
// The offsets that follow from where the abort pointer and the date pointer lie: the five
// output pointers after the date, then the four result fields.
constexpr Layout FromPointers(const char* name, size_t abort, size_t date, bool rounded) {
    const size_t c = date + 6 * P;
    return {name,
            2,
            abort,
            abort + P,
            date,
            date + P,
            date + 2 * P,
            date + 3 * P,
            date + 4 * P,
            date + 5 * P,
            c,
            c + 2,
            c + 4,
            c + 6,
            rounded ? Up(c + 7, P) : c + 7};
}
constexpr Layout Natural() {
    return FromPointers("natural", Up(4, P), Up(Up(4, P) + P + 2, P), true);
}
constexpr Layout Packed() {
    return FromPointers("packed", 4, 4 + P + 2, false);
}

// The numbers a 32-bit host compiles: 44 and 41 bytes, results at 36-42 and 34-40.
static_assert(P != 4 ||
                  (Natural().size == 44 && Natural().cardType == 36 && Natural().appByte == 42 &&
                   Packed().size == 41 && Packed().cardType == 34 && Packed().appByte == 40),
              "32-bit offsets");
// A 64-bit host: 80 and 69 bytes, results at 72-78 and 62-68.
static_assert(P != 8 ||
                  (Natural().size == 80 && Natural().cardType == 72 && Natural().appByte == 78 &&
                   Packed().size == 69 && Packed().cardType == 62 && Packed().appByte == 68),
              "64-bit offsets");

// The header's records have the same offsets.
TEST(CardRequestHandLayout, TheHeaderRecordsHaveTheOffsetsOfTheInterface) {
    EXPECT_EQ(sizeof(CardRequest), Natural().size);
    EXPECT_EQ(offsetof(CardRequest, pszDate), Natural().date);
    EXPECT_EQ(offsetof(CardRequest, wCardType), Natural().cardType);
    EXPECT_EQ(offsetof(CardRequest, bAppByte), Natural().appByte);
    EXPECT_EQ(sizeof(CardRequestPacked), Packed().size);
    EXPECT_EQ(offsetof(CardRequestPacked, pszDate), Packed().date);
    EXPECT_EQ(offsetof(CardRequestPacked, wCardType), Packed().cardType);
    EXPECT_EQ(offsetof(CardRequestPacked, wCvmFlags), Packed().cvm);
    EXPECT_EQ(offsetof(CardRequestPacked, wAppCode), Packed().appCode);
    EXPECT_EQ(offsetof(CardRequestPacked, bAppByte), Packed().appByte);
}

// A record in a byte buffer with a margin, every byte that is not a field marked A5.
struct HandRecord {
    explicit HandRecord(const Layout& l) : layout(l), bytes(l.size + 16, 0xA5) {}
    template <typename T>
    void Put(size_t at, T value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    uint16_t Word(size_t at) const {
        uint16_t w;
        std::memcpy(&w, bytes.data() + at, sizeof w);
        return w;
    }
    CardRequest* Record() { return reinterpret_cast<CardRequest*>(bytes.data()); }

    const Layout& layout;
    std::vector<uint8_t> bytes;
};

class CardRequestHandLayoutCall : public testing::TestWithParam<Layout> {
   protected:
    CardRequestHandLayoutCall() { SessionSetOpen(true); }
    ~CardRequestHandLayoutCall() override { SessionSetOpen(false); }

    // A request of this layout for the outputs, its four result fields set to 7.
    HandRecord Request(int16_t timeout) {
        const Layout& l = GetParam();
        HandRecord r(l);
        r.Put<uint16_t>(0, static_cast<uint16_t>(l.size));
        r.Put<int16_t>(l.timeout, timeout);
        r.Put<PP_ABORT_FN>(l.abort, nullptr);
        r.Put<uint16_t>(l.mode, PP_MODE_ANY);
        r.Put<const char*>(l.date, nullptr);
        r.Put<char*>(l.track1, out.track1);
        r.Put<char*>(l.track2, out.track2);
        r.Put<char*>(l.pan, out.pan);
        r.Put<char*>(l.name_, out.name);
        r.Put<char*>(l.track1Data, out.track1Data);
        r.Put<uint16_t>(l.cardType, 7);
        r.Put<uint16_t>(l.cvm, 7);
        r.Put<uint16_t>(l.appCode, 7);
        r.Put<uint8_t>(l.appByte, 7);
        return r;
    }

    // Every byte other than the four result fields is as it was before the call.
    static void ExpectOnlyTheResultsWritten(const HandRecord& before, const HandRecord& after) {
        const Layout& l = after.layout;
        for (size_t i = 0; i < after.bytes.size(); ++i) {
            if (i >= l.cardType && i <= l.appByte) continue;
            EXPECT_EQ(after.bytes[i], before.bytes[i]) << "byte " << i;
        }
    }

    FakeCardPad pad;
    CardOutputs out;
};

TEST_P(CardRequestHandLayoutCall, ASwipedCardFillsTheResultFieldsAtTheirOffsets) {
    const Layout& l = GetParam();
    pad.swipes = {{1000, "4111111111111111=25121010000", "B4111111111111111^SILVA/JOAO^2512101"}};
    HandRecord r = Request(5);
    const HandRecord before = r;
    ASSERT_EQ(PP_iGetCard(r.Record()), PP_OK);
    EXPECT_EQ(r.Word(l.cardType), PP_CARD_MAGNETIC);
    EXPECT_EQ(r.Word(l.cvm), 0);
    EXPECT_EQ(r.Word(l.appCode), 0);
    EXPECT_EQ(r.bytes[l.appByte], 0);
    ExpectOnlyTheResultsWritten(before, r);
    EXPECT_STREQ(out.pan, "4111111111111111");
    EXPECT_STREQ(out.name, "SILVA/JOAO");
    EXPECT_STREQ(out.track2, "4111111111111111=25121010000");
    EXPECT_STREQ(out.track1, "B4111111111111111^SILVA/JOAO^2512101");
}

TEST_P(CardRequestHandLayoutCall, ATimeOutClearsTheResultFieldsAndTheOutputs) {
    const Layout& l = GetParam();
    HandRecord r = Request(1);
    const HandRecord before = r;
    EXPECT_EQ(PP_iGetCard(r.Record()), PP_ERR_TIMEOUT);
    for (size_t i = l.cardType; i <= l.appByte; ++i) EXPECT_EQ(r.bytes[i], 0) << "byte " << i;
    ExpectOnlyTheResultsWritten(before, r);
    for (const char* text : {out.track1, out.track2, out.pan, out.name, out.track1Data}) {
        EXPECT_STREQ(text, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, CardRequestHandLayoutCall, testing::Values(Natural(), Packed()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tk_test
