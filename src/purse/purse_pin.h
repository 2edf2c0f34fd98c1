// The purse card proper's PIN: the PIN pad asks for it, the card verifies it (VERIFY A0 20 00
// 01 in the card's PIN block format), and a wrong PIN is told on the display before the next
// try.
#pragma once

#include <cstdint>

#include "tornikel.h"

// Asks for the PIN ("DIGITE A SENHA\r") until the card gives its verdict. 63 xx: "SENHA
// INCORRETA!" with "Tente novamente." for 1.5 s, or with "Proxima bloqueia" for 2.5 s when one
// try is left, then the next prompt; 63 00: "Senha bloqueada." for 2.5 s. Every final answer
// of the card is followed by "  PROCESSANDO".
// Returns 0 (PIN accepted); -41 the PIN is blocked; another purse card status code for any
// other answer; or the failure of the PIN entry (-3, -4, ...), with nothing shown.
int16_t PurseCardVerifyPin(int16_t timeout, PP_ABORT_FN abort);
