// PIN-pad display: two lines of 16 characters, and the cancel message.
#pragma once

#include <cstdint>

enum { DISPLAY_LINE_LENGTH = 16 };

// Copies one line of a two-line text into out[0..15]: the characters up to the next carriage
// return or NUL, cut after 16, padded with spaces (no NUL written). Returns the text after the
// line's carriage return, or null when the line ended the text.
const char* DisplayCopyLine(const char* text, char* out);

// Shows a two-line text (a carriage return separates the lines; null or empty shows a line of
// 16 spaces). Frame: STX 'Z' '8' line 1, then FS line 2 when the text has a carriage return,
// one more FS when line 2 ends with one, ETX. ACK awaited unless mode bit 0x02.
// Returns 0, -10 when the host session is not open, or LinkSend's code.
int16_t DisplayShow(const char* text);

// Cancel message: STX '7' '2' ETX (ACK awaited), then a 250 ms pause. No result.
void DisplaySendCancel();
