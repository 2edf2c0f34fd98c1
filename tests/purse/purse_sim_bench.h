// The simulated PIN pad with a purse card in its slot and the purse parameters that match it,
// for end-to-end tests of the purse exports: the session opened, the card read with
// PP_iGetCard, then the purse exports against the simulated card and module.
#pragma once

#include <string>

#include "config/fake_records.h"
#include "support/card_outputs.h"
#include "testing/sim_pad.h"
#include "tornikel.h"

namespace tk_test {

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

    sim::SimPad pad;
    FakeRecords records;
    support::CardOutputs outputs;
    CardRequest request{};
};

}  // namespace tk_test
