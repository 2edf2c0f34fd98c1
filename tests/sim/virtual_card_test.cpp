// Virtual cards of the simulated PIN pad: the scripted card and the ISO/IEC 7816-4 skeleton.
#include "core/virtual_card.h"

#include <gtest/gtest.h>

using sim::BytesHex;
using sim::HexBytes;

namespace {

// Commands and answers pass as hexadecimal text, so a failed comparison prints readable bytes. The
// status word stays at the end of the answer.
std::string Exchange(sim::VirtualCard& card, const std::string& commandHex) {
    return BytesHex(card.transmit(HexBytes(commandHex)));
}

// A pattern ending in * matches on its beginning, so 00B2* answers 00B2010C00. A command that no
// entry matches gets 6D00.
TEST(ScriptedCard, AnswersFromItsTableAndRefusesTheRest) {
    sim::ScriptedCard card;
    card.on("00A404000E315041592E5359532E4444463031", "6F0A84083150415900009000")
        .on("00B2*", "700A9000");
    // The answer to reset is empty until the card is powered. Afterwards atr() repeats what
    // powerOn() returned.
    EXPECT_TRUE(card.atr().empty());
    EXPECT_EQ(BytesHex(card.powerOn()), "3B6500009C11010103");
    EXPECT_EQ(BytesHex(card.atr()), "3B6500009C11010103");
    EXPECT_EQ(Exchange(card, "00A404000E315041592E5359532E4444463031"), "6F0A84083150415900009000");
    EXPECT_EQ(Exchange(card, "00B2010C00"), "700A9000");
    EXPECT_EQ(Exchange(card, "80CA9F1700"), "6D00");
    // The refused command is logged too: two answered and one refused make 3, and powering on does
    // not count.
    EXPECT_EQ(card.commands().size(), 3u);
}

// The scripted answer has 7 data bytes before 9000, so the command gets 6107. Asking for 4 returns
// the first 4 and 6103 for the 3 left, and the next GET RESPONSE returns those with the final
// 9000. The card must keep its position between the two.
TEST(ScriptedCard, T0ProcedureAnnouncesDataWith61AndServesGetResponse) {
    sim::ScriptedCard card;
    card.procedure().t0Procedure = true;
    card.on("00A4040007A000000003101000", "6F0584030102039000");
    card.powerOn();
    EXPECT_EQ(Exchange(card, "00A4040007A000000003101000"), "6107");
    EXPECT_EQ(Exchange(card, "00C0000004"), "6F0584036103");
    EXPECT_EQ(Exchange(card, "00C0000003"), "0102039000");
}

TEST(ScriptedCard, T0ProcedureAsksForTheRightLeWith6C) {
    sim::ScriptedCard card;
    card.procedure().t0Procedure = true;
    // The pattern stops before Le, so both attempts match it. The 5 data bytes make Le 00 answer
    // 6C05, and Le 05 gets the data.
    card.on("00B2010C*",
            "7003010203"
            "9000");
    card.powerOn();
    EXPECT_EQ(Exchange(card, "00B2010C00"), "6C05");
    EXPECT_EQ(Exchange(card, "00B2010C05"), "70030102039000");
}

// In READ RECORD the upper five bits of P2 hold the short file identifier: 0C >> 3 = 1 finds the
// file, 14 >> 3 = 2 does not and gives 6A82. A missing record of an existing file gives 6A83
// instead. A command shorter than its four header bytes gives 6700.
TEST(Iso7816Card, SelectsFilesAndReadsRecordsWithStatusWords) {
    sim::Iso7816Card card;
    sim::Iso7816Card::File app;
    app.isDf = true;
    app.name = HexBytes("A0000000031010");
    app.fci = HexBytes("6F07840500000000");
    card.addFile(app);
    sim::Iso7816Card::File records;
    records.sfi = 1;
    records.records = {HexBytes("7003570100"), HexBytes("7003580200")};
    card.addFile(records);
    card.powerOn();

    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"00A4040007A000000003101000", "6F078405000000009000"},
        {"00A4040005A000000099", "6A82"},
        {"00B2010C00", "70035701009000"},
        {"00B2020C00", "70035802009000"},
        {"00B2030C00", "6A83"},
        {"00B2011400", "6A82"},
        {"0084000008", "6D00"},
        {"00A4", "6700"},
    };
    for (const Case& c : cases) EXPECT_EQ(Exchange(card, c.command), c.answer) << c.command;
}

// The handler receives the command already taken apart and returns data and status separately, and
// the card joins them. Without it, instruction 84 is refused with 6D00, as the test above shows.
TEST(Iso7816Card, ASubclassAddsInstructionsThroughTheHandlerTable) {
    sim::Iso7816Card card;
    card.handle(0x84, [](const sim::Iso7816Card::Command& c) {
        return sim::Iso7816Card::Response{std::vector<uint8_t>(static_cast<size_t>(c.le), 0xAB),
                                          sim::SW_OK};
    });
    card.powerOn();
    EXPECT_EQ(Exchange(card, "0084000004"), "ABABABAB9000");
}

// Without the T=0 procedure there is no 6C or 61: Le 03 on a body of 5 bytes returns the first 3
// with 9000. The file has no FCI, so its selection answers with the status word alone.
TEST(Iso7816Card, LeShorterThanTheDataCutsItOutsideT0) {
    sim::Iso7816Card card;
    sim::Iso7816Card::File ef;
    ef.fid = 0x0002;
    ef.body = HexBytes("0102030405");
    card.addFile(ef);
    card.powerOn();
    EXPECT_EQ(Exchange(card, "00A40000020002"), "9000");
    EXPECT_EQ(Exchange(card, "00B0000003"), "0102039000");
}

}  // namespace
