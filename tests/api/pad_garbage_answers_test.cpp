// A PIN pad that answers the card-reader, swipe and PIN-entry requests with anything: short,
// over-long, non-hexadecimal, cut-off frames, counts that run past the frame, a second frame
// announced and never sent. Every export ends with one of its own codes, writes no more than
// its output buffer holds (each buffer here is exactly as long as the host interface asks, on
// the heap, so that the sanitizer build sees any overrun) and reports a length inside it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "link/export_fixture.h"
#include "link/smart_card.h"

namespace tk_test {
namespace {

const char FS = '\x1C';

// Random answer bodies: pieces that mean something to the parsers (hexadecimal pairs, FS,
// status characters, counts) mixed with any byte.
class Garbage {
   public:
    explicit Garbage(uint32_t seed) : rng_(seed) {}

    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

    std::string Body(bool binary, size_t maxLength) {
        std::string s;
        const size_t length = Below(static_cast<uint32_t>(maxLength + 1));
        while (s.size() < length) {
            switch (Below(8)) {
                case 0:
                    s += "0123456789ABCDEF"[Below(16)];
                    break;
                case 1:
                    s += FS;
                    break;
                case 2:
                    s += "0123FTax2"[Below(9)];
                    break;
                case 3:
                    s += static_cast<char>(Below(256));  // a count
                    break;
                case 4:
                    s += "9000";
                    break;
                case 5:
                    s += "3BE90000813100";
                    break;
                default: {
                    char c = static_cast<char>(binary ? Below(256) : 0x20 + Below(0x5F));
                    s += c;
                    break;
                }
            }
        }
        return s;
    }

   private:
    std::mt19937 rng_;
};

// Identifications: text form without bPinPadV2, text form with it, binary form with it.
struct PadKind {
    const char* name;
    const char* identification;
    bool binary;
};
const PadKind kKinds[] = {
    {"text, first generation", "0011201E", false},
    {"text, second generation", "0011201V2", false},
    {"binary, second generation", "0206061CHIPV2", true},
};

class PadGarbageAnswersTest : public ExportFixture {
   protected:
    PadGarbageAnswersTest() { ScResetForTests(); }

    // A well-formed answer to the request, often changed afterwards: cut short, a byte
    // replaced, random bytes put in, the count byte replaced, data made over-long.
    std::string Answer(const std::string& request, bool binary, bool last) {
        std::string a;
        if (request.compare(0, 3, "I03") == 0) {
            a = "I030" + Hex(garbage.Below(17)) + FS + "3B" + Hex(garbage.Below(12));
        } else if (request.compare(0, 3, "I04") == 0) {
            a = "I040" + std::string(garbage.Below(2) == 0 ? "9000" : "61") + Hex(1) + FS +
                Hex(garbage.Below(130));
        } else if (request.compare(0, 3, "I14") == 0) {
            const std::string data = Raw(garbage.Below(250));
            a = std::string("I1") + (last ? '1' : '2') + "40" + static_cast<char>(data.size() + 3) +
                "\x90\x00" + FS + data;
        } else if (request.compare(0, 3, "I05") == 0) {
            a = std::string("I05") + "01x"[garbage.Below(3)];
        } else if (request.compare(0, 3, "I07") == 0) {
            a = garbage.Below(2) == 0 ? "I0709000"
                                      : std::string("I07") + "0T2Fax"[garbage.Below(6)];
        } else if (request.compare(0, 2, "08") == 0) {
            a = std::string("08") + "FFR"[garbage.Below(3)];
        } else {  // the PIN entry request
            a = "71000400" + Hex(8);
        }
        switch (garbage.Below(10)) {
            case 0:
                a.resize(garbage.Below(static_cast<uint32_t>(a.size()) + 1));
                break;
            case 1:
                a[garbage.Below(static_cast<uint32_t>(a.size()))] =
                    static_cast<char>(garbage.Below(256));
                break;
            case 2:
                a.insert(garbage.Below(static_cast<uint32_t>(a.size()) + 1),
                         garbage.Body(binary, 20));
                break;
            case 3:
                if (a.size() > 5) a[5] = static_cast<char>(garbage.Below(256));
                break;
            case 4:
                a += binary ? Raw(200 + garbage.Below(60)) : Hex(100 + garbage.Below(40));
                break;
            default:
                break;
        }
        return a;
    }

    std::string Hex(uint32_t bytes) {
        std::string s;
        for (uint32_t i = 0; i < 2 * bytes; ++i) s += "0123456789ABCDEF"[garbage.Below(16)];
        return s;
    }
    std::string Raw(uint32_t bytes) {
        std::string s;
        for (uint32_t i = 0; i < bytes; ++i) s += static_cast<char>(garbage.Below(256));
        return s;
    }

    // Answers every request that begins with one of `prefixes` with such answers: one frame,
    // or two (a binary answer announcing a second frame), sometimes cut off, damaged or left
    // out, then the EOT that ends a dialogue; the rest as the scripted pad does.
    void AnswerWithGarbage(const std::vector<std::string>& prefixes, bool binary) {
        pad.custom = [this, prefixes, binary](const std::string& m) {
            if (m == "I00") {
                serial.QueueByte(0x04);
                return true;
            }
            for (const std::string& p : prefixes) {
                if (m.compare(0, p.size(), p) != 0) continue;
                const uint32_t frames = garbage.Below(8) == 0 ? 0 : garbage.Below(4) == 0 ? 2 : 1;
                for (uint32_t i = 0; i < frames; ++i) {
                    std::vector<uint8_t> frame = Frame(Answer(m, binary, i + 1 == frames));
                    switch (garbage.Below(10)) {
                        case 0:  // cut off
                            frame.resize(garbage.Below(static_cast<uint32_t>(frame.size())));
                            break;
                        case 1:  // damaged LRC
                            frame.back() ^= 0x5A;
                            break;
                        default:
                            break;
                    }
                    serial.Queue(frame, garbage.Below(300));
                }
                if (p == "08" || p == "Z62.") serial.QueueByte(0x04, garbage.Below(300));
                return true;
            }
            return false;
        };
    }

    void OpenAs(const PadKind& kind) {
        pad.identification = kind.identification;
        Open("1E");
    }

    // For each kind of PIN pad: a session, the requests with these prefixes answered with
    // garbage, then `kRounds` rounds of `round`, each on its own random numbers.
    template <typename Round>
    void EveryKindAndRound(uint32_t seedStep, const std::vector<std::string>& garbled,
                           Round round) {
        for (const PadKind& kind : kKinds) {
            SCOPED_TRACE(kind.name);
            OpenAs(kind);
            if (!garbled.empty()) AnswerWithGarbage(garbled, kind.binary);
            for (uint32_t n = 0; n < kRounds; ++n) {
                SCOPED_TRACE(n);
                garbage = Garbage(n * seedStep + (kind.binary ? 1u : 0u));
                round(kind);
                serial.ClearInput();
            }
            ASSERT_EQ(PP_iClose(), PP_OK);
        }
    }

    static constexpr uint32_t kRounds = 150;
    Garbage garbage{1};
};

void ExpectOneOf(int16_t code, const std::set<int16_t>& codes) {
    EXPECT_TRUE(codes.count(code) == 1) << "code " << code;
}

TEST_F(PadGarbageAnswersTest, CardReaderAnswersGiveDefinedCodesAndStayInTheBuffers) {
    const uint8_t command[5] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
    const uint8_t header[4] = {0x00, 0x20, 0x00, 0x80};
    EveryKindAndRound(7919u, {"I03", "I04", "I14", "I05", "I07"}, [&](const PadKind& kind) {
        const size_t answerSize = kind.binary ? PP_SC_ANSWER_SIZE : PP_SC_ANSWER_SIZE_TEXT;
        ExpectOneOf(PP_iSCPower(PP_SLOT_CARD, PP_POWER_ON),
                    {PP_OK, PP_ERR_COMM, PP_ERR_READER_2, PP_ERR_READER_3, PP_ERR_READER_ANSWER});
        serial.ClearInput();

        auto atr = std::make_unique<uint8_t[]>(15);
        int16_t length = -1;
        EXPECT_EQ(PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_ANSWER, &length, atr.get()), PP_OK);
        EXPECT_GE(length, 0);
        EXPECT_LE(length, 15);

        auto presence = std::make_unique<uint8_t[]>(1);
        ExpectOneOf(
            PP_iSCGetCapabilities(PP_SLOT_CARD, PP_CAP_CARD_PRESENT, &length, presence.get()),
            {PP_OK, PP_ERR_COMM, PP_ERR_READER_ANSWER});
        EXPECT_GE(length, 0);
        EXPECT_LE(length, 1);
        serial.ClearInput();

        auto answer = std::make_unique<uint8_t[]>(answerSize);
        length = -1;
        const int16_t r = PP_iSCTransmit(PP_SLOT_CARD, 5, command, &length, answer.get());
        ExpectOneOf(r, {PP_OK, PP_ERR_COMM, PP_ERR_READER_ANSWER});
        EXPECT_GE(length, r == PP_OK ? 2 : 0);
        EXPECT_LE(length, r == PP_OK ? static_cast<int16_t>(answerSize) : 0);
        serial.ClearInput();

        auto sw = std::make_unique<uint8_t[]>(2);
        pad.typed = garbage.Below(2) == 0 ? "1234" : "?";
        ExpectOneOf(PP_iSCVerifyPIN(PP_SLOT_CARD, "SENHA", 1, header, 2, nullptr, sw.get()),
                    {PP_OK, PP_ERR_PARAM, PP_ERR_TIMEOUT, PP_ERR_CANCELLED, PP_ERR_COMM,
                     PP_ERR_READER_2, PP_ERR_READER_ANSWER});
    });
}

TEST_F(PadGarbageAnswersTest, SwipeMessagesGiveDefinedCodesAndTracksCutToTheBuffers) {
    EveryKindAndRound(104729u, {}, [&](const PadKind& kind) {
        // Track 2, track 1 and their statuses, each field of any length up to well
        // beyond its buffer, often followed by random fields or cut short.
        std::string message = "81.";
        message += std::string(garbage.Below(70), static_cast<char>('0' + garbage.Below(10)));
        message += FS;
        message += "B" + std::string(garbage.Below(130), 'A');
        message += FS;
        message += std::string("00") + FS + "00" + FS;
        if (garbage.Below(2) == 0) {
            const uint32_t at = garbage.Below(static_cast<uint32_t>(message.size()));
            message[at] = "0123456789AB^=\x1C\x03"[garbage.Below(16)];
        }
        if (garbage.Below(3) == 0) {
            message.resize(3 + garbage.Below(static_cast<uint32_t>(message.size()) - 2));
        }
        const uint32_t fields = garbage.Below(3);
        for (uint32_t i = 0; i < fields; ++i) {
            message += garbage.Body(kind.binary, garbage.Below(3) == 0 ? 200 : 45);
            if (garbage.Below(4) != 0) message += FS;
        }
        std::vector<uint8_t> frame = Frame(message);
        if (garbage.Below(5) == 0) frame.resize(garbage.Below(static_cast<uint32_t>(frame.size())));
        serial.Queue(frame, garbage.Below(500));
        ExpectOneOf(PP_iMagCardWait(1, nullptr),
                    {PP_OK, PP_ERR_TIMEOUT, PP_ERR_CANCELLED, PP_ERR_BAD_ANSWER, PP_ERR_COMM});
        for (int16_t track : {PP_TRACK_1, PP_TRACK_2}) {
            for (int16_t size :
                 {static_cast<int16_t>(1), static_cast<int16_t>(2),
                  static_cast<int16_t>(track == PP_TRACK_1 ? PP_TRACK1_SIZE : PP_TRACK2_SIZE)}) {
                auto out = std::make_unique<char[]>(static_cast<size_t>(size));
                const int16_t r = PP_iMagCardRead(track, size, out.get());
                ExpectOneOf(r, {PP_OK, PP_ERR_NO_TRACK, PP_ERR_COMM});
                if (r == PP_OK) {
                    EXPECT_LT(strnlen(out.get(), static_cast<size_t>(size)),
                              static_cast<size_t>(size));
                }
            }
        }
    });
}

TEST_F(PadGarbageAnswersTest, PinEntryAnswersGiveDefinedCodesAndSixteenCharactersAtMost) {
    EveryKindAndRound(15485863u, {"08", "Z62."}, [&](const PadKind&) {
        auto block = std::make_unique<char[]>(PP_PIN_BLOCK_LEN);
        PinRequest request{.wSize = PP_PIN_REQUEST_SIZE,
                           .iTimeout = 2,
                           .pszMessage = "SENHA",
                           .pfnAbort = nullptr,
                           .pszAccount = "4000123412341234",
                           .dwReserved = 0,
                           .wMasterKey = 1,
                           .pszWorkingKey = "0123456789ABCDEF",
                           .pszPinBlock = block.get()};
        const int16_t r = PP_iGetPIN(&request);
        ExpectOneOf(r, {PP_OK, PP_ERR_TIMEOUT, PP_ERR_CANCELLED, PP_ERR_COMM, PP_ERR_BAD_ANSWER,
                        PP_ERR_MASTER_KEY});
        if (r == PP_OK) {
            for (int i = 0; i < PP_PIN_BLOCK_LEN; ++i) {
                const char c = block[i];
                EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << "character " << i;
            }
        }
    });
}

}  // namespace
}  // namespace tk_test
