#include "support/emv_card.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/scenario.h"
#include "core/virtual_card.h"

namespace support {
namespace {

std::string ScenarioText(const std::string& statements) {
    std::istringstream in(statements);
    std::string line, text;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first);
        text += (line.rfind("card ", 0) == 0 || line[0] == '#' ? "" : "card 0 emv ") + line + "\n";
    }
    return text;
}

// The objects at the top level of a template value (constructed ones are not entered).
bool Objects(const std::vector<uint8_t>& data, std::vector<sim::emv::DataObject>* out) {
    size_t i = 0;
    sim::emv::DataObject o;
    while (i < data.size()) {
        if (!sim::emv::ReadTlv(data, &i, &o)) return false;
        out->push_back(o);
    }
    return true;
}

}  // namespace

std::shared_ptr<sim::emv::EmvCard> EmvCardFrom(const std::string& statements) {
    sim::Scenario scenario;
    std::string error;
    const bool parsed = sim::ScenarioParse(ScenarioText(statements), &scenario, &error);
    EXPECT_TRUE(parsed) << error;
    if (!parsed || !scenario.cards[0].builder) return nullptr;
    std::string why;
    auto card = std::static_pointer_cast<sim::emv::EmvCard>(
        scenario.cards[0].builder->build(sim::HexBytes(scenario.cards[0].atrHex), &why));
    EXPECT_TRUE(card) << why;
    if (card) {
        card->procedure().t0Procedure = scenario.cards[0].t0Procedure;
        card->powerOn();
    }
    return card;
}

std::string EmvCardError(const std::string& statements) {
    sim::Scenario scenario;
    std::string error;
    sim::ScenarioParse(ScenarioText(statements), &scenario, &error);
    return error;
}

std::string Send(sim::VirtualCard& card, const std::string& commandHex) {
    return sim::BytesHex(card.transmit(sim::HexBytes(commandHex)));
}

const std::vector<uint8_t>* ReadCard::find(uint32_t tag) const {
    for (const auto& o : objects) {
        if (o.tag == tag) return &o.value;
    }
    return nullptr;
}

ReadCard ReadApplication(sim::VirtualCard& card, const std::string& aidHex,
                         const std::string& pdolDataHex) {
    ReadCard read;
    const std::vector<uint8_t> aid = sim::HexBytes(aidHex);
    std::vector<uint8_t> select = {0x00, 0xA4, 0x04, 0x00, static_cast<uint8_t>(aid.size())};
    select.insert(select.end(), aid.begin(), aid.end());
    select.push_back(0x00);
    std::vector<uint8_t> r = card.transmit(select);
    if (r.size() < 2 || r[r.size() - 2] != 0x90) {
        read.failure = "SELECT " + sim::BytesHex(r);
        return read;
    }
    read.fci.assign(r.begin(), r.end() - 2);
    const std::vector<uint8_t> pdol = sim::HexBytes(pdolDataHex);
    std::vector<uint8_t> gpo = {0x80,
                                0xA8,
                                0x00,
                                0x00,
                                static_cast<uint8_t>(pdol.size() + 2),
                                0x83,
                                static_cast<uint8_t>(pdol.size())};
    gpo.insert(gpo.end(), pdol.begin(), pdol.end());
    gpo.push_back(0x00);
    r = card.transmit(gpo);
    if (r.size() < 2 || r[r.size() - 2] != 0x90) {
        read.failure = "GET PROCESSING OPTIONS " + sim::BytesHex(r);
        return read;
    }
    r.resize(r.size() - 2);
    std::vector<uint8_t> value;
    if (sim::emv::FindTlv(r, 0x80, &value) && value.size() >= 2) {
        read.aip.assign(value.begin(), value.begin() + 2);
        read.afl.assign(value.begin() + 2, value.end());
    } else if (std::vector<uint8_t> t77; sim::emv::FindTlv(r, 0x77, &t77)) {
        sim::emv::FindTlv(t77, 0x82, &read.aip);
        sim::emv::FindTlv(t77, 0x94, &read.afl);
    }
    for (size_t e = 0; e + 4 <= read.afl.size(); e += 4) {
        const uint8_t sfi = read.afl[e] >> 3;
        for (int n = read.afl[e + 1]; n <= read.afl[e + 2]; ++n) {
            r = card.transmit(
                {0x00, 0xB2, static_cast<uint8_t>(n), static_cast<uint8_t>(sfi << 3 | 4), 0x00});
            if (r.size() < 2 || r[r.size() - 2] != 0x90) {
                read.failure = "READ RECORD " + sim::BytesHex(r);
                return read;
            }
            r.resize(r.size() - 2);
            std::vector<uint8_t> t70;
            if (!sim::emv::FindTlv(r, 0x70, &t70) || !Objects(t70, &read.objects)) {
                read.failure = "record without template 70: " + sim::BytesHex(r);
                return read;
            }
            if (n < read.afl[e + 1] + read.afl[e + 3]) {
                read.staticData.insert(read.staticData.end(), sfi <= 10 ? t70.begin() : r.begin(),
                                       sfi <= 10 ? t70.end() : r.end());
            }
        }
    }
    // The SDA Tag List (only the AIP is allowed in it).
    if (const auto* list = read.find(0x9F4A);
        list != nullptr && *list == std::vector<uint8_t>{0x82}) {
        read.staticData.insert(read.staticData.end(), read.aip.begin(), read.aip.end());
    }
    return read;
}

}  // namespace support
