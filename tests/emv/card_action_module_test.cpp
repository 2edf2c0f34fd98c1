// The ARQC check of a domestic card by the security module, with the module's command sets in:
// the class-01 sequence byte for byte and the module's verdict as the step's result; an
// interindustry module is started but not asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emv/card_action.h"
#include "emv/terminal_data.h"
#include "sam/sam_startup.h"
#include "support/emv_terminal.h"
#include "support/scripted_card.h"
#include "support/scripted_sam.h"
#include "tornikel.h"

namespace {

using support::Hex;

// 9F02 (absent: zeros), 5F2A, 9A, 95 and 9F37 (absent): 20 bytes.
const char kCdol1[] = "9F 02 06 5F 2A 02 9A 03 95 05 9F 37 04";
const char kCdol1Data[] = "00 00 00 00 00 00 09 86 25 06 15 00 00 00 00 00 00 00 00 00";
// ARQC, ATC 00 2A, cryptogram 11..88, IAD with version 0C and CVR 03 A0 00 00.
const char kAnswer[] = "80 12 80 00 2A 11 22 33 44 55 66 77 88 06 01 0C 03 A0 00 00 90 00";

class ArqcModuleTest : public ::testing::Test {
   protected:
    void SetUp() override {
        SamForget();
        emvtest::SetUpTerminal(
            "20250615",
            {{0x8C, kCdol1}, {0x5F28, "00 76"}, {0x5A, "41 11 22 33 44 55 66 77"}, {0x5F34, "01"}},
            "18 00");
        ASSERT_EQ(EmvCountryRelationSet(), 0);
    }
    void CardAnswersArqc() {
        card.Expect(Hex(std::string("80 AE 80 00 14 ") + kCdol1Data), Hex(kAnswer));
    }
    void TearDown() override { SamStartup(false); }

    support::ScriptedCard card;
    support::ScriptedSam sam;
};

TEST_F(ArqcModuleTest, AClass01ModuleChecksTheArqcAndItsVerdictIsTheResult) {
    struct Verdict {
        const char* answer;
        int16_t code;
    };
    for (const Verdict& v : {Verdict{"90 00", PP_OK}, Verdict{"6A 80", PP_ERR_SAM_REFUSED},
                             Verdict{"69 85", PP_ERR_SAM_FAILURE}}) {
        SCOPED_TRACE(v.answer);
        SamStartup(false);
        CardAnswersArqc();
        sam.Atr(Hex("3B 02 14 50"));
        sam.Expect(Hex("01 A4 02 00 02 6F 62"), Hex("90 00"))
            .Expect(Hex("01 A4 02 00 01 C3"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 41 11 22 00 76 00 00 00"), Hex("90 00"))
            .Expect(Hex("01 E8 00 02 00"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 11 22 33 44 55 66 77 01"), Hex("90 00"))
            .Expect(Hex("01 E8 01 02 00"), Hex("90 00"))
            .Expect(Hex("01 86 00 00 08 00 00 00 00 00 00 00 00"), Hex("90 00"))
            // CDOL1 data, AIP, ATC, CVR (28 bytes) padded to 32, then the cryptogram.
            .Expect(Hex(std::string("01 4E 00 00 28 ") + kCdol1Data +
                        " 18 00 00 2A 03 A0 00 00 00 00 00 00 11 22 33 44 55 66 77 88"),
                    Hex(v.answer));
        EXPECT_EQ(EmvGenerateAc(true), v.code);
        EXPECT_TRUE(sam.Finished());
        EXPECT_TRUE(card.Finished());
    }
}

TEST_F(ArqcModuleTest, AnInterindustryModuleIsStartedButNotAsked) {
    CardAnswersArqc();
    sam.Atr(Hex("3B 6C 00 00 80 65 01 02 03 04 05 06 83 95 00"))
        .Expect(Hex("00 A4 00 00 00"), Hex("6F 07 A5 05 DF 50 02 01 36 90 00"));
    EXPECT_EQ(EmvGenerateAc(true), PP_OK);
    EXPECT_TRUE(sam.Finished());
    EXPECT_EQ(SamModuleKind(), SAM_KIND_INTERINDUSTRY);
}

}  // namespace
