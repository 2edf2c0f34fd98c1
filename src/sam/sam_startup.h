// The security module's start-up: power, the module kind told by its answer to reset and, for
// an interindustry module, its two identification bytes (the first two value bytes of DF50 in
// the proprietary template A5 of the master file's FCI). The module stays powered from the
// first start until SamStartup(false): the chip branch of PP_iGetCard and each purse operation
// that used it power it down at their end.
#pragma once

#include <cstdint>

enum SamKind : uint8_t {
    SAM_KIND_CLASS01 = 0,        // class-01 command set (sam/class01.h)
    SAM_KIND_INTERINDUSTRY = 1,  // interindustry command set (sam/interindustry.h)
};

enum : int16_t {
    SAM_ID_SIZE = 2,   // identification bytes of an interindustry module
    SAM_FCI_MAX = 64,  // master file FCI taken at start-up
};

// on: when the module is marked started, 0 and nothing sent. Otherwise powers the module slot
// (failure: -60), marks the module started as a class-01 module without identification and
// reads its answer to reset (failure: that code). Any length but 15 bytes: 0, class-01. 15
// bytes: an interindustry module, whose bytes 13 to 15 must be 83 9x 00 (-60 otherwise); its
// master file is selected with the FCI (its failure returned) and DF50 of A5 taken (either
// missing or DF50 shorter than 2 bytes: -60). A failure after the power-on leaves the module
// marked started, so that SamStartup(false) powers it down.
// off: when the module is marked started, powers the slot down and clears the mark. Returns 0.
int16_t SamStartup(bool on);

// Clears the started mark without powering anything down: the next SamStartup(true) starts the
// module afresh (and so resets it).
void SamForget();

// True while the module is marked started.
bool SamIsStarted();
// The kind told by the last start-up.
SamKind SamModuleKind();
// The two identification bytes of an interindustry module (zero for a class-01 module); the
// second is the key reference of the card authentication.
const uint8_t* SamIdentification();
