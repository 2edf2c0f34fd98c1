// PIN-pad frame protocol: framing, LRC, acknowledgement, retries, and the card-swipe
// messages that the PIN pad sends on its own.
//
// Frame: start byte (STX or SI), message bytes, end byte (ETX after STX, SO after SI), LRC.
// The LRC is the exclusive-or of every byte after the start byte up to the end byte.
// Every frame is answered with ACK, or NAK when damaged.
#pragma once

#include <cstdint>

#include "link/abort.h"
#include "link/line.h"

enum : uint8_t {
    LINK_STX = 0x02,
    LINK_ETX = 0x03,
    LINK_EOT = 0x04,
    LINK_ACK = 0x06,
    LINK_SO = 0x0E,
    LINK_SI = 0x0F,
    LINK_NAK = 0x15,
    LINK_SUB = 0x1A,
    LINK_FS = 0x1C,
};

// Process-wide buffers shared by all devices, kept inside the frame layer.
enum {
    LINK_FRAME_SIZE = 272,       // the frame buffer
    LINK_FRAME_CAPACITY = 270,   // receive capacity of the frame buffer
    LINK_SWIPE_SIZE = 150,       // the swipe buffer, receive capacity 150
    LINK_SMART_CARD_SIZE = 256,  // the card-slot message buffer (src/link/smart_card.cpp)
};

// The line of the frames that follow (the current device's; never null once set). Until a
// line is handed over the frame layer works on a closed line of its own (handle 0, mode 0).
void LinkUseLine(const LinkLine* line);

// The frame buffer, LINK_FRAME_SIZE bytes: outgoing frames are built there (start byte at 0)
// and most answers are received there too. Read-only for the device commands.
const uint8_t* LinkAnswer();
// The last card-swipe message (LINK_SWIPE_SIZE bytes). Byte 0 is the pending mark: the STX of
// the held frame while it has not been consumed by the swipe wait, 0 otherwise.
const uint8_t* LinkSwipeMessage();
// No swipe is held and the older message can no longer be read: the swipe buffer is wiped
// (it holds cardholder data).
void LinkSwipeForget();
// Wipes the swipe buffer (same as LinkSwipeForget; named for the callers that throw the
// tracks away once they have been read).
void LinkSwipeWipe();
// Wipes the frame buffer (it carried PIN material).
void LinkWipeFrame();
// Test support: both buffers zeroed; the frame buffer filled with one byte; the swipe buffer
// for a test to place a message in.
void LinkResetForTests();
void LinkFillFrameForTests(uint8_t byte);
uint8_t* LinkSwipeBufferForTests();

// Time limits (ms).
enum : uint32_t {
    LINK_ACK_WAIT_SHORT_MS = 1000,
    LINK_ACK_WAIT_MS = 4000,
    LINK_BYTE_WAIT_MS = 1000,    // after the start byte of a frame
    LINK_SLICE_MS = 250,         // one receive attempt of the waits
    LINK_ANSWER_WAIT_MS = 5000,  // key fetch, key buffer, card-slot answers
    LINK_PAUSE_MS = 15,          // inter-frame pause
    // Line time of one character at the slowest speed (1200 bit/s, 10 bits a character),
    // rounded up: a frame that has begun must end within LINK_BYTE_WAIT_MS plus this for
    // every byte of the buffer it is received into.
    LINK_CHAR_TIME_MS = 9,
};

// The longest a frame that has begun may take to arrive into a buffer of `capacity` bytes.
int32_t LinkFrameTimeMs(int16_t capacity);

// The waits for the customer (key wait, text and PIN entry, swipe wait, PIN verification at
// the PIN pad) name the host's abort callback here for their duration; the previous one is
// returned, for the wait to put back when it ends. While one is named, a receive that is
// waiting for a start byte (nothing of a frame received yet) asks it whenever 250 ms have
// passed since it was last asked, whatever bytes arrive meanwhile, and ends with -409
// (LNK_ABORTED) when it asks to stop. A frame that has begun is received to its end (at most
// LinkFrameTimeMs), and sends with their acknowledgement waits never ask it.
LinkAbortFn LinkWatchAbort(LinkAbortFn abortFn);
// Asks the callback (false when null) between the receive attempts of a wait, and records
// the time. True when it asks to stop.
bool LinkAbortAsked(LinkAbortFn abortFn);

// Copies the frame (start byte to end byte, `length` bytes; a negative length copies the
// text with its terminating NUL) into the frame buffer and sends it; the LRC is appended
// there. Up to 3 transmissions, each preceded by a swipe poll; ACK wait 4000 ms per byte.
// After a failure the PIN pad is sent EOT.
// Returns 0; -404 when not acknowledged; -12 when the frame does not fit the buffer; a port
// error from the write or the ACK wait.
int16_t LinkSendFrame(const uint8_t* frame, int16_t length, bool waitAck);

// Receives one frame into buffer[start...], the start byte at 0 (start 1: the STX has been
// read already and is stored by the caller). First byte within firstTimeoutMs, then 1000 ms
// per byte. Answers ACK (when `acknowledge`) or NAK; the LRC position is overwritten with NUL.
// The start byte is awaited until one deadline, which stray bytes do not move (after a NAK:
// 1000 ms once a start byte was read in this call, else firstTimeoutMs again); a frame that
// has begun must end within LinkFrameTimeMs(capacity).
// Returns 0; -400 no start byte in time; -402 EOT instead of a frame; -404 after the fifth
// NAK; -12 when the frame exceeds the capacity; -409 the watched callback asked to stop; a
// port error at the first byte.
int16_t LinkReceive(uint8_t* buffer, int16_t capacity, int16_t start, uint32_t firstTimeoutMs,
                    bool acknowledge);

// Length of the last frame that LinkReceive accepted, from the start byte to the end byte
// (the NUL at the LRC position not counted). 0 after a failed receive.
int16_t LinkReceivedLength();

// Receives a frame into the swipe buffer and holds it when it is a card-swipe message
// ('8' '1' '.'). `resume`: the STX has been read already.
// Returns 0 with the swipe held (pending mark set); -400 no frame arrived (an earlier pending
// swipe survives, also stray bytes and EOTs read meanwhile); -402 EOT when returnOnEot; -405
// another message (thrown away); other receive errors.
int16_t LinkPollSwipe(uint32_t firstTimeoutMs, bool resume, bool returnOnEot);

// True while a card-swipe message is held and not consumed.
bool LinkSwipePending();
// Clears the pending mark (the message stays readable).
void LinkSwipeConsume();

// Builds start byte, `length` message bytes and the matching end byte (ETX after STX, SO
// after SI) in the frame buffer and sends it as LinkSendFrame does (ACK wait 1000 ms when
// shortWait). A negative length takes the text length of `message`. Returns the send's
// result, or -12 when the frame does not fit.
int16_t LinkSendMessage(uint8_t startByte, const char* message, int16_t length, bool waitAck,
                        bool shortWait);

// Receives an answer into the frame buffer (capacity 270, start 0).
int16_t LinkReceiveAnswer(uint32_t firstTimeoutMs, bool acknowledge);

// Inter-frame pause: 15 ms unless the current device has mode bit 0x08.
void LinkPause();
// Pause, then one control byte (EOT, ACK, NAK); the write result is not used.
void LinkSendControl(uint8_t controlByte);
