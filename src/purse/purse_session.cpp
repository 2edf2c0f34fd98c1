/*
 * Keeps the single purse session that recognition fills and the queries read, and renders its
 * balance for the display.
 */
#include "purse/purse_session.h"

#include <cstdio>
#include <cstring>

#include "slot/pad.h"
#include "util/amount.h"

PurseSession g_purseSession = {};

void PurseSessionForget() {
    std::memset(&g_purseSession, 0, sizeof g_purseSession);
    // Must follow the memset, which would overwrite the mark.
    g_purseSession.iLogPos = PURSE_LOG_POS_UNKNOWN;
}

void PurseSessionSetAtrStatus(uint16_t status) {
    g_purseSession.wAtrStatus = status;
}

uint16_t PurseSessionAtrStatus() {
    return g_purseSession.wAtrStatus;
}

void PurseSessionSetPan(const char* text) {
    // Clearing first leaves a final zero that strncpy does not write for an overlong text. `text`
    // must therefore not point into szPan itself.
    std::memset(g_purseSession.szPan, 0, sizeof g_purseSession.szPan);
    if (text == nullptr) return;
    std::strncpy(g_purseSession.szPan, text, sizeof g_purseSession.szPan - 1);
}

void PurseSessionCopyPan(char* out) {
    if (out == nullptr) return;
    size_t n = std::strlen(g_purseSession.szPan);
    if (n > PP_PAN_SIZE - 1) n = PP_PAN_SIZE - 1;
    std::memcpy(out, g_purseSession.szPan, n);
    out[n] = '\0';
}

uint8_t PurseAppOptionFlags() {
    return g_purseApp.bOptions;
}

int16_t PurseShowBalance() {
    char amount[PURSE_BALANCE_FIELD];
    FormatAmount(g_purseSession.szOperator, true, g_purseSession.dwBalance, sizeof amount, amount);
    // The literal's sizeof counts its terminating zero, so prefix and amount fit together.
    char text[sizeof "SALDO DISPONIVEL\r" + PURSE_BALANCE_FIELD];
    std::snprintf(text, sizeof text, "SALDO DISPONIVEL\r%s", amount);
    return Pad()->display(text);
}
