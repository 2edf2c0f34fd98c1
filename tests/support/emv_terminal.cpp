/*
 * Fills the EMV data store for one flow step and reads the results back as spaced hexadecimal
 * text. The settings are written before EmvTerminalDataSetUp, and the card's objects and AIP come
 * after it.
 */
#include "support/emv_terminal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "config/trace.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "support/read_file.h"

namespace emvtest {

using support::Bytes;
using support::Hex;
using support::ToHex;

void SetUpTerminal(const char* date, const std::vector<CardObject>& card, const char* aip) {
    g_terminalSettings.abCountry[0] = 0x00;
    g_terminalSettings.abCountry[1] = 0x76;
    g_terminalSettings.abAppVersion[0] = 0x00;
    g_terminalSettings.abAppVersion[1] = 0x84;
    g_terminalSettings.bVerifyExp = 1;
    EmvTerminalDataSetUp(date);
    for (const CardObject& o : card) {
        const Bytes value = Hex(o.hex);
        // A failed ASSERT leaves this function at once, so the remaining objects and the AIP are
        // not written; the calling test itself runs on.
        ASSERT_EQ(StoreAdd(o.tag, static_cast<int16_t>(value.size()), value.data(), nullptr), 0)
            << std::hex << o.tag;
    }
    if (aip != nullptr) {
        const Bytes value = Hex(aip);
        // Two bytes are copied whatever the text holds, so `aip` must give at least two.
        std::memcpy(EmvAip(), value.data(), 2);
    }
}

std::string Tvr() {
    return ToHex(Bytes(EmvTvr(), EmvTvr() + EMV_TVR_SIZE));
}

std::string Tsi() {
    return ToHex(Bytes(EmvTsi(), EmvTsi() + EMV_TSI_SIZE));
}

std::string Stored(uint16_t tag) {
    int16_t length = 0;
    uint8_t* value = nullptr;
    // An object stored with length zero yields "", which differs from "absent".
    if (!StoreFind(tag, &length, &value)) return "absent";
    return ToHex(Bytes(value, value + length));
}

TraceCapture::TraceCapture() {
    TraceSetFileName(dir_.Path("trace.log").c_str());
}

TraceCapture::~TraceCapture() {
    TraceSetFileName("");
}

std::string TraceCapture::Text() const {
    return support::ReadFile(dir_.Path("trace.log"));
}

}  // namespace emvtest
