// Terminal action analysis of a terminal that always goes online: the TVR against the card's
// Issuer Action Code - Denial and the terminal's own denial code, and nothing else.
// See EMV 4.4 Book 3, 10.7.
#pragma once

#include <cstdint>

// Traces the TVR ("TVR   ") and the IAC-Denial ("IACden", 9F0E, five zero bytes when absent)
// and sets *decline when a TVR bit is set in either denial code; a decline is traced ("***
// Transacao negada pelo terminal") and the Authorisation Response Code 8A "Z1" added.
// Returns 0; -48 when 9F0E is not 5 bytes long; or the add's code.
int16_t EmvTerminalActionAnalysis(bool* decline);
