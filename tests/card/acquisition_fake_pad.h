// A fake PIN pad behind the card acquisition's PIN-pad calls (PadInstall), on the virtual
// clock: old swipes and keys waiting before the call, swipes, keys and a card insertion at given
// virtual times, and a log of every call. Only one exists at a time (the calls are plain
// functions).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "slot/pad.h"
#include "tornikel.h"
#include "support/card_outputs.h"
#include "support/temp_config.h"

namespace tk_test {

using support::CardOutputs;

struct FakeSwipe {
    uint64_t atMs;
    std::string track2;  // "" or a read result other than 0 below: the read fails
    std::string track1;
    int16_t track2Result = 0;
    int16_t track1Result = 0;
};

// A BIN range file of the given record bytes, its check value appended.
std::vector<uint8_t> BinFileOf(const std::vector<uint8_t>& records);

class FakeCardPad {
   public:
    // Installs the virtual clock, a PPTUKO.INI with `iniText` in a temporary directory (the
    // current directory) and the fake calls; no BIN range table is loaded yet.
    explicit FakeCardPad(const std::string& iniText = "[General]\r\n");
    ~FakeCardPad();
    FakeCardPad(const FakeCardPad&) = delete;
    FakeCardPad& operator=(const FakeCardPad&) = delete;

    // Swipes made before the call (PP_iMagCardWait with wait 0 reports each once).
    int oldSwipes = 0;
    // Keys waiting before the call: their host values (-4 the cancel key).
    std::deque<int16_t> oldKeys;
    std::deque<FakeSwipe> swipes;                   // by time
    std::deque<std::pair<uint64_t, int16_t>> keys;  // (time, host key value), by time
    uint64_t cardAtMs = UINT64_MAX;                 // card in slot 0 from then on

    // Results forced on the calls (0: behave normally).
    int16_t magWaitZeroResult = 0;  // PP_iMagCardWait(0) once the old swipes are gone
    int16_t magWaitResult = 0;      // PP_iMagCardWait(1) instead of waiting
    int16_t waitKeyResult = 0;      // PP_iWaitKey(0) instead of the keys
    uint32_t keyPollMs = 0;         // virtual time each PP_iWaitKey(0) takes on the line
    int16_t capabilityResult = 0;
    std::vector<uint8_t> answerBytes;  // the card's answer bytes (request 770)
    int16_t powerResult = 0;
    std::string failDisplayOf;  // this text is refused with displayResult
    int16_t displayResult = -12;

    // What happened.
    std::vector<std::string> calls;  // "display:<text>", "key", "mag0", "mag1", "cap", ...
    std::vector<std::string> shown;  // texts displayed
    int magWaits = 0;                // PP_iMagCardWait(1) calls

    uint64_t NowMs() const;
    // How often the text was shown.
    int Shown(const std::string& text) const;
    std::string Dir() const { return config_.Dir(); }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;

    static FakeCardPad* Current();

   private:
    TempConfig config_;
    FakeSwipe current_{};
    friend struct FakeCardPadCalls;
};

}  // namespace tk_test
