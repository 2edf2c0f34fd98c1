// The simulated PIN pad with a purse card in its slot and the purse parameters that match it,
// for end-to-end tests of the purse exports: the session opened, the card read with
// PP_iGetCard, then the purse exports against the simulated card and module.
#pragma once

#include <memory>
#include <string>

#include "config/fake_records.h"
#include "support/card_outputs.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace tk_test {

// A customer card that passes commands to the card inside it until the cut: the chosen
// command (its instruction byte, the n-th time it comes, from 0) either reaches the card and
// is carried out (`taken`) or does not, and no answer comes back; from then on the card
// answers nothing (the reader reports status '3').
class CutCard : public sim::VirtualCard {
   public:
    explicit CutCard(std::shared_ptr<sim::BasicCard> inner) : inner_(std::move(inner)) {}
    void cutAt(uint8_t ins, int occurrence, bool taken) {
        ins_ = ins;
        left_ = occurrence;
        taken_ = taken;
    }
    sim::BasicCard* inner() const { return inner_.get(); }
    bool cut() const { return cut_; }

    std::vector<uint8_t> powerOn() override { return inner_->powerOn(); }
    void powerOff() override { inner_->powerOff(); }
    std::vector<uint8_t> atr() const override { return inner_->atr(); }
    std::vector<uint8_t> answerBytes() const override { return inner_->answerBytes(); }
    std::vector<uint8_t> transmit(const sim::Apdu& command) override;

   private:
    std::shared_ptr<sim::BasicCard> inner_;
    int ins_ = -1;
    int left_ = 0;
    bool taken_ = false;
    bool cut_ = false;
};

class PurseSimBench {
   public:
    // The scenario file of sim/scenarios/ (its card goes in at the card request), then the
    // extra statements; the records of the purse application 5200 (PIN mode 01, threshold
    // 5000), operator 986, a product of the card's number, '?', 'Q', 'T'.
    explicit PurseSimBench(const std::string& scenarioFile, const std::string& extra = "");
    ~PurseSimBench();

    // PP_iOpen, then PP_iGetCard for a purse (date 20240115). Returns the card request's code.
    int16_t ReadCard();
    // PP_iGetCard again (the card stays in its slot).
    int16_t ReadAgain();

    // Puts the scenario's customer card inside a CutCard (before ReadCard).
    CutCard* Cutting();

    sim::SimPad pad;
    FakeRecords records;
    support::CardOutputs outputs;
    CardRequest request{};

   private:
    std::string text_;
    std::shared_ptr<CutCard> cutting_;
};

}  // namespace tk_test
