/*
 * Routes commands and protocol requests for a channel to an installed card, or to the card-slot
 * service when there is none. Both transmit calls meet in SlotCardTransmitHidden, which counts the
 * command, picks the route and hands out the answer length only after checking the result and the
 * length.
 */
#include "slot/slot_card.h"

#include <cstring>

#include "slot/slots.h"
#include "tornikel.h"

namespace {

// The card-slot service writes up to PP_SC_ANSWER_SIZE bytes whatever the caller's buffer
// holds, so a smaller buffer is served through a local one. No command is traced beyond
// tracedLength bytes.
int16_t ServiceTransmit(int16_t channel, int16_t commandLength, const uint8_t* command,
                        int16_t tracedLength, int16_t answerSize, int16_t* answerLength,
                        uint8_t* answer) {
    *answerLength = 0;
    if (answerSize >= PP_SC_ANSWER_SIZE) {
        return SlotTransmit(channel, commandLength, command, tracedLength, answerLength, answer);
    }
    uint8_t local[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    int16_t r = SlotTransmit(channel, commandLength, command, tracedLength, &length, local);
    if (r != PP_OK) return r;
    // Checked before the copy, so an answer that is too long leaves the caller's buffer untouched:
    // 10 bytes for an answerSize of 2 give PP_ERR_INTERNAL and length 0. The card has already
    // answered the command by then.
    if (length < 0 || length > answerSize) return PP_ERR_INTERNAL;
    std::memcpy(answer, local, static_cast<size_t>(length));
    *answerLength = length;
    return PP_OK;
}

SlotCard s_cards[SLOT_CHANNELS] = {};  // pfnTransmit null: the card-slot service
uint32_t s_sent[SLOT_CHANNELS] = {};

// The range test comes first because channel indexes s_cards. A channel outside the table counts
// as not installed and goes on to the service, where 5, for example, becomes slot 6 and SlotAttach
// refuses it.
bool Installed(int16_t channel) {
    return channel >= 0 && channel < SLOT_CHANNELS && s_cards[channel].pfnTransmit != nullptr;
}

}  // namespace

void SlotCardInstall(int16_t channel, const SlotCard* card) {
    if (channel < 0 || channel >= SLOT_CHANNELS) return;
    // The empty entry has a null pfnTransmit, which is what Installed tests. The command count of
    // the channel runs on across installs.
    s_cards[channel] = card != nullptr ? *card : SlotCard{};
}

bool SlotCardIsInstalled(int16_t channel) {
    return Installed(channel);
}

int16_t SlotCardTransmit(int16_t channel, int16_t commandLength, const uint8_t* command,
                         int16_t answerSize, int16_t* answerLength, uint8_t* answer) {
    // Passing commandLength as tracedLength lets the whole command reach the trace.
    return SlotCardTransmitHidden(channel, commandLength, command, commandLength, answerSize,
                                  answerLength, answer);
}

int16_t SlotCardTransmitHidden(int16_t channel, int16_t commandLength, const uint8_t* command,
                               int16_t tracedLength, int16_t answerSize, int16_t* answerLength,
                               uint8_t* answer) {
    *answerLength = 0;
    // The count is unsigned and wraps to 0, so compare two readings for being different, not for
    // which is larger.
    if (channel >= 0 && channel < SLOT_CHANNELS) ++s_sent[channel];
    int16_t length = 0;
    int16_t r = Installed(channel) ? s_cards[channel].pfnTransmit(commandLength, command,
                                                                  answerSize, &length, answer)
                                   : ServiceTransmit(channel, commandLength, command, tracedLength,
                                                     answerSize, &length, answer);
    if (r != PP_OK) return r;
    if (length < 0 || length > answerSize) return PP_ERR_INTERNAL;
    *answerLength = length;
    return PP_OK;
}

uint32_t SlotCardCommandCount(int16_t channel) {
    return channel >= 0 && channel < SLOT_CHANNELS ? s_sent[channel] : 0;
}

int16_t SlotCardIsT1(int16_t channel, bool* t1) {
    *t1 = false;
    uint8_t data[SLOT_CAPABILITY_SIZE] = {};
    int16_t length = 0;
    // Installed looks at pfnTransmit alone, so a card installed for this channel must supply
    // pfnGetCapabilities as well.
    int16_t r = Installed(channel)
                    ? s_cards[channel].pfnGetCapabilities(PP_CAP_PROTOCOL, &length, data)
                    : SlotCapabilities(channel, PP_CAP_PROTOCOL, &length, data);
    if (r != PP_OK) return r;
    *t1 = length == 1 && data[0] == 1;
    return PP_OK;
}
