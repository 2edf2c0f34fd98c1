// Scenario statements of the virtual EMV card: "card S emv STATEMENT" (sim/README.md lists
// them all). Statements about an application follow its "app" statement and apply to it until
// the next "app" or "ddf"; the others describe the whole card.
#pragma once

#include <memory>
#include <string>

#include "cards/emv_card.h"
#include "core/scenario.h"

namespace sim::emv {

class EmvCardBuilder : public CardBuilder {
   public:
    EmvCardBuilder();
    bool statement(const std::string& text, std::string* why) override;
    std::shared_ptr<BasicCard> build(const std::vector<uint8_t>& atr,
                                     std::string* why) const override;
    const CardSpec& spec() const { return spec_; }

   private:
    bool cardStatement(const std::string& word, const std::string& text, std::string* why);
    bool appStatement(const std::string& word, const std::string& text, std::string* why);
    void rebuildTrack2();

    CardSpec spec_;
    Application* app_ = nullptr;
    Directory* ddf_ = nullptr;
    uint32_t order_ = 0;
};

std::shared_ptr<CardBuilder> NewEmvCardBuilder();

}  // namespace sim::emv
