// EMV commands to the customer card.
#include "emv/card_commands.h"

#include <cstring>

#include "emv/card_exchange.h"
#include "util/tlv.h"
#include "slot/slot_card.h"
#include "tornikel.h"

namespace {

enum : int16_t {
    GPO_PDOL_MAX = 60,
    GPO_OUTPUT_MIN = 6,
    GENAC_DATA_MAX = 123,
};

// An answer of the card: the data, then SW1 SW2.
struct Answer {
    uint8_t ab[PP_SC_ANSWER_SIZE];
    int16_t length;  // data bytes, without the status word
};

int16_t CardIsT1(bool* t1) {
    return SlotCardIsT1(PP_SLOT_CARD, t1);
}

int16_t Exchange(const uint8_t* command, int16_t commandLength, Answer* answer) {
    return CardExchange(commandLength, command, sizeof answer->ab, &answer->length, answer->ab);
}

// Finds tag in data. Returns 0, -188 when absent, -47 for broken coding.
int16_t FindObject(uint16_t tag, int16_t dataLength, const uint8_t* data, int16_t* length,
                   const uint8_t** value) {
    if (TlvFind(tag, 0, dataLength, data, length, value)) return 0;
    return *length < 0 ? PP_ERR_CARD_CODING : PP_ERR_MISSING_DATA;
}

// Copies the result out. Returns 0, or -7 (PP_ERR_INTERNAL) when it is longer than the maximum.
int16_t Deliver(const uint8_t* value, int16_t valueLength, int16_t maximum, int16_t* length,
                uint8_t* output) {
    if (valueLength > maximum) return PP_ERR_INTERNAL;
    if (valueLength > 0) std::memcpy(output, value, static_cast<size_t>(valueLength));
    *length = valueLength;
    return 0;
}

// Delivers the whole answer data, or the value of `tag` in it when `wantTemplate`.
int16_t DeliverData(const Answer* answer, bool wantTemplate, uint16_t tag, int16_t maximum,
                    int16_t* length, uint8_t* output) {
    const uint8_t* value = answer->ab;
    int16_t valueLength = answer->length;
    if (wantTemplate) {
        int16_t r = FindObject(tag, answer->length, answer->ab, &valueLength, &value);
        if (r != 0) return r;
    }
    return Deliver(value, valueLength, maximum, length, output);
}

// Builds CLA INS P1 P2 Lc data [00 on T=1] for the commands that carry data and get an answer.
// `prefix` bytes go in front of the data inside Lc (the 83 template of GET PROCESSING OPTIONS).
// Returns 0 with *commandLength set, or the code of the protocol request.
int16_t BuildDataCommand(const uint8_t header[4], const uint8_t* prefix, int16_t prefixLength,
                         const uint8_t* data, int16_t dataLength, uint8_t* command,
                         int16_t* commandLength) {
    bool t1 = false;
    int16_t r = CardIsT1(&t1);
    if (r != 0) return r;
    std::memcpy(command, header, 4);
    command[4] = static_cast<uint8_t>(prefixLength + dataLength);
    int16_t n = 5;
    if (prefixLength > 0) std::memcpy(command + n, prefix, static_cast<size_t>(prefixLength));
    n = static_cast<int16_t>(n + prefixLength);
    if (dataLength > 0) std::memcpy(command + n, data, static_cast<size_t>(dataLength));
    n = static_cast<int16_t>(n + dataLength);
    if (t1) command[n++] = 0x00;
    *commandLength = n;
    return 0;
}

// An object of a format 2 answer (template 77) that goes into the output.
struct Part {
    uint16_t tag;
    int16_t length;       // required length, -1 for any
    int16_t multipleOf;   // when not 0: a non-zero multiple of this length
    bool brokenIsAbsent;  // broken coding while searching it counts as absent (-188)
};

// Sends a command whose answer comes in format 1 (tag 80: the output as it is) or format 2
// (template 77: the values of `parts`, concatenated in their order).
// Returns 0, -188, -47, -7, or a code of the exchange.
int16_t TwoFormatCommand(const uint8_t header[4], const uint8_t* prefix, int16_t prefixLength,
                         const uint8_t* data, int16_t dataLength, const Part* parts,
                         int16_t partCount, int16_t maximum, int16_t* length, uint8_t* output) {
    uint8_t command[CARD_COMMAND_SIZE];
    int16_t n = 0;
    int16_t r = BuildDataCommand(header, prefix, prefixLength, data, dataLength, command, &n);
    if (r != 0) return r;
    Answer answer;
    r = Exchange(command, n, &answer);
    if (r != 0) return r;

    const uint8_t* value = nullptr;
    int16_t valueLength = 0;
    if (TlvFind(0x80, 0, answer.length, answer.ab, &valueLength, &value)) {
        return Deliver(value, valueLength, maximum, length, output);
    }
    if (valueLength < 0) return PP_ERR_CARD_CODING;

    const uint8_t* tmpl = nullptr;
    int16_t tmplLength = 0;
    r = FindObject(0x77, answer.length, answer.ab, &tmplLength, &tmpl);
    if (r != 0) return r;

    enum { PARTS_MAX = 4 };
    const uint8_t* values[PARTS_MAX] = {};
    int16_t lengths[PARTS_MAX] = {};
    int32_t total = 0;
    for (int16_t i = 0; i < partCount && i < PARTS_MAX; ++i) {
        const Part& part = parts[i];
        r = FindObject(part.tag, tmplLength, tmpl, &lengths[i], &values[i]);
        if (r != 0) return part.brokenIsAbsent ? PP_ERR_MISSING_DATA : r;
        if (part.length >= 0 && lengths[i] != part.length) return PP_ERR_MISSING_DATA;
        if (part.multipleOf > 0 && (lengths[i] == 0 || lengths[i] % part.multipleOf != 0)) {
            return PP_ERR_MISSING_DATA;
        }
        total += lengths[i];
    }
    if (total > maximum) return PP_ERR_INTERNAL;
    int16_t written = 0;
    for (int16_t i = 0; i < partCount && i < PARTS_MAX; ++i) {
        if (lengths[i] > 0) {
            std::memcpy(output + written, values[i], static_cast<size_t>(lengths[i]));
        }
        written = static_cast<int16_t>(written + lengths[i]);
    }
    *length = written;
    return 0;
}

bool BadInput(int16_t dataLength, const uint8_t* data, int16_t maxData, int16_t* length,
              const uint8_t* output) {
    return length == nullptr || output == nullptr || dataLength < 0 || dataLength > maxData ||
           (data == nullptr && dataLength > 0);
}

}  // namespace

int16_t CardSelect(uint8_t p2, const uint8_t* name, int16_t nameLength, int16_t maximum, bool fci,
                   int16_t* length, uint8_t* output) {
    if (length != nullptr) *length = 0;
    if (BadInput(nameLength, name, 255, length, output)) return PP_ERR_INTERNAL;

    static const uint8_t kHeader[4] = {0x00, 0xA4, 0x04, 0x00};
    uint8_t header[4];
    std::memcpy(header, kHeader, 4);
    header[3] = p2;
    uint8_t command[CARD_COMMAND_SIZE];
    int16_t n = 0;
    int16_t r = BuildDataCommand(header, nullptr, 0, name, nameLength, command, &n);
    if (r != 0) return r;

    Answer answer;
    r = Exchange(command, n, &answer);
    if (r == PP_ERR_FUNC_NOT_SUPPORTED) return p2 == 0x00 ? PP_ERR_CARD_BLOCKED : r;
    if (r == PP_ERR_FILE_INVALIDATED) {
        // A blocked application still answers: fetch its FCI.
        static const uint8_t kGetResponse[5] = {0x00, 0xC0, 0x00, 0x00, 0x00};
        int16_t g = Exchange(kGetResponse, sizeof kGetResponse, &answer);
        if (g != 0) return g;
    } else if (r != 0) {
        return r;
    }
    int16_t d = DeliverData(&answer, fci, 0x6F, maximum, length, output);
    return d != 0 ? d : r;
}

int16_t CardReadRecord(uint8_t sfi, uint8_t record, int16_t maximum, bool recordTemplate,
                       int16_t* length, uint8_t* output) {
    if (length != nullptr) *length = 0;
    if (BadInput(0, nullptr, 0, length, output)) return PP_ERR_INTERNAL;

    // P2: the SFI in the high five bits, 100 = P1 is a record number.
    const uint8_t command[5] = {0x00, 0xB2, record, static_cast<uint8_t>(sfi * 8 + 4), 0x00};
    Answer answer;
    int16_t r = Exchange(command, sizeof command, &answer);
    if (r != 0) return r;
    return DeliverData(&answer, recordTemplate, 0x70, maximum, length, output);
}

int16_t CardGetProcessingOptions(int16_t pdolLength, const uint8_t* pdol, int16_t maximum,
                                 int16_t* length, uint8_t* output) {
    if (length != nullptr) *length = 0;
    if (BadInput(pdolLength, pdol, GPO_PDOL_MAX, length, output)) return PP_ERR_INTERNAL;
    if (maximum < GPO_OUTPUT_MIN) return PP_ERR_INTERNAL;

    static const uint8_t kHeader[4] = {0x80, 0xA8, 0x00, 0x00};
    const uint8_t prefix[2] = {0x83, static_cast<uint8_t>(pdolLength)};
    // Format 2: AIP (82) and AFL (94, entries of 4 bytes). See EMV 4.4 Book 3, 6.5.8.4.
    static const Part kParts[2] = {{0x82, 2, 0, true}, {0x94, -1, 4, false}};
    return TwoFormatCommand(kHeader, prefix, sizeof prefix, pdol, pdolLength, kParts, 2, maximum,
                            length, output);
}

int16_t CardGenerateAc(uint8_t p1, int16_t dataLength, const uint8_t* data, int16_t maximum,
                       int16_t* length, uint8_t* output) {
    if (length != nullptr) *length = 0;
    if (BadInput(dataLength, data, GENAC_DATA_MAX, length, output)) return PP_ERR_INTERNAL;

    const uint8_t header[4] = {0x80, 0xAE, p1, 0x00};
    // Format 2: CID, ATC, application cryptogram, issuer application data. See EMV 4.4 Book 3,
    // 6.5.5.4.
    static const Part kParts[4] = {{0x9F27, 1, 0, false},
                                   {0x9F36, 2, 0, false},
                                   {0x9F26, 8, 0, false},
                                   {0x9F10, -1, 0, false}};
    return TwoFormatCommand(header, nullptr, 0, data, dataLength, kParts, 4, maximum, length,
                            output);
}

int16_t CardGetData(uint16_t tag, int16_t maximum, int16_t* length, uint8_t* output) {
    if (length != nullptr) *length = 0;
    if (BadInput(0, nullptr, 0, length, output)) return PP_ERR_INTERNAL;

    const uint8_t command[5] = {0x80, 0xCA, static_cast<uint8_t>(tag >> 8),
                                static_cast<uint8_t>(tag), 0x00};
    Answer answer;
    int16_t r = Exchange(command, sizeof command, &answer);
    if (r != 0) return r;
    return DeliverData(&answer, true, tag, maximum, length, output);
}
