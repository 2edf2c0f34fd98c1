// Card action analysis: the first GENERATE AC, with the TC hash value when CDOL1 asks for it,
// and for a domestic card the ARQC confirmed by a class-01 security module.
// See EMV 4.4 Book 3, 10.8 and 6.5.5.
#pragma once

#include <cstdint>

enum : int16_t {
    GENERATE_AC_DATA_MAX = 100,   // CDOL1 data
    GENERATE_AC_ANSWER_MAX = 64,  // CID, ATC, AC, IAD
    TDOL_DATA_MAX = 255,          // the values a TDOL can name into the TC hash
};

// Asks the card for an ARQC (arqc true, P1 80) or an AAC (P1 00) over the CDOL1 data.
// Returns 0 when an ARQC or AAR came back (and, for a domestic card with cryptogram version 0C
// and a class-01 module, the module confirmed it); -51 when an AAC was asked for, or the card
// answered with an AAC or a TC; -48 CDOL1 missing, or 5F34 missing for the module check; -7 PAN
// missing for the module check; -188 an answer shorter than CID, ATC and AC; -42 / -60 the module
// refused the cryptogram / failed; or the codes of the DOL builder, the store, GENERATE AC and the
// module start-up, unchanged.
int16_t EmvGenerateAc(bool arqc);
