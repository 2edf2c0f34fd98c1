// The purse card command set: the purse card proper's commands (class A0) and the chip purse
// application's (class 00, and the protected APPEND RECORD of class A4).
#include "purse/purse_card.h"

#include <cstring>

#include "emv/card_exchange.h"
#include "sam/class01.h"
#include "sam/interindustry.h"
#include "slot/slot_card.h"
#include "util/tlv.h"

namespace {

enum : uint8_t {
    kInsGetResponse = 0xC0,
    kInsSelect = 0xA4,
    kInsReadBinary = 0xB0,
    kInsReadRecord = 0xB2,
    kInsGetChallenge = 0x84,
    kInsAuthenticate = 0x88,
    kInsSendDate = 0x86,
    kInsSelectKey = 0xE6,
    kInsUpdateBinary = 0xD6,
    kInsUpdateRecord = 0xDC,
    kInsGetData = 0xCA,
    kClaChip = 0x00,
    kClaAppend = 0xA4,
    kTagCryptogram = 0x80,
    kPadFirst = 0x80,
};

constexpr int16_t kHeader = 5;
constexpr int16_t kAuthenticateData = 10;  // challenge and the 16-bit value
constexpr int16_t kAuthenticateLe = 0x0A;  // 85 08 and the card's cryptogram
constexpr int16_t kInternalAuthMin = 10;
constexpr int16_t kAppendAnswerData = 10;
constexpr int16_t kAppendDelivered = 2;  // data bytes 3 to 10 are delivered
constexpr int16_t kMacSize = PURSE_MAC_SIZE;
constexpr int16_t kValueSize = PURSE_VALUE_SIZE;
constexpr int16_t kChallengeSize = PURSE_CHALLENGE_SIZE;
constexpr int16_t kAppendDataMax = PURSE_APPEND_DATA_MAX;
// The longest protected command: header, L (m + 11 rounded up to 8 with m = 5 + 24) and the
// MAC; and the longest append record.
constexpr int16_t kProtectedMax = kHeader + 40;
constexpr int16_t kAppendMax = kHeader + kAppendDataMax + kMacSize;

// Counts successful downward selects less successful parent selects. It is a local count, not read
// from the card, so it must be reset when the card's current directory changes by other means.
uint8_t s_depth = 0;

uint8_t High(uint16_t v) {
    return static_cast<uint8_t>(v >> 8);
}
uint8_t Low(uint16_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

// Writes the five command bytes; p3 is the data length or the expected answer length, depending on
// the command.
void Header(uint8_t* command, uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t p3) {
    command[0] = cla;
    command[1] = ins;
    command[2] = p1;
    command[3] = p2;
    command[4] = p3;
}

// Stores the low three bytes, high byte first: 0x00012345 becomes 01 23 45. Bits above 24 are
// dropped.
void PutValue(uint8_t* out, uint32_t value24) {
    out[0] = static_cast<uint8_t>(value24 >> 16);
    out[1] = static_cast<uint8_t>(value24 >> 8);
    out[2] = static_cast<uint8_t>(value24);
}

// Sends a command to the purse card and judges the answer for `expected` data bytes. With
// `strict`, a success must carry them (a status word alone is refused with -154). The data
// go to output (when given). *sw receives the status word when the answer has one.
int16_t Exchange(int16_t n, const uint8_t* command, int16_t expected, bool strict, uint8_t* output,
                 uint16_t* sw) {
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    int16_t r = SlotCardTransmit(PP_SLOT_CARD, n, command, sizeof answer, &length, answer);
    if (r != PP_OK) return r;
    // The check covers the length too, so from here on the answer is either the expected data with
    // two status bytes or the status bytes alone. The indexes below rely on that.
    r = PurseCardStatus(expected, length, answer);
    if (r != PP_OK) return r;
    if (sw != nullptr) *sw = static_cast<uint16_t>(answer[length - 2] << 8 | answer[length - 1]);
    if (expected > 0 && length != expected + 2) return strict ? PP_ERR_PURSE_LENGTH : PP_OK;
    if (expected > 0 && output != nullptr) {
        std::memcpy(output, answer, static_cast<size_t>(expected));
    }
    return PP_OK;
}

// A command of class A0 without data: CLA INS P1 P2 P3.
int16_t Short(uint8_t ins, uint8_t p1, uint8_t p2, uint8_t p3, int16_t expected, uint8_t* output) {
    uint8_t command[kHeader];
    Header(command, PURSE_CLA, ins, p1, p2, p3);
    // Strict, so a command that expects data fails when the card sends a bare status word. With
    // expected 0 the bare status is the complete answer.
    return Exchange(kHeader, command, expected, true, output, nullptr);
}

// The module's MAC over `input`: class-01 SamComputeCryptogram P2 00, interindustry
// IsoSamComputeChecksum.
int16_t Mac(SamKind kind, const uint8_t* input, int16_t n, uint8_t* mac) {
    // Nothing is padded here; the caller passes the input in the form the module needs.
    if (kind == SAM_KIND_INTERINDUSTRY) return IsoSamComputeChecksum(input, n, mac);
    return SamComputeCryptogram(0x00, input, n, mac);
}

// A protected command: the plain command is header[0..5) and data[0..dataLength).
int16_t Protected(int16_t samSlot, SamKind kind, uint32_t value24, const uint8_t* header,
                  int16_t dataLength, const uint8_t* data) {
    // Only the one module slot is accepted, and the test comes before anything is computed or
    // sent.
    if (samSlot != PP_SLOT_SAM) return PP_ERR_SLOT;
    const int16_t m = static_cast<int16_t>(kHeader + dataLength);
    // L covers the plain command (m), 3 value bytes and 8 MAC bytes, rounded up to a multiple of
    // 8. No data gives m = 5 and L = 16; one data byte gives m = 6 and L = 24; 24 data bytes give
    // L = 40.
    const int16_t total = static_cast<int16_t>((m + 11 + 7) / 8 * 8);  // L
    // The zero fill is needed: bytes between the data and the MAC are not written again and serve
    // as padding. One data byte uses 9 of 16 input bytes and leaves 7 zeros.
    uint8_t command[kProtectedMax] = {};
    // The outer header carries L as its last byte, while the copy inside the input keeps the plain
    // data length, so the MAC covers the original command.
    Header(command, header[0], header[1], header[2], header[3], static_cast<uint8_t>(total));
    uint8_t* input = &command[kHeader];  // L - 8 bytes, zero-padded
    std::memcpy(input, header, kHeader);
    PutValue(&input[kHeader], value24);
    if (dataLength > 0) {
        std::memcpy(&input[kHeader + kValueSize], data, static_cast<size_t>(dataLength));
    }
    const int16_t inputLength = static_cast<int16_t>(total - kMacSize);
    // The MAC is written directly behind its own input, in the last 8 of the L bytes, which
    // completes the command in place.
    const int16_t r = Mac(kind, input, inputLength, &input[inputLength]);
    if (r != PP_OK) return r;
    return Exchange(static_cast<int16_t>(total + kHeader), command, 0, false, nullptr, nullptr);
}

}  // namespace

// Judges the length first and the two last bytes after it. For 10 expected bytes only 12 or 2
// bytes pass; another length gives the length error even if it ends in 90 00. Success therefore
// does not prove that data came, and the caller must still look at the length.
int16_t PurseCardStatus(int16_t expected, int16_t answerLength, const uint8_t* answer) {
    if (answer == nullptr || (answerLength != expected + 2 && answerLength != 2)) {
        return PP_ERR_PURSE_LENGTH;
    }
    const uint8_t sw1 = answer[answerLength - 2];
    const uint8_t sw2 = answer[answerLength - 1];
    switch (sw1) {
        // 61 is a success with data still waiting in the card; fetching them is left to the
        // caller.
        case 0x61:
        case 0x90:
            return PP_OK;
        // ISO 7816-4 treats 62 as a warning, but here every such status is an error, so Exchange
        // does not deliver data that came with it.
        case 0x62:
            if (sw2 == 0x00) return PP_ERR_PURSE_FAILED;
            if (sw2 == 0x82) return PP_ERR_PURSE_END_REACHED;
            if (sw2 == 0x84) return PP_ERR_PURSE_6284;
            if (sw2 == 0x87) return PP_ERR_PURSE_6287;
            return PP_ERR_PURSE_STATUS;
        // 63 00 alone means blocked; any other second byte, such as C2, gives the retry result.
        case 0x63:
            return sw2 == 0x00 ? PP_ERR_PURSE_VERIFY_BLOCKED : PP_ERR_PURSE_VERIFY_RETRY;
        case 0x64:
            if (sw2 == 0x81) return PP_ERR_PURSE_6481;
            if (sw2 == 0x82) return PP_ERR_PURSE_NOT_ALLOWED;
            return PP_ERR_PURSE_FAILED;
        case 0x65:
            return PP_ERR_PURSE_MEMORY;
        case 0x66:
            if (sw2 == 0x00 || sw2 == 0x81 || sw2 == 0x82) return PP_ERR_PURSE_SECURITY;
            return PP_ERR_PURSE_FAILED;
        case 0x67:
        case 0x6D:
            return PP_ERR_PURSE_REJECTED;
        case 0x69:
            if (sw2 == 0x00 || sw2 == 0x81) return PP_ERR_PURSE_REJECTED;
            if (sw2 >= 0x82 && sw2 <= 0x85) return PP_ERR_PURSE_ACCESS;
            if (sw2 == 0x86) return PP_ERR_PURSE_NOT_ALLOWED;
            return PP_ERR_PURSE_STATUS;
        case 0x6A:
            switch (sw2) {
                case 0x00:
                case 0x80:
                case 0x84:
                case 0x86:
                case 0x87:
                case 0x89:
                    return PP_ERR_PURSE_REJECTED;
                case 0x82:
                case 0x83:
                case 0x88:
                    return PP_ERR_PURSE_NOT_FOUND;
                default:
                    return PP_ERR_PURSE_STATUS;
            }
        default:
            return PP_ERR_PURSE_STATUS;
    }
}

uint8_t PurseDirectoryDepth() {
    return s_depth;
}

// Sets the count only and sends nothing, so the card must already be in the directory that counts
// as depth 0.
void PurseDirectoryReset() {
    s_depth = 0;
}

// le counts the tag and length bytes as well: with le 10 the card must answer 85 08 and 8 bytes,
// and those 8 go to the output.
int16_t PurseCardGetResponse(uint8_t le, uint8_t* output) {
    uint8_t data[PURSE_RESPONSE_MAX + 2];
    const int16_t r = Short(kInsGetResponse, 0x00, 0x00, le, le, data);
    if (r != PP_OK) return r;
    // le is tested first because with fewer than 2 bytes there is no tag and length to look at.
    // The inner length must fill the answer exactly.
    if (le < 2 || data[0] != PURSE_TAG_RESPONSE || data[1] != le - 2) return PP_ERR_PURSE_LENGTH;
    if (output != nullptr) std::memcpy(output, &data[2], static_cast<size_t>(le - 2));
    return PP_OK;
}

// Selects a file, keeps the directory count in step and, when both outputs are given, fetches the
// file data that the card announces in its status word.
int16_t PurseCardSelect(uint16_t p1p2, uint16_t fileId, int16_t* lengthOut, uint8_t* output) {
    uint8_t command[kHeader + 2];
    int16_t n = kHeader;
    // Selecting the parent sends no data field, so fileId is ignored.
    if (p1p2 == PURSE_SELECT_PARENT) {
        Header(command, PURSE_CLA, kInsSelect, High(p1p2), Low(p1p2), 0x00);
    } else {
        Header(command, PURSE_CLA, kInsSelect, High(p1p2), Low(p1p2), 0x02);
        command[n++] = High(fileId);
        command[n++] = Low(fileId);
    }
    uint16_t sw = 0;
    const int16_t r = Exchange(n, command, 0, false, nullptr, &sw);
    if (r != PP_OK) return r;
    // The count moves after the card has accepted the select, so a refused one leaves it alone. It
    // stops at 255 and at 0 rather than wrapping.
    if (p1p2 == PURSE_SELECT_DOWN_1 || p1p2 == PURSE_SELECT_DOWN_2) {
        if (s_depth < 0xFF) ++s_depth;
    } else if (p1p2 == PURSE_SELECT_PARENT) {
        if (s_depth > 0) --s_depth;
    }
    if (lengthOut == nullptr || output == nullptr) return PP_OK;
    // The second status byte is the number of bytes waiting: 61 14 gives le 20 and a length of 18
    // without tag and length bytes. If the fetch then fails, the select and the new depth still
    // stand.
    const uint8_t le = Low(sw);
    *lengthOut = le >= 2 ? static_cast<int16_t>(le - 2) : 0;
    return PurseCardGetResponse(le, output);
}

// Reads in pieces of at most PURSE_READ_PIECE bytes, each at its own offset in P1 P2. A count of 0
// or less sends nothing and succeeds. After an error the output holds the pieces read so far.
int16_t PurseCardReadBinary(uint16_t offset, int16_t count, uint8_t* output) {
    int16_t done = 0;
    while (done < count) {
        int16_t piece = static_cast<int16_t>(count - done);
        if (piece > PURSE_READ_PIECE) piece = PURSE_READ_PIECE;
        const uint16_t at = static_cast<uint16_t>(offset + done);
        const int16_t r = Short(kInsReadBinary, High(at), Low(at), static_cast<uint8_t>(piece),
                                piece, &output[done]);
        if (r != PP_OK) return r;
        done = static_cast<int16_t>(done + piece);
    }
    return PP_OK;
}

// le is both requested and expected, so the answer must have exactly that length; a shorter record
// ends in the length error.
int16_t PurseCardReadRecord(uint8_t p1, uint8_t p2, uint8_t le, uint8_t* output) {
    return Short(kInsReadRecord, p1, p2, le, le, output);
}

int16_t PurseCardGetChallenge(uint8_t* output8) {
    return Short(kInsGetChallenge, 0x00, 0x00, kChallengeSize, kChallengeSize, output8);
}

// Works in two commands: the first sends the challenge and the value, high byte first, and brings
// back just a status; the card's 8-byte cryptogram then comes through GET RESPONSE. No other card
// command may come between them.
int16_t PurseCardAuthenticate(uint8_t p2, const uint8_t* challenge8, uint16_t value,
                              uint8_t* output8) {
    uint8_t command[kHeader + kAuthenticateData];
    Header(command, PURSE_CLA, kInsAuthenticate, 0x00, p2, kAuthenticateData);
    std::memcpy(&command[kHeader], challenge8, kChallengeSize);
    command[kHeader + kChallengeSize] = High(value);
    command[kHeader + kChallengeSize + 1] = Low(value);
    const int16_t r = Exchange(sizeof command, command, 0, false, nullptr, nullptr);
    if (r != PP_OK) return r;
    return PurseCardGetResponse(kAuthenticateLe, output8);
}

// The 8 bytes go out as given, so their form is up to the caller.
int16_t PurseCardSendDate(const uint8_t* data8) {
    uint8_t command[kHeader + 8];
    Header(command, PURSE_CLA, kInsSendDate, 0x00, 0x00, 8);
    std::memcpy(&command[kHeader], data8, 8);
    return Exchange(sizeof command, command, 0, false, nullptr, nullptr);
}

int16_t PurseCardSelectKey(uint8_t p2) {
    return Short(kInsSelectKey, 0x00, p2, 0x00, 0, nullptr);
}

// Checks the data length and builds the plain header with the offset in P1 P2; Protected then adds
// value24 and the MAC.
int16_t PurseCardUpdateBinary(int16_t samSlot, SamKind kind, uint32_t value24, uint16_t offset,
                              int16_t n, const uint8_t* data) {
    // Protected copies the data into a buffer of fixed size without a check of its own, so the
    // limit must be applied here.
    if (n < 0 || n > PURSE_PROTECTED_DATA_MAX) return PP_ERR_PURSE_REJECTED;
    uint8_t header[kHeader];
    Header(header, PURSE_CLA, kInsUpdateBinary, High(offset), Low(offset), static_cast<uint8_t>(n));
    return Protected(samSlot, kind, value24, header, n, data);
}

// Same course as the binary update, with the length limit applied here for the same reason, but P1
// and P2 are passed through as the caller gives them.
int16_t PurseCardUpdateRecord(int16_t samSlot, SamKind kind, uint32_t value24, uint8_t p1,
                              uint8_t p2, int16_t n, const uint8_t* data) {
    if (n < 0 || n > PURSE_PROTECTED_DATA_MAX) return PP_ERR_PURSE_REJECTED;
    uint8_t header[kHeader];
    Header(header, PURSE_CLA, kInsUpdateRecord, p1, p2, static_cast<uint8_t>(n));
    return Protected(samSlot, kind, value24, header, n, data);
}

// Without data L is 16: the 5 header bytes and 3 value bytes fill the MAC input exactly, and the
// MAC follows with no padding.
int16_t PurseCardCommand(int16_t samSlot, SamKind kind, uint32_t value24, uint8_t ins) {
    uint8_t header[kHeader];
    Header(header, PURSE_CLA, ins, 0x00, 0x00, 0x00);
    return Protected(samSlot, kind, value24, header, 0, nullptr);
}

// Clears the length before anything else, so a failed read leaves 0 there.
int16_t PurseGetData(uint16_t p1p2, int16_t maximum, int16_t* lengthOut, uint8_t* output) {
    if (lengthOut != nullptr) *lengthOut = 0;
    uint8_t command[kHeader];
    Header(command, kClaChip, kInsGetData, High(p1p2), Low(p1p2), 0x00);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    const int16_t r = CardExchange(kHeader, command, sizeof answer, &length, answer);
    if (r != PP_OK) return r;
    // A longer answer is refused as a whole and not cut to the maximum. A null output is accepted
    // only for an empty answer.
    if (length > maximum || (length > 0 && output == nullptr)) return PP_ERR_INTERNAL;
    if (length > 0) std::memcpy(output, answer, static_cast<size_t>(length));
    if (lengthOut != nullptr) *lengthOut = length;
    return PP_OK;
}

int16_t PurseInternalAuthenticate(uint8_t p2, const uint8_t* data, int16_t n, uint8_t* output8) {
    if ((n != 8 && n != 11) || data == nullptr) return PP_ERR_INTERNAL;
    uint8_t command[kHeader + 11];
    Header(command, kClaChip, kInsAuthenticate, 0x00, p2, static_cast<uint8_t>(n));
    std::memcpy(&command[kHeader], data, static_cast<size_t>(n));
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    const int16_t r =
        CardExchange(static_cast<int16_t>(kHeader + n), command, sizeof answer, &length, answer);
    if (r != PP_OK) return r;
    int16_t valueLength = 0;
    const uint8_t* value = nullptr;
    // The smallest valid answer is 80 08 and the 8 cryptogram bytes, 10 in all. The object is
    // found by its tag, so others may stand beside it. The check also runs when the caller passes
    // no output.
    if (length < kInternalAuthMin ||
        !TlvFind(kTagCryptogram, 0, length, answer, &valueLength, &value) ||
        valueLength != kMacSize) {
        return PP_ERR_CARD_CODING;
    }
    if (output8 != nullptr) std::memcpy(output8, value, kMacSize);
    return PP_OK;
}

// Sends one record with a MAC and sorts the outcome. PP_OK with the flag at 0 means the card took
// the record but gave no usable proof; ChipPurseDebit then books the debit and marks the log entry
// accordingly.
int16_t PurseAppendRecord(SamKind kind, uint8_t sfi, uint32_t value24, int16_t n,
                          const uint8_t* data, uint8_t* flagOut, uint8_t* output8) {
    if (n < 0 || n > kAppendDataMax || (n > 0 && data == nullptr)) return PP_ERR_INTERNAL;
    if (flagOut != nullptr) *flagOut = 0;
    uint8_t header[kHeader];
    // P2 holds the file number in its upper five bits: file 3 gives 1B, file 5 gives 2B. The
    // length already includes the 8 MAC bytes, and the MAC is computed over this same header.
    Header(header, kClaAppend, kInsUpdateRecord, 0x00, static_cast<uint8_t>(sfi * 8 + 3),
           static_cast<uint8_t>(n + 8));

    // MAC input: header, value, data; for a class-01 module padded with 80 and zero bytes.
    uint8_t input[kHeader + kValueSize + kAppendDataMax + 8] = {};
    std::memcpy(input, header, kHeader);
    PutValue(&input[kHeader], value24);
    if (n > 0) std::memcpy(&input[kHeader + kValueSize], data, static_cast<size_t>(n));
    int16_t inputLength = static_cast<int16_t>(kHeader + kValueSize + n);
    uint8_t mac[kMacSize];
    int16_t r = PP_OK;
    // The interindustry module gets the input unpadded. For class 01 the 80 byte is always added:
    // 13 bytes become 16, and 8 become 16, which is why the input buffer has 8 spare bytes.
    if (kind == SAM_KIND_INTERINDUSTRY) {
        r = IsoSamComputeChecksum(input, inputLength, mac);
    } else {
        input[inputLength++] = kPadFirst;
        while (inputLength % 8 != 0) input[inputLength++] = 0x00;
        r = SamComputeCryptogram(0x00, input, inputLength, mac);
    }
    if (r != PP_OK) return r;

    // value24 is part of the MAC input but is not sent, so the MAC can match only if the card
    // works with the same value.
    uint8_t command[kAppendMax];
    std::memcpy(command, header, kHeader);
    if (n > 0) std::memcpy(&command[kHeader], data, static_cast<size_t>(n));
    std::memcpy(&command[kHeader + n], mac, kMacSize);
    uint8_t answer[PP_SC_ANSWER_SIZE];
    int16_t length = 0;
    r = SlotCardTransmit(PP_SLOT_CARD, static_cast<int16_t>(kHeader + n + kMacSize), command,
                         sizeof answer, &length, answer);
    if (r != PP_OK) return r;
    // The waiting answer is fetched only if the caller can take both proof and flag; otherwise 61
    // counts as success below with the flag still 0.
    if (length == 2 && answer[0] == 0x61 && output8 != nullptr && flagOut != nullptr) {
        uint8_t getResponse[kHeader];
        Header(getResponse, kClaChip, kInsGetResponse, 0x00, 0x00, answer[1]);
        r = SlotCardTransmit(PP_SLOT_CARD, kHeader, getResponse, sizeof answer, &length, answer);
        if (r != PP_OK) return PP_OK;  // the record is written; its answer is not delivered
    }
    if (length < 2) return PP_ERR_READER_ANSWER;
    const uint8_t sw1 = answer[length - 2];
    const uint8_t sw2 = answer[length - 1];
    if (sw1 == 0x61 || sw1 == 0x90) {
        // Of the 10 data bytes the first two are skipped and the other 8 delivered. Any other
        // length is still a success, since the record was accepted, but leaves the flag at 0.
        if (length - 2 == kAppendAnswerData && output8 != nullptr) {
            std::memcpy(output8, &answer[kAppendDelivered], kMacSize);
            if (flagOut != nullptr) *flagOut = 1;
        }
        return PP_OK;
    }
    // ChipPurseDebit counts these two results and the coding error below as a refusal by the card,
    // so an outcome in doubt must not be mapped to one of them.
    if (sw1 == 0x96 && sw2 == 0x02) return PP_ERR_PURSE_CARD_AMOUNT;
    if (sw1 == 0x96 && sw2 == 0x03) return PP_ERR_PURSE_AMOUNT;
    return PP_ERR_CARD_CODING;
}
