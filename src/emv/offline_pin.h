// Offline PIN verification: the PIN pad collects the PIN and sends VERIFY to the card itself,
// so the PIN never reaches the library; around it, the PIN Try Counter and the wrong-PIN
// dialogue on the PIN pad's display. See EMV 4.4 Book 3, 10.5.1.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Which PIN the card is to verify: the reference (P2) of the VERIFY header 00 20 00 P2.
enum : uint8_t {
    PIN_SELECTOR_PURSE = 0,  // the purse card's PIN reference: P2 01
    PIN_SELECTOR_EMV = 1,    // the EMV plaintext PIN: P2 80
};

// Texts of the dialogue.
#define PIN_PROMPT_TEXT "DIGITE A SENHA\r"
#define PIN_WRONG_RETRY_TEXT "SENHA INCORRETA!\rTente novamente."
#define PIN_WRONG_LAST_TEXT "SENHA INCORRETA!\rProxima bloqueia"
#define PIN_WRONG_BLOCKED_TEXT "SENHA INCORRETA!\rSenha bloqueada."
#define PIN_PROCESSING_TEXT "  PROCESSANDO"

// Reads the PIN Try Counter (GET DATA 9F17; a card status, -47 or -48 count as unknown), then
// asks for the PIN until the card accepts it or no try is left, showing the wrong-PIN text for
// the tries left for 1.5 s after each wrong PIN. `timeout` (seconds) and `abort` are those of
// the card request.
// Returns 0 (the card accepted the PIN); -182 no try left (counter 0: no PIN asked; the last
// wrong PIN; status 69 83); -183 status 69 84; -47 any other status; or the failure of the PIN
// entry (-3 time-out, -4 cancelled or aborted, ..., nothing shown) or of GET DATA, unchanged.
int16_t OfflinePinVerify(uint8_t selector, int16_t timeout, PP_ABORT_FN abort);
