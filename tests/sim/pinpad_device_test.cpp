// The simulated PIN pad's device core on its own: frames, answers, waits and faults.
#include "core/pinpad_device.h"

#include <gtest/gtest.h>

#include <random>

#include "sim/pad_host.h"

using namespace simtest;
using sim::Bytes;
using sim::FrameBuild;
using sim::PadConfig;

namespace {

// Plays the host against the pad's device core: a test sends frames, moves the clock by hand and
// compares the bytes the pad has put out by then. Both sides go through FrameDescribe so that a
// mismatch prints as readable text. take() removes what it returns, so a bare take() clears
// earlier output before the step under test. The pad can repeat an answer until the host
// acknowledges it, which is why many tests send kAck between one command and the next.
std::string Show(const Bytes& b) {
    return sim::FrameDescribe(b);
}

TEST(PadFrames, TheProbeFrameHasLrc0EAndIsAcknowledged) {
    const Bytes probe = FrameBuild(sim::kSi, "11");
    // The LRC is the xor of the bytes after the start byte, end byte included: 31 xor 31 xor 0E =
    // 0E.
    EXPECT_EQ(probe, (Bytes{0x0F, '1', '1', 0x0E, 0x0E}));
    PadHost host;
    host.sendRaw(probe);
    EXPECT_EQ(Show(host.take()), Show(Ack()));
}

TEST(PadFrames, ProbeIsAnsweredOnlyAtTheSpeedsThePadIsSetTo) {
    struct Case {
        // An empty set puts no limit on the speed, as the 4800 case shows; otherwise the line's
        // speed must be in the set.
        std::set<uint32_t> padSpeeds;
        uint32_t lineSpeed;
        bool answered;
    } cases[] = {
        {{19200}, 19200, true},     {{19200}, 9600, false}, {{9600}, 1200, false},
        {{9600, 1200}, 1200, true}, {{}, 4800, true},
    };
    for (const Case& c : cases) {
        PadConfig config;
        config.speeds = c.padSpeeds;
        PadHost host(config, c.lineSpeed);
        host.send("11", sim::kSi);
        EXPECT_EQ(host.take().empty(), !c.answered) << "line at " << c.lineSpeed;
    }
}

TEST(PadFrames, ABadLrcIsAnsweredWithNakAndTheGoodCopyAccepted) {
    PadHost host;
    Bytes bad = Frame("Z8HELLO");
    // The last byte is the LRC. Flipping one bit of it leaves a complete frame that fails on the
    // check alone.
    bad.back() ^= 0x01;
    host.sendRaw(bad);
    EXPECT_EQ(Show(host.take()), Show(Nak()));
    // A refused frame is not recorded among the host's frames, so this list holds accepted ones.
    EXPECT_TRUE(host.pad.hostFrames().empty());
    host.send("Z8HELLO");
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    EXPECT_EQ(host.pad.screen().line(0), "HELLO           ");
}

TEST(PadFrames, AFrameWhoseBytesStopArrivingIsAnsweredWithNak) {
    PadHost host;
    host.sendRaw({sim::kStx, 'Z', '8', 'A'});
    // The limit is 1000 ms after the last byte: nothing is sent at 999, and the NAK comes at 1000.
    EXPECT_TRUE(host.takeAt(999).empty());
    EXPECT_EQ(Show(host.takeAt(1000)), Show(Nak()));
}

TEST(PadFrames, BytesBetweenFramesAreIgnored) {
    PadHost host;
    host.sendRaw({'x', 0x7F, 0x00});
    host.send("11", sim::kSi);
    EXPECT_EQ(Show(host.take()), Show(Ack()));
}

TEST(PadFrames, AnAnswerIsSentAgainOnNakAndDroppedAfterTheFifthCopy) {
    PadHost host;
    host.send("130");
    const Bytes answer = Frame("130206061CHIPV2");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), answer)));
    // The first copy came with the ACK, so four NAKs bring copies 2 to 5. The fifth NAK gets
    // nothing, and framesSent counts the copies, not the distinct answers.
    for (int i = 0; i < 4; ++i) {
        host.control(sim::kNak);
        EXPECT_EQ(Show(host.take()), Show(answer)) << "copy " << i + 2;
    }
    host.control(sim::kNak);
    EXPECT_TRUE(host.take().empty());
    EXPECT_EQ(host.pad.framesSent(), 5);
}

TEST(PadFrames, AnAcknowledgedAnswerIsNotSentAgain) {
    PadHost host;
    host.send("130");
    host.take();
    host.control(sim::kAck);
    // The ACK before it has released the answer, so this NAK finds nothing to repeat.
    host.control(sim::kNak);
    EXPECT_TRUE(host.takeAt(10000).empty());
}

TEST(PadFrames, ACountedBinaryCommandMayCarryEtxInItsData) {
    PadHost host;
    Bytes seen;
    // The handler sends the ACK itself; the test expects exactly that one.
    host.pad.addHandler("I14", [&seen](sim::PinPadDevice& pad, const auto& frame) {
        seen = frame.message;
        pad.ack();
        return true;
    });
    host.send(std::string("1353\x1C"));
    host.take();
    // The byte after I1400 is the count, 3, and covers 00 03 02. The middle data byte equals ETX,
    // so the receiver must go by the count here; stopping at the first ETX would cut the message
    // short. The 1353 command with FS sent before it turns on the binary mode this form needs.
    const Bytes message = {'I', '1', '4', '0', '0', 3, 0x00, 0x03, 0x02};
    host.sendRaw(FrameBuild(sim::kStx, message));
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    EXPECT_EQ(seen, message);
}

TEST(PadSession, IdentificationAnswerCarriesTheTextFromByteThree) {
    PadConfig config;
    // The leading 0 belongs to the text: the answer is 13 followed by this whole string, which
    // reads 130206061CHIPV2.
    config.identification = "0206061CHIPV2";
    PadHost host(config);
    host.send("130");
    const Bytes out = host.take();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], sim::kAck);
    EXPECT_EQ(Show(Bytes(out.begin() + 1, out.end())), Show(Frame("130206061CHIPV2")));
}

TEST(PadSession, SpeedChangeIsNotAcknowledgedAndMovesThePad) {
    PadConfig config;
    config.speeds = {9600};
    PadHost host(config, 9600);
    host.send("1351");
    EXPECT_TRUE(host.take().empty());
    EXPECT_EQ(host.pad.speeds(), (std::set<uint32_t>{19200}));
    // The pad has left 9600, so the line must be opened again at 19200 before the probe can be
    // answered.
    host.pad.lineOpened(500, 19200, 8);
    host.at(500);
    host.send("11", sim::kSi);
    EXPECT_EQ(Show(host.take()), Show(Ack()));
}

TEST(PadSession, ARefusedSpeedChangeLeavesThePadWhereItWas) {
    PadConfig config;
    config.speeds = {9600};
    config.refuseSpeedChange = true;
    PadHost host(config, 9600);
    host.send("1351");
    EXPECT_EQ(host.pad.speeds(), (std::set<uint32_t>{9600}));
}

TEST(PadSession, BinaryModeOnAndOffAreTheSpeedCodeFollowedByFs) {
    PadHost host;
    host.send(std::string("1353\x1C"));
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    EXPECT_TRUE(host.pad.binaryMode());
    // The closing FS is what tells this from a speed change: 1351 alone moves the pad to 19200
    // without an ACK, while here it is acknowledged and ends binary mode.
    host.send(std::string("1351\x1C"));
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    EXPECT_FALSE(host.pad.binaryMode());
    EXPECT_EQ(host.pad.speeds(), (std::set<uint32_t>{19200}));
}

TEST(PadSession, FirmwareSettingAndReaderOnAreAcknowledgedOnly) {
    PadHost host;
    for (const char* m : {"1398", "Q40"}) {
        host.send(m);
        // Taking the output 5 seconds later shows that no answer frame follows the ACK. The clock
        // moves on with each message.
        EXPECT_EQ(Show(host.takeAt(host.now + 5000)), Show(Ack())) << m;
    }
    EXPECT_TRUE(host.pad.magReaderOn());
}

TEST(PadSession, ReaderOffSendsAFrameOnlyOutsideKeyBufferMode) {
    PadHost host;
    host.send("Q41");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("Q41"))));
    // Not acknowledged by the host: the pad gives the frame up without sending it again.
    EXPECT_TRUE(host.takeAt(10000).empty());

    // Z440 turns key buffer mode on. Its own answer is taken and acknowledged first, so that the
    // last check sees only what Q41 causes.
    host.send("Z440");
    host.take();
    host.control(sim::kAck);
    host.send("Q41");
    EXPECT_EQ(Show(host.take()), Show(Ack()));
}

TEST(PadKeys, KeyBufferHoldsKeysUntilFetched) {
    PadHost host;
    host.send("Z440");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("Z4500"))));
    host.control(sim::kAck);
    host.pad.pressKey(100, '1');
    host.pad.pressKey(200, '#');
    host.at(300);
    host.send("Z441");
    // Z45 is followed by a two-digit count and the keys: 02 and then 1#. Fetching empties the
    // buffer, so the next Z441 gives 00.
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("Z45021#"))));
    host.control(sim::kAck);
    host.send("Z441");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("Z4500"))));
}

TEST(PadKeys, ReadKeyIsAnsweredWithThePressedKey) {
    PadHost host;
    host.send("Z42010");
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    // The key is set for 2500 while the host's clock is still at 0. The answer is held back until
    // the clock gets there, as the next two checks show.
    host.pad.pressKey(2500, '5');
    EXPECT_TRUE(host.takeAt(2499).empty());
    EXPECT_EQ(Show(host.takeAt(2500)), Show(Frame("Z435")));
}

TEST(PadKeys, ReadKeyTimesOutWithQuestionMarkAfterItsSeconds) {
    PadHost host;
    host.send("Z42003");
    host.take();
    // The last two digits of Z42003 are the seconds, so the wait ends at 3000 and not a
    // millisecond before.
    EXPECT_TRUE(host.takeAt(2999).empty());
    EXPECT_EQ(Show(host.takeAt(3000)), Show(Frame("Z43?")));
}

TEST(PadKeys, CancelEndsThePendingWaitWithoutAnswer) {
    PadHost host;
    host.send("Z42010");
    host.take();
    host.at(100);
    host.send("72");
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    host.pad.pressKey(200, '5');
    // 20000 lies past both the key press and the 10 seconds of the wait, so neither a key answer
    // nor a time-out frame may come from a cancelled wait.
    EXPECT_TRUE(host.takeAt(20000).empty());
}

TEST(PadKeys, AKeyPressedBeforeTheWaitIsTakenByTheNextWait) {
    PadHost host;
    // No wait is open and key buffer mode is off, yet the key is kept; the next read is answered
    // right after its ACK.
    host.pad.pressKey(10, '7');
    host.at(50);
    host.send("Z42010");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("Z437"))));
}

TEST(PadKeys, ScriptedTimeoutEndsTheWaitAtOnce) {
    PadHost host;
    host.send("Z42200");
    host.take();
    // The wait ends when the script says so, with the same question mark as a time-out that ran
    // its course.
    host.pad.padTimeout(1000);
    EXPECT_EQ(Show(host.takeAt(1000)), Show(Frame("Z43?")));
}

TEST(PadText, TypedTextIsAnsweredCutToTheMaximum) {
    PadHost host;
    // After Z50 come 1 to show the digits, three digits of seconds (060) and two for the maximum
    // length (04). Typing 123456 therefore gives 1234, both in the answer and on the second line.
    host.send("Z50106004");
    EXPECT_EQ(Show(host.take()), Show(Ack()));
    host.pad.typeText(1000, "123456");
    EXPECT_EQ(Show(host.takeAt(1000)), Show(Frame("Z511234")));
    EXPECT_EQ(host.pad.screen().line(1), "1234            ");
}

TEST(PadText, KeysTypeConfirmClearAndCancel) {
    struct Case {
        std::string keys;
        Bytes expected;
    } cases[] = {
        {"12#", Frame("Z5112")},
        {"12*9#", Frame("Z519")},
        {"12D", Eot()},
    };
    // The key # confirms, * clears what was typed and D cancels. So 12*9# leaves only the 9, and a
    // cancel is answered with EOT in place of a Z51 frame.
    for (const Case& c : cases) {
        PadHost host;
        host.send("Z50006010");
        host.take();
        // The keys are a millisecond apart to keep their order.
        for (size_t i = 0; i < c.keys.size(); ++i) host.pad.pressKey(100 + i, c.keys[i]);
        EXPECT_EQ(Show(host.takeAt(1000)), Show(c.expected)) << c.keys;
    }
}

TEST(PadText, ATextEntryThrowsAwayBufferedKeys) {
    PadHost host;
    host.send("Z440");
    host.take();
    host.control(sim::kAck);
    // This 9 goes to the key buffer before the entry starts. It must show up neither in the
    // entry's answer, which is 1 alone, nor in the later fetch, which finds the buffer empty.
    host.pad.pressKey(10, '9');
    host.at(20);
    host.send("Z50106004");
    host.pad.pressKey(30, '1');
    host.pad.pressKey(31, '#');
    EXPECT_EQ(Show(host.takeAt(40)), Show(Cat(Ack(), Frame("Z511"))));
    host.control(sim::kAck);
    host.send("Z441");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("Z4500"))));
}

TEST(PadText, HiddenEntryShowsStars) {
    PadHost host;
    host.send(std::string("Z2\x1A") + "SENHA");
    host.send("Z50006010");
    // No # follows, so the entry is still open when the screen is read: the prompt stays on the
    // first line and each digit shows as a star on the second.
    host.pad.pressKey(100, '4');
    host.pad.pressKey(101, '2');
    host.takeAt(200);
    EXPECT_EQ(host.pad.screen().line(0), "SENHA           ");
    EXPECT_EQ(host.pad.screen().line(1), "**              ");
}

TEST(PadText, TextEntryTimesOutWithQuestionMark) {
    PadHost host;
    host.send("Z50100505");
    host.take();
    // The seconds field of Z50100505 is 005 and its maximum length 05, which puts the time-out at
    // 5000.
    EXPECT_EQ(Show(host.takeAt(5000)), Show(Frame("Z51?")));
}

TEST(PadDisplay, TwoLinesAreShownAndEveryScreenIsKept) {
    PadHost host;
    host.send(std::string("Z8") + "LINHA UM        " + "\x1C" + "LINHA DOIS      ");
    host.at(40);
    // A message with a single line blanks the second line too, so LINHA DOIS must not remain. The
    // clock was moved to 40 to give this screen its own time in the history.
    host.send(std::string("Z8") + "                ");
    host.take();
    const auto& history = host.pad.screen().history();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].line1, "LINHA UM        ");
    EXPECT_EQ(history[0].line2, "LINHA DOIS      ");
    EXPECT_EQ(history[1].atMs, 40u);
    EXPECT_EQ(host.pad.screen().line(0), "                ");
    EXPECT_EQ(host.pad.screen().line(1), "                ");
}

TEST(PadSwipe, ASwipeIsSentUnaskedWhileTheReaderIsOn) {
    PadHost host;
    // The literal is split after each \x1C that comes before 00, because a hex escape takes in all
    // the hex digits that follow it.
    host.pad.swipe(100,
                   "1234=5678\x1C\x1C"
                   "00\x1C"
                   "00\x1C");
    EXPECT_TRUE(host.takeAt(200).empty());  // reader off: the swipe waits
    host.send("Q40");
    // The waiting swipe goes out as soon as the reader is turned on: 81. and then the swipe data
    // unchanged.
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("81.1234=5678\x1C\x1C"
                                                       "00\x1C"
                                                       "00\x1C"))));
}

TEST(PadMasterKey, SelectionWithCIsAnsweredThenEndedWithEot) {
    PadHost host;
    // With the C, the pad first answers 08F and holds its EOT until the host acknowledges. Without
    // it, as in the second half, the EOT follows the ACK directly.
    host.send("083C", sim::kSi);
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("08F"))));
    host.control(sim::kAck);
    EXPECT_EQ(Show(host.take()), Show(Eot()));

    host.send("083", sim::kSi);
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Eot())));
}

TEST(PadCardReader, ChipInterfaceResetIsAcknowledgedAndEndedWithEot) {
    PadHost host;
    host.send("I00");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Eot())));
}

TEST(PadCardReader, SlotMessagesAreAnsweredFromTheVirtualCard) {
    PadHost host;
    auto card = std::make_shared<sim::ScriptedCard>(sim::HexBytes("3B020102"));
    // The card's reply ends with its status, 9000. The pad sends the status first, then FS and the
    // data 7001AA.
    card->on("00B2010C00", "7001AA9000");
    host.pad.setCard(0, card);
    // The steps run in order on one pad and depend on each other: the same card command gives I043
    // with 6F00 before I030 powers the card, and I040 with the data after it. In I05 messages the
    // last digit names the slot in the question and says whether a card is there in the answer.
    struct Step {
        std::string message;
        std::string answer;
    } steps[] = {
        {"I051", "I050"},  // the module slot is empty
        {"I050", "I051"},  // a card in the customer slot
        {"I0400"
         "00B2010C00",
         "I043"
         "6F00\x1C"},  // not powered yet
        {"I030",
         "I030"
         "3B020102\x1C"
         "3B020102"},
        {"I0400"
         "00B2010C00",
         "I040"
         "9000\x1C"
         "7001AA"},
        {"I031", "I032"},
    };
    for (const Step& step : steps) {
        host.send(step.message);
        EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame(step.answer)))) << step.message;
        host.control(sim::kAck);
    }
}

TEST(PadCardReader, BinaryAnswersAreCountedAndSplitAfter245DataBytes) {
    PadHost host;
    auto card = std::make_shared<sim::ScriptedCard>(sim::HexBytes("3B00"));
    // Each byte takes two hex digits, so 500 characters make 250 data bytes of 0x33 before the
    // status.
    card->on("00B0000000", std::string(250 * 2, '3') + "9000");
    host.pad.setCard(0, card);
    host.send("1353\x1C");
    host.send("I030");
    host.take();
    host.control(sim::kAck);
    const Bytes command = {'I', '1', '4', '0', '1', 5, 0x00, 0xB0, 0x00, 0x00, 0x00};
    host.sendRaw(sim::FrameBuild(sim::kStx, command));
    // The count covers two status bytes, FS and the data: 3 + 245 = 248. The other 5 bytes go in
    // the last part, counted as 3 + 5 = 8. I24 opens the part that has more to follow and I14 the
    // final one.
    Bytes first = {'I', '2', '4', '0', 248, 0x90, 0x00, sim::kFs};
    first.insert(first.end(), 245, 0x33);
    Bytes last = {'I', '1', '4', '0', 8, 0x90, 0x00, sim::kFs, 0x33, 0x33, 0x33, 0x33, 0x33};
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), FrameBuild(sim::kStx, first))));
    // The second part is sent only after the first is acknowledged.
    host.control(sim::kAck);
    EXPECT_EQ(Show(host.take()), Show(FrameBuild(sim::kStx, last)));
}

TEST(PadFaults, EachFaultHitsOnlyAsManyFramesAsAsked) {
    struct Case {
        const char* name;
        void (*arm)(sim::LineFaults&);
        Bytes first;
    } cases[] = {
        {"corrupt LRC", [](sim::LineFaults& f) { f.corruptLrc = 1; },
         [] {
             Bytes b = Frame("Z4500");
             b.back() ^= 0x55;
             return b;
         }()},
        {"garbled byte", [](sim::LineFaults& f) { f.garbleByte = 1; },
         [] {
             Bytes b = Frame("Z4500");
             // Byte 1 is the Z after the start byte. The LRC is left as it was, so it no longer
             // matches.
             b[1] ^= 0x01;
             return b;
         }()},
        {"dropped end byte", [](sim::LineFaults& f) { f.dropByte = 1; },
         [] {
             Bytes b = Frame("Z4500");
             // The byte before the LRC is the end byte; without it the LRC arrives in its place.
             b.erase(b.end() - 2);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        PadHost host;
        c.arm(host.pad.faults());
        host.send("Z440");
        EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), c.first))) << c.name;
        // Each fault was armed for one frame, so the copy sent on this NAK must be intact.
        host.control(sim::kNak);
        EXPECT_EQ(Show(host.take()), Show(Frame("Z4500"))) << c.name;
    }
}

TEST(PadFaults, EotReplacesTheNextAnswer) {
    PadHost host;
    // The fault replaces the answer, not the ACK, and is used up by the first request; the second
    // gets the normal answer.
    host.pad.faults().eotForAnswer = 1;
    host.send("130");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Eot())));
    host.send("130");
    EXPECT_EQ(Show(host.take()), Show(Cat(Ack(), Frame("130206061CHIPV2"))));
}

TEST(PadFaults, ASilentPadNeitherAcknowledgesNorAnswers) {
    PadHost host;
    // A count of -1 does not run out over the two frames, and neither is recorded as received.
    host.pad.faults().silent = -1;
    host.send("11", sim::kSi);
    host.send("130");
    EXPECT_TRUE(host.takeAt(10000).empty());
    EXPECT_TRUE(host.pad.hostFrames().empty());
}

TEST(PadFaults, NakOnDemandRefusesGoodHostFrames) {
    PadHost host;
    host.pad.faults().nakHost = 2;
    for (int i = 0; i < 2; ++i) {
        host.send("11", sim::kSi);
        EXPECT_EQ(Show(host.take()), Show(Nak()));
    }
    host.send("11", sim::kSi);
    EXPECT_EQ(Show(host.take()), Show(Ack()));
}

TEST(PadLine, ClosingTheLineLosesWhatTheHostHasNotRead) {
    PadHost host;
    host.send("130");
    // Both the ACK and the answer are still unread here. Closing drops them, so the new line
    // starts empty.
    host.pad.lineClosed(0);
    host.pad.lineOpened(10, 19200, 8);
    EXPECT_TRUE(host.takeAt(10).empty());
}

TEST(PadLine, SevenBitLineClearsBitSevenOfWhatThePadSends) {
    PadHost host({}, 19200);
    host.pad.lineOpened(0, 19200, 7);
    host.pad.faults().corruptLrc = 1;
    host.send("130");
    for (uint8_t b : host.take()) EXPECT_LT(b, 0x80);
}

TEST(PadLine, LineNoiseNeverStopsThePadFromAnsweringAGoodFrame) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    PadHost host;
    host.send(std::string("1353\x1C"));  // binary mode: every byte value reaches the receiver
    host.pad.setCard(0, std::make_shared<sim::ScriptedCard>());
    for (int round = 0; round < 200; ++round) {
        Bytes noise(rng() % 64);
        for (uint8_t& b : noise) {
            // Mostly frame bytes, so that many noisy frames start, stop and count.
            const uint8_t kFrameBytes[] = {sim::kStx, sim::kEtx, sim::kSi,  sim::kSo,
                                           sim::kAck, sim::kNak, sim::kEot, 'I',
                                           '1',       '4',       'Z',       '0'};
            // About half the bytes come from the list and the rest take any value.
            b = rng() % 2 ? kFrameBytes[rng() % sizeof kFrameBytes] : static_cast<uint8_t>(rng());
        }
        host.sendRaw(noise);
        // Steps of 0 to 1499 ms fall on both sides of the 1000 ms limit between bytes, so some
        // broken frames expire and others run on into the next round's noise.
        host.takeAt(host.now + rng() % 1500);
    }
    // Ten quiet seconds let an unfinished frame expire and pending output drain, so the last check
    // sees the probe's ACK alone.
    host.takeAt(host.now + 10000);
    host.send("11", sim::kSi);
    EXPECT_EQ(Show(host.take()), Show(Ack()));
}

}  // namespace
