// Diagnostic log of the link: a readable record of the line for a technician, separate from
// the trace file. It holds every frame sent and received (decoded where that helps: display
// texts, keys), the speed probing, the features switched on, control bytes out of turn (NAK,
// EOT) and failures with their codes.
//
// It is off unless the environment variable TORNIKEL_DIAG names a file when a session or a
// card-slot use opens the line (DiagReadSetting); then each line is appended to that file,
// which is opened and closed around every write. Off, every call costs one test of a flag.
//
// Nothing secret reaches the file: the PIN block and the working key of a PIN entry, the
// account number, the tracks and the cardholder name of a swipe, text typed with hidden echo
// and the data of every card command and answer (customer card and security module) are
// written as '*'; only the account number's first 6 and last 4 digits, the card commands'
// headers, status words and lengths, and the answers to reset remain.
#pragma once

#include <cstdint>

enum { DIAG_PATH_SIZE = 260 };

// Reads TORNIKEL_DIAG (a path, at most 259 characters; unset or empty: the log is off).
void DiagReadSetting();
// Sets the file directly (null or empty: off); for tests and tools.
void DiagSetFile(const char* path);
bool DiagOn();

// A frame as it went on the line: its start byte to its end byte (`length` bytes).
// `sent`: from the library to the PIN pad.
void DiagFrame(bool sent, const uint8_t* frame, int length);
// A control byte sent or received out of the ordinary flow (NAK, EOT).
void DiagControl(bool sent, uint8_t controlByte);
// A note, alone or with a number (a speed, a result code) or a text that holds no secret.
void DiagNote(const char* text);
void DiagNoteValue(const char* text, long value);
void DiagNoteText(const char* text, const char* detail);

// Writes into `out` (size at least 4) the masked, readable form of a frame's message bytes
// (start byte, end byte and LRC excluded) as DiagFrame logs it. Returns its length. `hidden`
// says that text typed at the running text entry is not echoed.
int DiagRenderMessage(const uint8_t* message, int length, bool sent, bool hidden, char* out,
                      int size);

// The masked forms of a track and of an account number, as the log writes them (for tools
// that print card data): NUL-terminated in `out` (size at least 1). Return the length.
int DiagMaskTrack(const char* track, char* out, int size);
int DiagMaskAccount(const char* account, char* out, int size);
