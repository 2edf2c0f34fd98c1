/*
 * Puts a scripted card, module and PIN pad behind the library's call tables for the lifetime of
 * one PurseScript object. A test builds the object, sets the purse session, queues steps and then
 * calls the library, whose commands arrive at TransmitOn and are compared with the next step. Both
 * channels share one list, so the order between card and module is checked too. The static
 * callbacks reach the object through g_script, which is why only one may exist at a time. The
 * destructor puts the pad back and clears the session, application record and data store.
 */
#include "purse/purse_script.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api/session.h"
#include "config/config.h"
#include "config/purse_params.h"
#include "emv/store.h"
#include "purse/purse_session.h"
#include "sam/sam_startup.h"
#include "slot/slot_card.h"
#include "tornikel.h"

namespace tk_test {

namespace {

// The call tables hold plain function pointers without a context argument, so this is the
// callbacks' only way to the current object. They use it unchecked; it must be set while they are
// installed.
PurseScript* g_script = nullptr;

std::string ChannelName(int16_t channel) {
    return channel == PP_SLOT_CARD ? "card: " : "sam: ";
}

}  // namespace

// The whole table of the pad found is copied and four entries are then replaced, so the other pad
// calls still reach that pad. The copy needs Pad() to be set already.
PurseScript::PurseScript() : found_(Pad()), ops_(*Pad()) {
    if (g_script != nullptr) ADD_FAILURE() << "a purse script is installed already";
    g_script = this;
    ops_.display = &PurseScript::Display;
    ops_.waitKey = &PurseScript::WaitKey;
    ops_.scPower = &PurseScript::Power;
    ops_.scGetCapabilities = &PurseScript::PadCapabilities;
    // The pad gets the address of a member, so the object has to stay where it is until the
    // destructor installs the old table again.
    PadInstall(&ops_);
    const SlotCard card = {&PurseScript::CardTransmit, &PurseScript::Capabilities};
    const SlotCard sam = {&PurseScript::SamTransmit, &PurseScript::Capabilities};
    SlotCardInstall(PP_SLOT_CARD, &card);
    SlotCardInstall(PP_SLOT_SAM, &sam);
    SessionSetOpen(true);
    g_terminalSettings.bVerifyExp = 1;
    g_terminalSettings.bDebConf = 1;
    g_terminalSettings.bDebPin = 1;
    g_terminalSettings.wTkr = 0;
    SamStartup(false);
    SamForget();
    records.SetMode(0);
    records.Set('?', 0, "?00123456789012345678");
    records.Set('T', 0, "T0007");
    records.Set('Q', 0, "Q00LOJAABCD");
}

// The callbacks are taken out before g_script is cleared, because they would dereference it.
PurseScript::~PurseScript() {
    SessionSetOpen(false);
    SlotCardInstall(PP_SLOT_CARD, nullptr);
    SlotCardInstall(PP_SLOT_SAM, nullptr);
    PadInstall(found_);
    PurseSessionForget();
    g_purseApp = PurseAppRecord{};
    StoreClear();
    g_script = nullptr;
}

PurseScript& PurseScript::Card(const std::string& command, const std::string& answer) {
    steps_.push_back({PP_SLOT_CARD, support::Hex(command), support::Hex(answer), PP_OK});
    return *this;
}

PurseScript& PurseScript::CardFails(const std::string& command, int16_t code) {
    steps_.push_back({PP_SLOT_CARD, support::Hex(command), {}, code});
    return *this;
}

PurseScript& PurseScript::Sam(const std::string& command, const std::string& answer) {
    steps_.push_back({PP_SLOT_SAM, support::Hex(command), support::Hex(answer), PP_OK});
    return *this;
}

PurseScript& PurseScript::SamFails(const std::string& command, int16_t code) {
    steps_.push_back({PP_SLOT_SAM, support::Hex(command), {}, code});
    return *this;
}

// Five data bytes, for example, give 61 07, then A0 C0 00 00 07 answered 85 05 and the data: the
// two extra bytes are the tag and the length. At most 253 data bytes work, as 254 + 2 needs three
// hexadecimal digits and would be cut to two.
PurseScript& PurseScript::CardSelect(const std::string& p1p2, const std::string& id,
                                     const Bytes& selection) {
    char le[3];
    std::snprintf(le, sizeof le, "%02X", static_cast<unsigned>(selection.size() + 2));
    char n[3];
    std::snprintf(n, sizeof n, "%02X", static_cast<unsigned>(selection.size()));
    Card("A0 A4 " + p1p2 + " 02 " + id, std::string("61 ") + le);
    std::string answer = std::string("85 ") + n + " " + support::ToHex(selection) + " 90 00";
    Card(std::string("A0 C0 00 00 ") + le, answer);
    return *this;
}

PurseScript& PurseScript::SamAtr(const std::string& atr) {
    samAtr_ = support::Hex(atr);
    return *this;
}

std::string PurseScript::Left() const {
    std::string text;
    for (size_t i = next_; i < steps_.size(); ++i) {
        text += ChannelName(steps_[i].channel) + support::ToHex(steps_[i].command) + "\n";
    }
    return text;
}

int16_t PurseScript::TransmitOn(int16_t channel, int16_t n, const uint8_t* command,
                                int16_t answerSize, int16_t* answerLength, uint8_t* answer) {
    PurseScript* self = g_script;
    *answerLength = 0;
    Bytes sent(command, command + n);
    // Recorded before any check, so Sent() also lists commands that had no matching step.
    self->sent_.push_back(ChannelName(channel) + support::ToHex(sent));
    if (self->next_ >= self->steps_.size()) {
        ADD_FAILURE() << "unscripted " << self->sent_.back();
        return PP_ERR_COMM;
    }
    const Step& step = self->steps_[self->next_];
    // A mismatch doesn't move to the next step, so later commands are still compared with this one
    // and Left() still names it.
    if (step.channel != channel || step.command != sent) {
        ADD_FAILURE() << "expected " << ChannelName(step.channel) << support::ToHex(step.command)
                      << "\n     got " << self->sent_.back();
        return PP_ERR_COMM;
    }
    // The step counts as used before its result is looked at, so a scripted slot failure also
    // moves the script on.
    ++self->next_;
    if (step.code != PP_OK) return step.code;
    // An answer longer than the caller's buffer is refused instead of copied; the reported length
    // stays 0.
    if (static_cast<int16_t>(step.answer.size()) > answerSize) return PP_ERR_INTERNAL;
    std::memcpy(answer, step.answer.data(), step.answer.size());
    *answerLength = static_cast<int16_t>(step.answer.size());
    return PP_OK;
}

int16_t PurseScript::CardTransmit(int16_t n, const uint8_t* command, int16_t answerSize,
                                  int16_t* answerLength, uint8_t* answer) {
    return TransmitOn(PP_SLOT_CARD, n, command, answerSize, answerLength, answer);
}

int16_t PurseScript::SamTransmit(int16_t n, const uint8_t* command, int16_t answerSize,
                                 int16_t* answerLength, uint8_t* answer) {
    return TransmitOn(PP_SLOT_SAM, n, command, answerSize, answerLength, answer);
}

int16_t PurseScript::Capabilities(int16_t request, int16_t* length, uint8_t* data) {
    *length = 0;
    if (request != PP_CAP_PROTOCOL) return PP_ERR_PARAM;
    data[0] = 0;
    *length = 1;
    return PP_OK;
}

int16_t PurseScript::Display(const char* text) {
    // The text is kept even when the display is then made to fail. An empty failDisplayOf fails
    // nothing.
    g_script->shown_.push_back(text);
    if (!g_script->failDisplayOf.empty() && g_script->failDisplayOf == text) {
        return g_script->displayResult;
    }
    return PP_OK;
}

int16_t PurseScript::WaitKey(int16_t timeout, LinkAbortFn abort) {
    (void)abort;
    PurseScript* self = g_script;
    self->keyWaits.push_back(timeout);
    // A wait with time-out 0 takes from the keys pressed beforehand, any other from the coming
    // ones. An empty queue gives a time-out at once, so no test really waits.
    std::deque<int16_t>& from = timeout == 0 ? self->staleKeys : self->keys;
    if (from.empty()) return PP_ERR_TIMEOUT;
    int16_t key = from.front();
    from.pop_front();
    return key;
}

int16_t PurseScript::Power(int16_t slot, int16_t action) {
    // Only the module slot is simulated here; power for other slots goes to the pad that was
    // found.
    if (slot != PP_SLOT_SAM) return g_script->found_->scPower(slot, action);
    g_script->samPower_.push_back(action);
    return PP_OK;
}

int16_t PurseScript::PadCapabilities(int16_t slot, int16_t request, int16_t* length,
                                     uint8_t* data) {
    *length = 0;
    if (slot != PP_SLOT_SAM || request != PP_CAP_ANSWER) {
        return g_script->found_->scGetCapabilities(slot, request, length, data);
    }
    const Bytes& atr = g_script->samAtr_;
    // An empty answer to reset is reported as length 0 with success, and the copy is skipped
    // because an empty vector may have no data pointer.
    if (!atr.empty()) std::memcpy(data, atr.data(), atr.size());
    *length = static_cast<int16_t>(atr.size());
    return PP_OK;
}

// Replaces both the session and g_purseApp, so a test must set option flags after this call or
// they are lost.
void SetPurseCardSession() {
    PurseSessionForget();
    PurseSession& s = g_purseSession;
    s.wPurseKind = PURSE_KIND_CARD;
    s.dwBalance = 10000;
    s.dwCounter = 16;
    s.wPinCapable = 2;
    s.bPinFormat = 2;
    std::strcpy(s.szCardDate, "240115");
    s.wAtrStatus = 0x9000;
    PurseSessionSetPan("6012345678901234");
    std::strcpy(s.szName, "SILVA/ANA");
    std::strcpy(s.szExpiry, "2712");
    std::strcpy(s.szServiceCode, "101");
    s.bProductRecord = '1';
    s.wProductCode = 42;
    // Currency 986 with 2 decimals, a comma and the four characters of the symbol: a balance of
    // 10000 is displayed as R$   100,00.
    std::strcpy(s.szOperator, "O009862,R$  .1");
    g_purseApp = PurseAppRecord{};
    g_purseApp.wAppId = 0x5200;
    g_purseApp.bFileNoPin = 0x10;
    g_purseApp.bFilePin = 0x11;
    g_purseApp.bPinMode = 0x01;
    g_purseApp.dwPinThreshold = 5000;
}

void SetChipPurseSession() {
    PurseSessionForget();
    PurseSession& s = g_purseSession;
    s.wPurseKind = PURSE_KIND_CHIP;
    s.dwBalance = 10000;
    // The last character is the filler F of the packed number in DF5D written as a character: 0x30
    // + 0x0F is 0x3F, '?'.
    PurseSessionSetPan("6012345678901234567?");
    std::strcpy(s.szName, "SILVA/ANA");
    s.wProductCode = 7;
    std::strcpy(s.szOperator, "O009862,R$  .1");
    g_purseApp = PurseAppRecord{};
    g_purseApp.wAppId = 0x0000;
    g_purseApp.bPinMode = 0x02;
    // Emptied first so that the store holds just the four objects added below.
    StoreClear();
    const Bytes number = support::Hex("6012345678901234567F");
    StoreAdd(0xDF5D, static_cast<int16_t>(number.size()), number.data(), nullptr);
    const Bytes expiry = support::Hex("271231");
    StoreAdd(0x5F24, 3, expiry.data(), nullptr);
    const Bytes effective = support::Hex("200101");
    StoreAdd(0x5F25, 3, effective.data(), nullptr);
    const Bytes sequence = support::Hex("0007");
    StoreAdd(0x5F32, 2, sequence.data(), nullptr);
}

// Numbers go in high byte first. The balance has three bytes, so 10000 becomes 00 27 10 and
// anything above 16777215 loses its top byte.
Bytes PurseFileSelection(uint8_t status, uint16_t expiry, uint32_t balance) {
    Bytes data(25, 0x00);
    data[0] = 0xC4;
    data[1] = 0x52;
    data[2] = 0x11;
    data[11] = status;
    data[20] = static_cast<uint8_t>(expiry >> 8);
    data[21] = static_cast<uint8_t>(expiry);
    data[22] = static_cast<uint8_t>(balance >> 16);
    data[23] = static_cast<uint8_t>(balance >> 8);
    data[24] = static_cast<uint8_t>(balance);
    return data;
}

Bytes KeyFileSelection(uint8_t mask) {
    Bytes data(9, 0x00);
    data[8] = mask;
    return data;
}

}  // namespace tk_test
