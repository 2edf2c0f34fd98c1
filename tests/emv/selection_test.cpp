// Application selection against scripted cards, with the menu on the simulated PIN pad: the
// payment system directory and its nested directories, the list method with partial names and
// next occurrence, candidates with their labels and priorities, the failure codes, the kinds
// that the card request's mode allows, and the bounds on what a hostile card can make it do.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "emv/selection.h"
#include "support/hex.h"
#include "support/scripted_card.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace {

using support::Bytes;
using support::Hex;
using support::ScriptedCard;

const Bytes kOk = Hex("90 00");
// The two refusals lead to different paths. 6A 82 to the selection of the PSE means there is no
// directory and the table entries are tried, while 6A 83 to a READ RECORD ends the records of a
// directory.
const Bytes kNotFound = Hex("6A 82");
const Bytes kNoRecord = Hex("6A 83");

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes a one or two byte tag, then the length, then the value. Lengths above 127 get the prefix
// 81, so 130 bytes are written as 81 82. The length is kept in one byte, so a value must not
// exceed 255 bytes.
Bytes Tlv(uint16_t tag, const Bytes& value) {
    Bytes out;
    if (tag > 0xFF) out.push_back(static_cast<uint8_t>(tag >> 8));
    out.push_back(static_cast<uint8_t>(tag));
    if (value.size() > 127) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Ok(const Bytes& data) {
    return Cat({data, kOk});
}

const Bytes kPse = Text("1PAY.SYS.DDF01");

// SELECT by name, with the name's length before the name and no expected length after it. p2 is 00
// for the first occurrence and 02 for the next one with the same name.
Bytes Select(uint8_t p2, const Bytes& name) {
    Bytes c = {0x00, 0xA4, 0x04, p2, static_cast<uint8_t>(name.size())};
    c.insert(c.end(), name.begin(), name.end());
    return c;
}

// The short file identifier goes in the upper five bits of P2, and the low bits 100 say that P1 is
// a record number. SFI 1 gives 0C and SFI 2 gives 14.
Bytes Read(uint8_t sfi, uint8_t record) {
    return {0x00, 0xB2, record, static_cast<uint8_t>(sfi * 8 + 4), 0x00};
}

// FCI of a directory: DF name and the SFI of its records.
Bytes DirFci(const Bytes& name, uint8_t sfi) {
    return Tlv(0x6F, Cat({Tlv(0x84, name), Tlv(0xA5, Tlv(0x88, {sfi}))}));
}

// An application template of a directory record; label and priority when given.
Bytes App(const char* aid, const std::string& label = "", int priority = -1) {
    // An empty label or a negative priority leaves the tag out altogether. Priority 0 is still
    // written, as a tag 87 with the value 00.
    Bytes inner = Tlv(0x4F, Hex(aid));
    if (!label.empty()) inner = Cat({inner, Tlv(0x50, Text(label))});
    if (priority >= 0) inner = Cat({inner, Tlv(0x87, {static_cast<uint8_t>(priority)})});
    return Tlv(0x61, inner);
}

// A directory entry that names another directory by tag 9D, in the same template 61 that holds an
// application's 4F.
Bytes Ddf(const Bytes& name) {
    return Tlv(0x61, Tlv(0x9D, name));
}

Bytes Record(std::initializer_list<Bytes> templates) {
    return Tlv(0x70, Cat(templates));
}

// FCI of an application: DF name and the proprietary template.
Bytes AppFci(const char* dfName, const Bytes& proprietary) {
    return Tlv(0x6F, Cat({Tlv(0x84, Hex(dfName)), Tlv(0xA5, proprietary)}));
}

// The tests fill the working table with Add, script the card's answers in the order the commands
// must come, and schedule the keys, all before Choose runs the selection. Finished then shows that
// no scripted command was left unsent.
class SelectionTest : public ::testing::Test {
   protected:
    // The screen count is taken after PP_iOpen, so Screens leaves out what opening the pad
    // displayed. The request is zeroed by its initializer, which leaves wMode at 0, the mode that
    // allows any kind.
    void SetUp() override {
        pad.identification("0206061V2");
        ASSERT_EQ(PP_iOpen(), PP_OK);
        shownBefore = pad.screens().size();
        request.wSize = PP_CARD_REQUEST_SIZE;
        request.iTimeout = 30;
    }

    // Appends at wCount without a bound check, so a test must stay within the table's ten entries.
    // The order of the calls is the table order that the matching follows. std::string::copy
    // writes no terminator; the zeros from SelectionApp{} end the label.
    void Add(char kind, const char* aid, const char* label, uint8_t swipe = 0) {
        SelectionApp& a = table.aApps[table.wCount++];
        a = SelectionApp{};
        a.bKind = static_cast<uint8_t>(kind);
        const Bytes b = Hex(aid);
        std::copy(b.begin(), b.end(), a.abAid);
        a.bAidLen = static_cast<uint8_t>(b.size());
        std::string(label).copy(a.szLabel, 16);
        a.bSwipe = swipe;
    }

    // The directory: PSE with SFI 1 and these records (then record not found).
    void Directory(std::initializer_list<Bytes> records) {
        // For one record the script is SELECT of the PSE, READ RECORD 1, then READ RECORD 2
        // answered 6A 83. Tests where the reading stops early, or goes into a nested directory,
        // write their own script because this last read would not come at that point.
        card.Expect(Select(0x00, kPse), Ok(DirFci(kPse, 1)));
        uint8_t n = 1;
        for (const Bytes& r : records) card.Expect(Read(1, n++), Ok(r));
        card.Expect(Read(1, n), kNoRecord);
    }

    int16_t Choose() { return SelectApplication(&table, &request, &choice); }

    // A length of zero or less gives an empty result, so a failed selection can be compared too.
    Bytes ChosenAid() const {
        return Bytes(choice.abAid, choice.abAid + (choice.iAidLength > 0 ? choice.iAidLength : 0));
    }

    std::vector<std::string> Screens() const {
        std::vector<std::string> out;
        for (size_t i = shownBefore; i < pad.screens().size(); ++i) {
            out.push_back(pad.screens()[i].line1 + "|" + pad.screens()[i].line2);
        }
        return out;
    }

    // Schedules a key for when a screen with this text is shown. In these menus 'C' moves to the
    // next candidate, '#' takes the one displayed and 'D' cancels.
    void KeyAfter(const std::string& text, char key) {
        pad.device().scheduleAfterScreen(text, 100, {0, sim::PadEvent::Kind::Key, {key}, 0});
    }

    sim::SimPad pad;
    ScriptedCard card;
    SelectionTable table{};
    CardRequest request{};
    SelectionChoice choice{};
    size_t shownBefore = 0;
};

// A single candidate is only announced and needs no key. The label shown is the card's, not the
// "TABELA" of the table entry.
TEST_F(SelectionTest, ADirectoryWithOneMatchingApplicationIsChosenWithoutAMenu) {
    Add('C', "A0 00 00 00 03 10 10", "TABELA");
    Directory({Record({App("A0 00 00 00 03 10 10", "VISA CREDITO", 1)})});
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 10 10"));
    EXPECT_EQ(choice.iTableIndex, 0);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(Screens(), std::vector<std::string>{"Disponivel:     |VISA CREDITO    "});
}

// The table's six bytes are a prefix of the card's seven. The AID returned is the card's full
// name, because that is the application to be selected afterwards.
TEST_F(SelectionTest, ATableAidMatchesTheAdfNamesThatBeginWithIt) {
    Add('C', "A0 00 00 00 03 10", "PREFIXO");
    Directory({Record({App("A0 00 00 00 03 10 10")})});
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 10 10"));
}

// The prefix rule works one way only in a directory: six bytes on the card cannot match seven in
// the table. The list method is more lenient, as its case "shorter" shows.
TEST_F(SelectionTest, AnAdfNameShorterThanTheTableAidIsNoCandidate) {
    Add('C', "A0 00 00 00 03 10 10", "LONGO");
    Directory({Record({App("A0 00 00 00 03 10")})});
    EXPECT_EQ(Choose(), PP_ERR_NO_APPLICATION);
    EXPECT_TRUE(card.Finished());
}

// The four table bytes are a prefix of both names, so only the length limits can reject them: one
// has 4 bytes and the other 17. The third template has no 4F at all and is passed over without an
// error.
TEST_F(SelectionTest, AdfNamesOutsideFiveToSixteenBytesAreSkipped) {
    Add('C', "A0 00 00 00", "CURTO");
    Directory(
        {Record({App("A0 00 00 00"), App("A0 00 00 00 03 10 10 01 02 03 04 05 06 07 08 09 0A"),
                 Tlv(0x61, Tlv(0x50, Text("SEM 4F")))})});
    EXPECT_EQ(Choose(), PP_ERR_NO_APPLICATION);
    EXPECT_TRUE(card.Finished());
}

// Table order decides, not the longest match: the five-byte entry 0 wins over the exact entry 1.
// The card gives no label, so the label of the winning entry is shown.
TEST_F(SelectionTest, TheFirstMatchingEntryInTableOrderNamesTheCandidate) {
    Add('C', "A0 00 00 00 03", "RID");
    Add('D', "A0 00 00 00 03 10 10", "EXATO");
    Directory({Record({App("A0 00 00 00 03 10 10")})});
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_EQ(choice.iTableIndex, 0);
    EXPECT_EQ(Screens(), std::vector<std::string>{"Disponivel:     |RID             "});
}

TEST_F(SelectionTest, ANestedDirectoryAddsItsApplications) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    Add('D', "A0 00 00 00 04 10 10", "DEBITO");
    const Bytes ddf = Text("DDF.NIVEL.2");
    card.Expect(Select(0x00, kPse), Ok(DirFci(kPse, 1)));
    // The nested directory is followed where its entry stands, before the application after it in
    // the same record. Its records are read to the end, and only then does the reading go on with
    // record 2 of SFI 1, without selecting the PSE again.
    card.Expect(Read(1, 1), Ok(Record({Ddf(ddf), App("A0 00 00 00 04 10 10", "", 2)})));
    card.Expect(Select(0x00, ddf), Ok(DirFci(ddf, 2)));
    card.Expect(Read(2, 1), Ok(Record({App("A0 00 00 00 03 10 10", "", 1)})));
    card.Expect(Read(2, 2), kNoRecord);
    card.Expect(Read(1, 2), kNoRecord);
    KeyAfter("CREDITO", 'C');
    KeyAfter("DEBITO", '#');
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 04 10 10"));
    EXPECT_EQ(choice.iTableIndex, 1);
    EXPECT_TRUE(card.Finished());
    // Priority 1 comes before priority 2. The first screen has the forward mark only and the last
    // one the backward mark only, as there is nothing beyond them.
    EXPECT_EQ(Screens(), (std::vector<std::string>{"CREDITO         |   Selecionar ~ ",
                                                   "DEBITO          | \x7F Selecionar   ",
                                                   "Selecionado:    |DEBITO          "}));
}

// A refused nested directory is not a failure of the whole selection. The application that follows
// it in the same record is still taken, and the outer reading goes on.
TEST_F(SelectionTest, ANestedDirectoryThatCannotBeSelectedAddsNothing) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    const Bytes ddf = Text("DDF.NIVEL.2");
    card.Expect(Select(0x00, kPse), Ok(DirFci(kPse, 1)));
    card.Expect(Read(1, 1), Ok(Record({Ddf(ddf), App("A0 00 00 00 03 10 10")})));
    card.Expect(Select(0x00, ddf), kNotFound);
    card.Expect(Read(1, 2), kNoRecord);
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
}

// A directory that names itself would otherwise be followed without end. The depth limit only
// drops the fifth nested selection: the levels then finish one by one, and the application in
// record 2 of the PSE is still found.
TEST_F(SelectionTest, DirectoriesNamingThemselvesAreFollowedFourLevelsDeep) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    const Bytes ddf = Text("DDF.LOOP");
    card.Expect(Select(0x00, kPse), Ok(DirFci(kPse, 1)));
    card.Expect(Read(1, 1), Ok(Record({Ddf(ddf)})));
    // Levels 1 to 4 are selected and read; the directory that level 4 names is not selected.
    for (int level = 1; level <= 4; ++level) {
        card.Expect(Select(0x00, ddf), Ok(DirFci(ddf, 2)));
        card.Expect(Read(2, 1), Ok(Record({Ddf(ddf)})));
    }
    // The way back: each of the four open levels asks for its own record 2 before the PSE's
    // reading resumes.
    for (int level = 4; level >= 1; --level) card.Expect(Read(2, 2), kNoRecord);
    card.Expect(Read(1, 2), Ok(Record({App("A0 00 00 00 03 10 10")})));
    card.Expect(Read(1, 3), kNoRecord);
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 10 10"));
}

// The record number is one byte in the command, so counting past 255 would start again at record
// 0. The first 254 records hold an application outside the table, and the last possible one holds
// the match, which must still be used.
TEST_F(SelectionTest, DirectoryRecordsAreReadUpToRecord255AndNeverWrap) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    card.Expect(Select(0x00, kPse), Ok(DirFci(kPse, 1)));
    for (int n = 1; n <= 254; ++n) {
        card.Expect(Read(1, static_cast<uint8_t>(n)), Ok(Record({App("A0 00 00 00 09 10 10")})));
    }
    card.Expect(Read(1, 255), Ok(Record({App("A0 00 00 00 03 10 10")})));
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());  // no READ RECORD of record 0 or 256
    EXPECT_EQ(card.Sent().back(), Read(1, 255));
}

// Four candidates come from record 1 and two from record 2. The seventh template is ignored
// although it matches, and no READ RECORD 3 is scripted because none may be sent.
TEST_F(SelectionTest, AtMostSixCandidatesAreTakenAndTheReadingStopsThere) {
    Add('C', "A0 00 00 00 03", "CREDITO");
    card.Expect(Select(0x00, kPse), Ok(DirFci(kPse, 1)));
    card.Expect(Read(1, 1), Ok(Record({App("A0 00 00 00 03 01"), App("A0 00 00 00 03 02"),
                                       App("A0 00 00 00 03 03"), App("A0 00 00 00 03 04")})));
    card.Expect(
        Read(1, 2),
        Ok(Record({App("A0 00 00 00 03 05"), App("A0 00 00 00 03 06"), App("A0 00 00 00 03 07")})));
    // Five forward steps lead from the first candidate to the sixth. The last screen has spaces in
    // place of the "~", so the '#' is tied to that screen alone.
    for (int i = 0; i < 5; ++i) KeyAfter("Selecionar ~", 'C');
    KeyAfter("Selecionar   ", '#');
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 06"));
}

struct NoDirectoryCase {
    const char* name;
    // Pairs of a command and the card's answer, in the order they are exchanged.
    std::vector<std::pair<Bytes, Bytes>> script;
};

class NoDirectoryTest : public SelectionTest, public ::testing::WithParamInterface<size_t> {};

// Three ways for a card to have no usable directory. After the warning 62 83 the FCI is fetched
// with GET RESPONSE, and here that is refused. A PSE whose very first record is missing also
// counts as no directory, while 6A 83 at a later record is the normal end.
const NoDirectoryCase kNoDirectory[] = {
    {"no PSE", {{Select(0x00, kPse), kNotFound}}},
    {"PSE blocked", {{Select(0x00, kPse), Hex("62 83")}, {Hex("00 C0 00 00 00"), kNotFound}}},
    {"PSE record 1 not found",
     {{Select(0x00, kPse), Ok(DirFci(kPse, 1))}, {Read(1, 1), kNoRecord}}},
};

// Each script is followed by one SELECT per table entry, in table order. The credit entry is
// refused, and the debit entry answers with a DF name equal to its AID, so no next occurrence is
// asked. The label comes from tag 50 inside the FCI's A5.
TEST_P(NoDirectoryTest, WithoutADirectoryTheTableEntriesAreSelectedInTurn) {
    const NoDirectoryCase& c = kNoDirectory[GetParam()];
    SCOPED_TRACE(c.name);
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    Add('D', "A0 00 00 00 04 10 10", "DEBITO");
    for (const auto& [command, answer] : c.script) card.Expect(command, answer);
    card.Expect(Select(0x00, Hex("A0 00 00 00 03 10 10")), kNotFound);
    card.Expect(Select(0x00, Hex("A0 00 00 00 04 10 10")),
                Ok(AppFci("A0 00 00 00 04 10 10", Tlv(0x50, Text("MAESTRO")))));
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 04 10 10"));
    EXPECT_EQ(choice.iTableIndex, 1);
    EXPECT_EQ(Screens(), std::vector<std::string>{"Disponivel:     |MAESTRO         "});
}

INSTANTIATE_TEST_SUITE_P(Cards, NoDirectoryTest,
                         ::testing::Range(size_t{0}, std::size(kNoDirectory)));

// The card's name is longer than the five table bytes, so there may be more applications under the
// same prefix. The same five bytes are sent again with P2 02 until the card answers 6A 82, and
// both applications then go to the menu.
TEST_F(SelectionTest, APartialAidFindsEveryApplicationWithNextOccurrence) {
    Add('C', "A0 00 00 00 03", "VISA");
    card.Expect(Select(0x00, kPse), kNotFound);
    card.Expect(Select(0x00, Hex("A0 00 00 00 03")),
                Ok(AppFci("A0 00 00 00 03 10 10", Tlv(0x50, Text("VISA CREDITO")))));
    card.Expect(Select(0x02, Hex("A0 00 00 00 03")),
                Ok(AppFci("A0 00 00 00 03 20 10", Tlv(0x50, Text("VISA ELECTRON")))));
    card.Expect(Select(0x02, Hex("A0 00 00 00 03")), kNotFound);
    KeyAfter("VISA CREDITO", 'C');
    KeyAfter("VISA ELECTRON", '#');
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 20 10"));
}

// The blocked application's FCI is still fetched, because its name, longer than the table AID,
// calls for the next occurrence. 6A 81 to a next occurrence only ends this entry and keeps the
// candidate already found, whereas 6A 81 to an entry's first selection ends everything with
// PP_ERR_CARD_BLOCKED.
TEST_F(SelectionTest, ABlockedApplicationIsNotOfferedButTheNextOccurrenceIsAsked) {
    Add('C', "A0 00 00 00 03", "VISA");
    card.Expect(Select(0x00, kPse), kNotFound);
    card.Expect(Select(0x00, Hex("A0 00 00 00 03")), Hex("62 83"));
    card.Expect(Hex("00 C0 00 00 00"), Ok(AppFci("A0 00 00 00 03 10 10", {})));
    card.Expect(Select(0x02, Hex("A0 00 00 00 03")), Ok(AppFci("A0 00 00 00 03 20 10", {})));
    card.Expect(Select(0x02, Hex("A0 00 00 00 03")), Hex("6A 81"));  // -185 ends the entry
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 20 10"));
}

// One DF name answered to a six-byte table AID: offered says whether it becomes a candidate,
// nextAsked whether a second SELECT with P2 02 must follow.
struct ListNameCase {
    const char* name;
    const char* dfName;
    bool offered;
    bool nextAsked;
};

class ListDfNameTest : public SelectionTest, public ::testing::WithParamInterface<ListNameCase> {};

TEST_P(ListDfNameTest, TheDfNameDecidesWhetherItIsOfferedAndWhetherTheNextOccurrenceIsAsked) {
    const ListNameCase& c = GetParam();
    Add('C', "A0 00 00 00 03 10", "VISA");
    card.Expect(Select(0x00, kPse), kNotFound);
    card.Expect(Select(0x00, Hex("A0 00 00 00 03 10")), Ok(AppFci(c.dfName, {})));
    // Without this expectation the script ends at the first SELECT, so these rows also state that
    // no further command is sent.
    if (c.nextAsked) card.Expect(Select(0x02, Hex("A0 00 00 00 03 10")), kNotFound);
    EXPECT_EQ(Choose(), c.offered ? PP_OK : PP_ERR_NO_APPLICATION);
    EXPECT_TRUE(card.Finished());
    if (c.offered) {
        EXPECT_EQ(ChosenAid(), Hex(c.dfName));
    }
}

INSTANTIATE_TEST_SUITE_P(
    DfNames, ListDfNameTest,
    ::testing::Values(
        ListNameCase{"the AID itself", "A0 00 00 00 03 10", true, false},
        ListNameCase{"shorter", "A0 00 00 00 03", true, false},
        ListNameCase{"longer", "A0 00 00 00 03 10 10", true, true},
        ListNameCase{"16 bytes", "A0 00 00 00 03 10 10 01 02 03 04 05 06 07 08 09", true, true},
        ListNameCase{"17 bytes: never a candidate, no next occurrence",
                     "A0 00 00 00 03 10 10 01 02 03 04 05 06 07 08 09 0A", false, false}),
    [](const ::testing::TestParamInfo<ListNameCase>& i) { return std::to_string(i.index); });

// An FCI without a DF name gives no candidate but does not stop the repetition either. The entry
// gets one first selection and 16 next ones, 17 in all, and then the second entry has its turn.
TEST_F(SelectionTest, NextOccurrenceSelectionsOfOneEntryEndAfterSixteen) {
    Add('C', "A0 00 00 00 03", "VISA");
    Add('D', "A0 00 00 00 04 10 10", "MAESTRO");
    card.Expect(Select(0x00, kPse), kNotFound);
    // The card answers every selection with an FCI without DF name.
    const Bytes noName = Ok(Tlv(0x6F, Tlv(0xA5, {})));
    card.Expect(Select(0x00, Hex("A0 00 00 00 03")), noName);
    for (int i = 0; i < 16; ++i) card.Expect(Select(0x02, Hex("A0 00 00 00 03")), noName);
    card.Expect(Select(0x00, Hex("A0 00 00 00 04 10 10")), Ok(AppFci("A0 00 00 00 04 10 10", {})));
    EXPECT_EQ(Choose(), PP_OK);
    EXPECT_TRUE(card.Finished());
    EXPECT_EQ(choice.iTableIndex, 1);
}

// The low four bits of a one-byte tag 87 give the order: 0x81 counts as 1 and comes before 0x02.
// Applications without a usable priority follow in the card's order, so 01 to 06 are offered as
// 03, 02, 01, 04, 05, 06. A label that is too long or not printable is replaced by the table's.
TEST_F(SelectionTest, CandidatesAreOfferedByPriorityWithTheLabelsThatCanBeShown) {
    Add('C', "A0 00 00 00 03", "TABELA");
    Directory({Record({App("A0 00 00 00 03 01", "SEM PRIORIDADE"),
                       App("A0 00 00 00 03 02", "PRIORIDADE 2", 0x02),
                       // the cardholder-confirmation bit is dropped
                       App("A0 00 00 00 03 03", "CONFIRMAR 1", 0x81)}),
               Record({App("A0 00 00 00 03 04", "NIBBLE ZERO", 0x30),  // low nibble 0: none
                       App("A0 00 00 00 03 05", "NOME COM 17 LETRA"),  // 17 bytes: the table's
                       // not printable, and 87 of 2 bytes
                       Tlv(0x61, Cat({Tlv(0x4F, Hex("A0 00 00 00 03 06")), Tlv(0x50, {0x41, 0x0A}),
                                      Tlv(0x87, {0x01, 0x01})}))})});
    for (int i = 0; i < 5; ++i) KeyAfter("Selecionar ~", 'C');
    KeyAfter("Selecionar   ", '#');
    EXPECT_EQ(Choose(), PP_OK);
    const std::vector<std::string> screens = Screens();
    // Six menu screens and the final one that confirms the choice.
    ASSERT_EQ(screens.size(), 7u);
    const std::vector<std::string> labels = {"CONFIRMAR 1     ", "PRIORIDADE 2    ",
                                             "SEM PRIORIDADE  ", "NIBBLE ZERO     ",
                                             "TABELA          ", "TABELA          "};
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(screens[i].substr(0, 16), labels[i]);
    EXPECT_EQ(ChosenAid(), Hex("A0 00 00 00 03 06"));
}

// A directory that could be read is final even when nothing in it matches. The script holds no
// SELECT of the table's AID, so trying the list would be a command out of script.
TEST_F(SelectionTest, ADirectoryWithoutAMatchEndsWithNoApplicationAndTheListIsNotTried) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    Directory({Record({App("A0 00 00 00 04 10 10")})});
    EXPECT_EQ(Choose(), PP_ERR_NO_APPLICATION);
    EXPECT_TRUE(card.Finished());
}

struct ModeCase {
    uint16_t mode;
    int16_t result;
    // The expected iTableIndex, -1 when no entry is chosen.
    int16_t index;
};

class SelectionModeTest : public SelectionTest, public ::testing::WithParamInterface<ModeCase> {};

// All three table AIDs are prefixes of the card's name, so only the kind separates them. In debit
// mode entry 0 is passed over and entry 1 matches; in purse mode none of the three is left.
TEST_P(SelectionModeTest, TheModeDecidesWhichKindsMatch) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    Add('D', "A0 00 00 00 03", "DEBITO");
    Add('X', "A0 00 00 00 03 10", "OUTRO");  // a kind that never matches
    Directory({Record({App("A0 00 00 00 03 10 10")})});
    request.wMode = GetParam().mode;
    EXPECT_EQ(Choose(), GetParam().result);
    EXPECT_EQ(choice.iTableIndex, GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Modes, SelectionModeTest,
                         ::testing::Values(ModeCase{PP_MODE_ANY, PP_OK, 0},
                                           ModeCase{PP_MODE_CREDIT, PP_OK, 0},
                                           ModeCase{PP_MODE_DEBIT, PP_OK, 1},
                                           ModeCase{PP_MODE_PURSE, PP_ERR_NO_APPLICATION, -1}));

// The kind is checked before the card is asked, so the credit entry costs no command in the list
// method.
TEST_F(SelectionTest, DebitModeWithACardHoldingOnlyCreditEndsWithNoApplication) {
    Add('C', "A0 00 00 00 03 10 10", "CREDITO");
    Add('D', "A0 00 00 00 04 10 10", "DEBITO");
    request.wMode = PP_MODE_DEBIT;
    card.Expect(Select(0x00, kPse), kNotFound);
    card.Expect(Select(0x00, Hex("A0 00 00 00 04 10 10")), kNotFound);  // credit not asked
    EXPECT_EQ(Choose(), PP_ERR_NO_APPLICATION);
    EXPECT_TRUE(card.Finished());
}

// One failure row: the card's answers up to the failure and the code.
struct FailureCase {
    const char* name;
    std::vector<std::pair<Bytes, Bytes>> script;
    int16_t result;
};

const Bytes kTableAid = Hex("A0 00 00 00 03 10 10");

// The FCI gets the status 90 00 here, so the rows give its bytes only.
std::vector<std::pair<Bytes, Bytes>> PseWith(const Bytes& fci) {
    return {{Select(0x00, kPse), Ok(fci)}};
}

// Takes the complete answer, status word included. A row wraps its data in Ok or passes a bare
// status word.
std::vector<std::pair<Bytes, Bytes>> RecordWith(const Bytes& record) {
    return {{Select(0x00, kPse), Ok(DirFci(kPse, 1))}, {Read(1, 1), record}};
}

std::vector<FailureCase> FailureCases() {
    // The valid parts of an FCI, from which the rows below leave out or alter one thing at a time
    // so that each reaches a single check.
    const Bytes a5 = Tlv(0xA5, Tlv(0x88, {1}));
    const Bytes name = Tlv(0x84, kPse);
    const Bytes goodApp = App("A0 00 00 00 03 10 10");
    // The codes follow a pattern. Fields that are well formed but missing or have a wrong value
    // give PP_ERR_CARD_DATA, lengths that run past the data give PP_ERR_CARD_CODING (84 20
    // announces 32 bytes and two follow), and contents above 100 bytes give PP_ERR_INTERNAL: 16 +
    // 5 + 92 = 113 in the FCI row.
    return {
        {"PSE refused with 6A 81", {{Select(0x00, kPse), Hex("6A 81")}}, PP_ERR_CARD_BLOCKED},
        {"FCI without DF name", PseWith(Tlv(0x6F, a5)), PP_ERR_CARD_DATA},
        {"DF name other than the PSE",
         PseWith(Tlv(0x6F, Cat({Tlv(0x84, Text("1PAY.SYS.DDF02")), a5}))), PP_ERR_CARD_DATA},
        {"DF name shorter than the PSE", PseWith(Tlv(0x6F, Cat({Tlv(0x84, Text("1PAY")), a5}))),
         PP_ERR_CARD_DATA},
        {"FCI without A5", PseWith(Tlv(0x6F, name)), PP_ERR_CARD_DATA},
        {"A5 without SFI", PseWith(Tlv(0x6F, Cat({name, Tlv(0xA5, Tlv(0x50, Text("X")))}))),
         PP_ERR_CARD_DATA},
        {"SFI of 2 bytes", PseWith(Tlv(0x6F, Cat({name, Tlv(0xA5, Tlv(0x88, {0, 1}))}))),
         PP_ERR_CARD_DATA},
        {"SFI 0", PseWith(Tlv(0x6F, Cat({name, Tlv(0xA5, Tlv(0x88, {0}))}))), PP_ERR_CARD_DATA},
        {"SFI 11", PseWith(Tlv(0x6F, Cat({name, Tlv(0xA5, Tlv(0x88, {11}))}))), PP_ERR_CARD_DATA},
        {"broken DF name", PseWith(Tlv(0x6F, Hex("84 20 31 50"))), PP_ERR_CARD_CODING},
        {"broken A5", PseWith(Tlv(0x6F, Cat({name, Hex("A5 09 88 01")}))), PP_ERR_CARD_CODING},
        {"broken SFI", PseWith(Tlv(0x6F, Cat({name, Tlv(0xA5, Hex("88 04 01"))}))),
         PP_ERR_CARD_CODING},
        {"FCI above 100 bytes", PseWith(Tlv(0x6F, Cat({name, a5, Tlv(0x73, Bytes(90, 0x20))}))),
         PP_ERR_INTERNAL},
        {"record 1 answered 6A 82", RecordWith(kNotFound), PP_ERR_CARD_CODING},
        {"record 2 answered 69 85",
         {{Select(0x00, kPse), Ok(DirFci(kPse, 1))},
          {Read(1, 1), Ok(Record({App("A0 00 00 00 09")}))},
          {Read(1, 2), Hex("69 85")}},
         PP_ERR_CARD_CODING},
        {"record without template 70", RecordWith(Ok(goodApp)), PP_ERR_CARD_CODING},
        {"record above 100 bytes", RecordWith(Ok(Tlv(0x70, Bytes(101, 0)))), PP_ERR_INTERNAL},
        {"broken template 61", RecordWith(Ok(Tlv(0x70, Hex("61 09 4F 07")))), PP_ERR_CARD_CODING},
        {"broken ADF name", RecordWith(Ok(Tlv(0x70, Tlv(0x61, Hex("4F 09 A0 00"))))),
         PP_ERR_CARD_CODING},
        {"broken DDF name", RecordWith(Ok(Tlv(0x70, Tlv(0x61, Hex("9D 09 A0 00"))))),
         PP_ERR_CARD_CODING},
        {"broken label",
         RecordWith(Ok(Tlv(0x70, Tlv(0x61, Cat({Tlv(0x4F, kTableAid), Hex("50 05 41")}))))),
         PP_ERR_CARD_CODING},
        {"broken priority",
         RecordWith(Ok(Tlv(0x70, Tlv(0x61, Cat({Tlv(0x4F, kTableAid), Hex("87 02 01")}))))),
         PP_ERR_CARD_CODING},
        {"no answer from the card reader",
         {{Select(0x00, kPse), kNotFound}},  // the table entry's selection then fails below
         PP_ERR_COMM},
        {"list method: broken DF name",
         {{Select(0x00, kPse), kNotFound},
          {Select(0x00, kTableAid), Ok(Tlv(0x6F, Hex("84 09 A0")))}},
         PP_ERR_CARD_CODING},
        {"list method: broken A5",
         {{Select(0x00, kPse), kNotFound},
          {Select(0x00, kTableAid), Ok(Tlv(0x6F, Cat({Tlv(0x84, kTableAid), Hex("A5 05 50")})))}},
         PP_ERR_CARD_CODING},
        {"list method: refused with 6A 81",
         {{Select(0x00, kPse), kNotFound}, {Select(0x00, kTableAid), Hex("6A 81")}},
         PP_ERR_CARD_BLOCKED},
    };
}

// Takes a row index instead of the row itself, and builds its own pad, card and table in the test.
// With the range taken from the size of the list, a new row is run without further changes.
class SelectionFailureTest : public ::testing::TestWithParam<size_t> {};

TEST_P(SelectionFailureTest, TheFailureEndsTheSelectionWithItsCode) {
    const FailureCase c = FailureCases()[GetParam()];
    SCOPED_TRACE(c.name);
    sim::SimPad pad;
    ASSERT_EQ(PP_iOpen(), PP_OK);
    ScriptedCard card;
    for (const auto& [command, answer] : c.script) card.Expect(command, answer);
    // A script pair can only hold an answer, not a transport failure, so this row is completed
    // here. It is found by its name, and the text must stay the same in both places.
    if (std::string(c.name) == "no answer from the card reader") {
        card.ExpectFailure(Select(0x00, kTableAid), PP_ERR_COMM);
    }
    SelectionTable table{};
    table.wCount = 1;
    table.aApps[0].bKind = 'C';
    std::copy(kTableAid.begin(), kTableAid.end(), table.aApps[0].abAid);
    table.aApps[0].bAidLen = 7;
    CardRequest request{};
    request.iTimeout = 30;
    SelectionChoice choice{};
    EXPECT_EQ(SelectApplication(&table, &request, &choice), c.result);
    EXPECT_TRUE(card.Finished());
    // A failed selection must leave no AID in the choice.
    EXPECT_EQ(choice.iAidLength, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, SelectionFailureTest,
                         ::testing::Range(size_t{0}, FailureCases().size()));

// Two candidates are needed for the menu to wait for a key. 'D' on its first screen ends the
// selection with the cancel code and no AID.
TEST_F(SelectionTest, TheMenuTimeOutAndCancelAreReturned) {
    Add('C', "A0 00 00 00 03", "VISA");
    Directory({Record({App("A0 00 00 00 03 01"), App("A0 00 00 00 03 02")})});
    KeyAfter("Selecionar", 'D');
    EXPECT_EQ(Choose(), PP_ERR_CANCELLED);
    EXPECT_EQ(choice.iAidLength, 0);
}

}  // namespace

namespace {

TEST(SelectionTableTest, TheWorkingTableStartsWithTheTerminalsEntriesInTheirOrder) {
    sim::SimPad pad;
    // The fourth field is the swipe flag: entry 2 sets it to 1, and without it bSwipe is 0.
    pad.ini("EMV", "AID01", "C,CREDITO,A0000000041010")
        .ini("EMV", "AID02", "D,DEBITO,A0000000043060,1")
        .ini("EMV", "AID03", "X,OUTRO,A0000000051010");
    ASSERT_EQ(PP_iOpen(), PP_OK);
    SelectionTable table{};
    // The same table is built four times and has three entries each time, so a build starts over
    // instead of appending. The mode does not filter the terminal's entries here; that is left to
    // SelectionKindAllowed when the candidates are matched.
    for (uint16_t mode : {PP_MODE_ANY, PP_MODE_CREDIT, PP_MODE_DEBIT, PP_MODE_PURSE}) {
        ASSERT_EQ(SelectionBuildTable(mode, &table), PP_OK);
        ASSERT_EQ(table.wCount, 3);
        EXPECT_EQ(table.aApps[0].bKind, 'C');
        EXPECT_EQ(Bytes(table.aApps[0].abAid, table.aApps[0].abAid + table.aApps[0].bAidLen),
                  Hex("A0 00 00 00 04 10 10"));
        EXPECT_STREQ(table.aApps[0].szLabel, "CREDITO");
        EXPECT_EQ(table.aApps[0].bSwipe, 0);
        EXPECT_EQ(table.aApps[1].bKind, 'D');
        EXPECT_EQ(table.aApps[1].bSwipe, 1);
        // Zero marks an entry that comes from the terminal's table; a purse application has its
        // record number here.
        EXPECT_EQ(table.aApps[2].bPurseRecord, 0);
        // A terminal entry is never a purse application, whatever its kind byte.
        for (uint16_t m = 0; m <= PP_MODE_PURSE; ++m) {
            EXPECT_FALSE(SelectionKindAllowed(&table.aApps[2], m));
        }
    }
}

}  // namespace
