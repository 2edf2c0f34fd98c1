// Offline static data authentication (SDA). See EMV 4.4 Book 2, sections 5.2 to 5.4 (issuer
// public key certificate, Table 6; signed static application data, Table 7).
#include "emv/sda.h"

#include <cstring>

#include "config/config.h"
#include "config/trace.h"
#include "crypto/rsa.h"
#include "crypto/sha1.h"
#include "emv/app_data.h"
#include "emv/store.h"
#include "emv/terminal_data.h"
#include "tornikel.h"
#include "util/date.h"

namespace {

enum : int16_t {
    RID_BYTES = 5,
    CA_EXPONENT_MAX = 3,
    ISSUER_EXPONENT_MAX = 3,
    // Issuer public key certificate of N bytes: 15 bytes of header fields, the key (N - 36),
    // the hash (20) and the trailer (1). A shorter one cannot be a certificate.
    CERT_FIXED_BYTES = 36,
    CERT_KEY_POSITION = 15,
    // Signed static application data of L bytes: 5 header bytes, the pad (L - 26), the hash
    // and the trailer.
    SIGNED_FIXED_BYTES = 26,
    HASH_BYTES = SHA1_DIGEST_BYTES,
    ISSUER_ID_DIGITS = 8,
    ISSUER_ID_MIN_DIGITS = 3,
};

enum : uint8_t {
    DATA_HEADER = 0x6A,
    DATA_TRAILER = 0xBC,
    FORMAT_ISSUER_CERTIFICATE = 0x02,
    FORMAT_SIGNED_STATIC_DATA = 0x03,
    HASH_SHA1 = 0x01,
    KEY_ALGORITHM_RSA = 0x01,
};

// Positions in the issuer public key certificate.
enum : int16_t {
    CERT_FORMAT = 1,
    CERT_ISSUER_ID = 2,
    CERT_EXPIRY = 6,
    CERT_HASH_ALGORITHM = 11,
    CERT_KEY_ALGORITHM = 12,
    CERT_KEY_LENGTH = 13,
    CERT_EXPONENT_LENGTH = 14,
    SIGNED_FORMAT = 1,
};

// The first byte of a one-byte object of the store (TVR, TSI, AIP), or null when it is missing.
uint8_t* FirstByte(uint16_t tag) {
    int16_t length = 0;
    uint8_t* value = nullptr;
    if (!StoreFind(tag, &length, &value) || length < 1) return nullptr;
    return value;
}

void SetBits(uint8_t* byte, uint8_t bits) {
    if (byte != nullptr) *byte = static_cast<uint8_t>(*byte | bits);
}

void ClearBits(uint8_t* byte, uint8_t bits) {
    if (byte != nullptr) *byte = static_cast<uint8_t>(*byte & ~bits);
}

// A data object of the store.
struct StoreObject {
    int16_t length = 0;
    uint8_t* value = nullptr;
};

bool Find(uint16_t tag, StoreObject* object) {
    return StoreFind(tag, &object->length, &object->value);
}

// Ends a check that failed: the message on a line of its own; the step completed.
int16_t Fail(const char* message) {
    TraceLine(message);
    return PP_OK;
}

// Header, format and trailer of a recovered message of `length` bytes that must hold at least
// `fixedBytes`.
bool Framed(const uint8_t* data, int16_t length, int16_t fixedBytes, uint8_t format) {
    return length >= fixedBytes && data[0] == DATA_HEADER && data[1] == format &&
           data[length - 1] == DATA_TRAILER;
}

// The hash of a recovered message: the bytes from position 1 up to the hash, then the pieces.
// True when it equals the hash the message carries (the 20 bytes before the trailer).
bool HashMatches(const uint8_t* data, int16_t length, const uint8_t* piece1, int16_t length1,
                 const uint8_t* piece2, int16_t length2) {
    Sha1Context context;
    Sha1Init(&context);
    Sha1Update(&context, data + 1, static_cast<size_t>(length - HASH_BYTES - 2));
    if (length1 > 0) Sha1Update(&context, piece1, static_cast<size_t>(length1));
    if (length2 > 0) Sha1Update(&context, piece2, static_cast<size_t>(length2));
    uint8_t digest[HASH_BYTES];
    Sha1Final(digest, &context);
    return std::memcmp(digest, data + length - HASH_BYTES - 1, HASH_BYTES) == 0;
}

uint8_t Nibble(const uint8_t* bytes, int16_t index) {
    const uint8_t b = bytes[index / 2];
    return static_cast<uint8_t>(index % 2 == 0 ? b >> 4 : b & 0x0F);
}

// The issuer identifier of the certificate (8 digits, padded at the right with F) against the
// leftmost PAN digits. Returns null when it matches, or the message of the failed check.
const char* CheckIssuerIdentifier(const uint8_t* identifier, const StoreObject& pan) {
    // A PAN shorter than the identifier reads as F beyond its end, which no digit matches.
    uint8_t panBytes[ISSUER_ID_DIGITS / 2];
    std::memset(panBytes, 0xFF, sizeof panBytes);
    const int16_t panLength = pan.length < static_cast<int16_t>(sizeof panBytes)
                                  ? pan.length
                                  : static_cast<int16_t>(sizeof panBytes);
    if (panLength > 0) std::memcpy(panBytes, pan.value, static_cast<size_t>(panLength));

    int16_t last = ISSUER_ID_DIGITS - 1;
    if (Nibble(identifier, last) == 0x0F) {
        while (last >= 0 && Nibble(identifier, last) == 0x0F) --last;
        if (last < ISSUER_ID_MIN_DIGITS - 1) return "*** PAN invalido no certificado";
    }
    for (int16_t i = last; i >= 0; --i) {
        const uint8_t digit = Nibble(identifier, i);
        if (digit > 9 || digit != Nibble(panBytes, i)) return "*** PAN no certificado nao bate";
    }
    return nullptr;
}

// The certificate expiry (BCD MMYY) against the transaction date. Returns null when it is
// valid, or the message of the failed check.
const char* CheckExpiry(const uint8_t* expiry, const char* date) {
    char mmyy[5];
    for (int16_t i = 0; i < 4; ++i) {
        const uint8_t digit = Nibble(expiry, i);
        if (digit > 9) return "*** Val. invalida no certificado";
        mmyy[i] = static_cast<char>('0' + digit);
    }
    mmyy[4] = '\0';
    if (date != nullptr && DateIsBefore(date, "YYYYMMDD", mmyy, "MMYY", 0)) {
        return "*** Certificado expirado";
    }
    return nullptr;
}

// Appends the values of the tags of the SDA Tag List to the static data. Returns null, or the
// message of the failed check. A value that does not fit into the static data buffer fails the
// authentication: the buffer is never written beyond, and the hash would not cover what the
// issuer signed.
const char* AppendTagList(const StoreObject& list) {
    int16_t staticLength = 0;
    uint8_t* staticData = EmvStaticData(&staticLength);
    int16_t i = 0;
    while (i < list.length) {
        uint16_t tag = list.value[i++];
        if ((tag & 0x20) != 0) return "*** Constructed Data Object no SDA Tag List";
        if ((tag & 0x1F) == 0x1F) {
            if (i >= list.length) return "*** SDA Tag List invalido";
            tag = static_cast<uint16_t>(tag << 8 | list.value[i++]);
        }
        StoreObject object;
        if (!Find(tag, &object)) return "*** SDA Tag List com tag desconhecida";
        if (object.length > EMV_STATIC_DATA_SIZE - staticLength) {
            return "*** SDA Tag List excede os dados estaticos";
        }
        if (object.length > 0) {
            std::memcpy(staticData + staticLength, object.value,
                        static_cast<size_t>(object.length));
        }
        staticLength = static_cast<int16_t>(staticLength + object.length);
        EmvStaticDataSetLength(staticLength);
    }
    return nullptr;
}

}  // namespace

int16_t EmvSda(const uint8_t* aid, int16_t aidLength, const char* date) {
    uint8_t* tvr = FirstByte(0x95);
    uint8_t* tsi = FirstByte(0x9B);
    const uint8_t* aip = FirstByte(0x82);

    // 1. The card does not announce SDA.
    if (aip == nullptr || (*aip & AIP1_SDA_SUPPORTED) == 0) {
        SetBits(tvr, TVR1_ODA_NOT_PERFORMED);
        return Fail("*** SDA not supported");
    }

    // 2. Failed until proven otherwise. ICC data missing may already stand for a data object
    // that the record reading missed; only the bit set here is taken back at step 7.
    const bool iccDataMissingBefore = tvr != nullptr && (*tvr & TVR1_ICC_DATA_MISSING) != 0;
    SetBits(tsi, TSI1_ODA_PERFORMED);
    SetBits(tvr, TVR1_SDA_FAILED | TVR1_ICC_DATA_MISSING);

    // 3 to 6. The card's objects.
    StoreObject caIndex, certificate, exponent, signedData;
    if (!Find(0x8F, &caIndex)) return Fail("*** CAPKIdx ausente");
    if (caIndex.length != 1) {
        TraceLine("*** CAPKIdx invalido");
        return PP_ERR_CARD_DATA;
    }
    if (!Find(0x90, &certificate)) return Fail("*** IssPKCert ausente");
    if (!Find(0x9F32, &exponent)) return Fail("*** IssPKExp ausente");
    if (exponent.length < 1 || exponent.length > ISSUER_EXPONENT_MAX) {
        TraceLine("*** Tam. IssPKExp invalido");
        return PP_ERR_CARD_DATA;
    }
    if (!Find(0x93, &signedData)) return Fail("*** SSAppData ausente");

    // 7.
    if (!iccDataMissingBefore) ClearBits(tvr, TVR1_ICC_DATA_MISSING);

    // 8. The CA public key of the application's RID (an AID too short to hold a RID has none).
    uint8_t modulus[RSA_MAX_BYTES];
    int16_t modulusLength = 0;
    uint8_t caExponent[CA_EXPONENT_MAX];
    int16_t caExponentLength = 0;
    if (aid == nullptr || aidLength < RID_BYTES ||
        CaKeyFind(aid, caIndex.value[0], modulus, &modulusLength, caExponent, &caExponentLength) !=
            1) {
        return Fail("*** CAPK ausente");
    }

    // 9.
    const int16_t n = certificate.length;
    if (n != modulusLength) {
        TraceLine("*** tam. IssPKCert <> tam. CAPKMod");
        TraceNumber(n);
        TraceNumber(modulusLength);
        return PP_OK;
    }

    // 10 and 11. The issuer public key certificate.
    uint8_t recovered[RSA_MAX_BYTES];
    if (iRsaPublic(certificate.value, modulus, static_cast<uint16_t>(n), caExponent,
                   static_cast<uint16_t>(caExponentLength), recovered) != RSA_OK) {
        return Fail("*** 1o RSA falhou");
    }
    if (!Framed(recovered, n, CERT_FIXED_BYTES, FORMAT_ISSUER_CERTIFICATE)) {
        return Fail("*** 1o Certificado invalido");
    }

    // 12 to 14. The issuer public key length, its exponent and its remainder.
    const int16_t keyLength = recovered[CERT_KEY_LENGTH];
    if (keyLength > RSA_MAX_BYTES) return Fail("*** Tam. IssPK invalido");
    if (recovered[CERT_EXPONENT_LENGTH] != exponent.length) {
        return Fail("*** Tam. IssPKExp invalido");
    }
    const int16_t keyRoom = static_cast<int16_t>(n - CERT_FIXED_BYTES);
    StoreObject remainder;
    if (keyLength > keyRoom) {
        if (!Find(0x92, &remainder)) {
            SetBits(tvr, TVR1_ICC_DATA_MISSING);
            return Fail("*** IssPKRem ausente");
        }
        if (remainder.length + keyRoom != keyLength) return Fail("*** Tam. IssPKRem invalido");
    }

    // 15 and 16. The certificate's hash.
    if (recovered[CERT_HASH_ALGORITHM] != HASH_SHA1) return Fail("*** Algoritmo hash invalido");
    if (!HashMatches(recovered, n, remainder.value, remainder.length, exponent.value,
                     exponent.length)) {
        return Fail("*** 1o hash invalido");
    }

    // 17 to 19. The certificate belongs to the card's issuer and is still valid.
    StoreObject pan;
    if (!Find(0x5A, &pan)) return PP_ERR_CARD_DATA;
    const char* failed = CheckIssuerIdentifier(recovered + CERT_ISSUER_ID, pan);
    if (failed == nullptr) failed = CheckExpiry(recovered + CERT_EXPIRY, date);
    if (failed != nullptr) return Fail(failed);

    // 20. The SDA Tag List's values join the static data.
    StoreObject tagList;
    if (Find(0x9F4A, &tagList) && tagList.length > 0) {
        failed = AppendTagList(tagList);
        if (failed != nullptr) return Fail(failed);
    }

    // 21 and 22. The issuer public key modulus, in the buffer of the CA modulus.
    if (recovered[CERT_KEY_ALGORITHM] != KEY_ALGORITHM_RSA) {
        return Fail("*** Issuer Public Key Algorithm Indicator invalido");
    }
    const int16_t inCertificate = keyLength < keyRoom ? keyLength : keyRoom;
    std::memcpy(modulus, recovered + CERT_KEY_POSITION, static_cast<size_t>(inCertificate));
    if (remainder.length > 0 && keyLength > keyRoom) {
        std::memcpy(modulus + inCertificate, remainder.value,
                    static_cast<size_t>(remainder.length));
    }

    // 23 to 26. The signed static application data.
    if (signedData.length != keyLength) return Fail("*** Tam. SSAppData invalido");
    if (iRsaPublic(signedData.value, modulus, static_cast<uint16_t>(keyLength), exponent.value,
                   static_cast<uint16_t>(exponent.length), recovered) != RSA_OK) {
        return Fail("*** 2o RSA falhou");
    }
    if (!Framed(recovered, keyLength, SIGNED_FIXED_BYTES, FORMAT_SIGNED_STATIC_DATA)) {
        return Fail("*** 2o Certificado invalido");
    }
    int16_t staticLength = 0;
    const uint8_t* staticData = EmvStaticData(&staticLength);
    if (!HashMatches(recovered, keyLength, staticData, staticLength, nullptr, 0)) {
        return Fail("*** 2o hash invalido");
    }

    // 27.
    ClearBits(tvr, TVR1_SDA_FAILED);
    return PP_OK;
}
