/*
 * Builds a purse test session from one scenario text. The constructor loads that text into the pad
 * and fills the records, ReadCard opens the session and requests the card, and ReadAgain repeats
 * the request alone. Cutting parses the same stored text again to wrap the card of slot 0, so the
 * extra statements count there too.
 */
#include "purse/purse_sim_bench.h"

#include <gtest/gtest.h>

#include "config/purse_params.h"
#include "support/read_file.h"

namespace tk_test {

std::vector<uint8_t> CutCard::transmit(const sim::Apdu& command) {
    if (cut_) return {};
    // The count falls only when the chosen instruction comes and is tested before it falls: with
    // left_ at 1 the first match passes through and leaves 0, the second one cuts.
    if (command.size() >= 2 && command[1] == ins_ && left_-- == 0) {
        cut_ = true;
        // The inner card's answer is dropped, so its state may move on while the caller sees no
        // answer.
        if (taken_) inner_->transmit(command);
        return {};
    }
    return inner_->transmit(command);
}

PurseSimBench::PurseSimBench(const std::string& scenarioFile, const std::string& extra)
    : text_(support::ReadFile(std::string(TK_SOURCE_DIR) + "/sim/scenarios/" + scenarioFile) +
            extra) {
    // Fields a purse application record's layout does not carry keep what an earlier card
    // left; every bench starts from the zeros of a fresh process.
    g_purseApp = PurseAppRecord{};
    pad.scenario(text_);
    records.SetMode(1);
    records.Set('L', 0, std::string("LST") + "\x01");
    records.Set('O', 0, "OPR9862,R$  .1");
    records.Set('N', 1, "N16105200001011  MOEDEIRO        00  098601050000000000       030");
    records.Set('X', 0, std::string("XPR") + "\x01");
    records.Set('W', 1,
                "W049PA000000029860000000000000000000000"
                "1XXL16196XXXXX");
    records.Set('?', 0, "DBT123456789012345");
    records.Set('Q', 0, "LOG001ABCD");
    records.Set('T', 0, "TRN07");
}

CutCard* PurseSimBench::Cutting() {
    sim::Scenario scenario;
    std::string error;
    if (!sim::ScenarioParse(text_, &scenario, &error) || !scenario.kinds[0]) {
        ADD_FAILURE() << "no card kind in the scenario: " << error;
        return nullptr;
    }
    cutting_ = std::make_shared<CutCard>(scenario.kinds[0]->build(scenario));
    pad.device().setCard(0, cutting_, false);
    return cutting_.get();
}

PurseSimBench::~PurseSimBench() {
    PP_iClose();
}

int16_t PurseSimBench::ReadCard() {
    int16_t r = PP_iOpen();
    if (r != PP_OK) return r;
    return ReadAgain();
}

int16_t PurseSimBench::ReadAgain() {
    request = outputs.Request(30, PP_MODE_PURSE);
    request.pszDate = "20240115";
    return PP_iGetCard(&request);
}

}  // namespace tk_test
