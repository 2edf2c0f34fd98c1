/**
 * \file tornikel.h
 * \brief Host interface of the PIN-pad library (TORNIKEL.dll / libtornikel.so).
 *
 * Every export returns a signed 16-bit result code (PP_OK or a negative PP_ERR_ code;
 * PP_iWaitKey also returns key values), except PP_pszIdentification, which returns a text.
 * On 32-bit Windows all exports and the abort callback use __stdcall (the callee removes the
 * arguments) and undecorated names. 16-bit arguments travel in 32-bit stack slots.
 *
 * Records that the host passes carry their own size in the first 16-bit field. The library
 * accepts, for each record, the sizes given below (44 and 41 for CardRequest, 32 and 30 for
 * the PIN request, 32 for PurseDebitRequest), and also a size equal to sizeof() of either form
 * as compiled for its own platform. In the 32-bit DLL both are the same numbers; on a 64-bit
 * build the natural forms use natural alignment and the packed forms byte packing, so their
 * sizes differ from the 32-bit ones (see the static_asserts at the end of this file).
 *
 * Every call is synchronous and runs on the caller's thread. Waits are made of receive attempts
 * of 250 ms (100 ms pauses when the pad keeps a key buffer) and poll the abort callback between
 * them. TK_CodeText() turns any result into a short English text.
 *
 * Threads: the host calls the exports one at a time. A host that breaks this rule does no
 * harm: every export holds one process-wide lock for its whole call, so that calls made from
 * several threads at once run one after the other (a call waits while another one, perhaps a
 * long customer wait, runs). The lock is recursive: an abort callback, which runs on the
 * calling thread inside a wait, may itself call an export (PP_iDisplay, for example).
 *
 * Usable from C (C11 or later) and C++.
 */
#ifndef TORNIKEL_H
#define TORNIKEL_H

#include <stddef.h>
#include <stdint.h>

/* ---------------------------------------------------------------------------------------------
 * Version: the same numbers as the DLL's version resource (major.minor.patch.0) and the shared
 * library's file name (libtornikel.so.MAJOR, the soname, and libtornikel.so.MAJOR.MINOR.PATCH).
 * A new major version changes the interface; minor versions add to it; patch versions fix.
 * ------------------------------------------------------------------------------------------- */

#define TK_VERSION_MAJOR 1        /* major version: the soname's number */
#define TK_VERSION_MINOR 0        /* minor version */
#define TK_VERSION_PATCH 0        /* patch version */
#define TK_VERSION_STRING "1.0.0" /* "MAJOR.MINOR.PATCH" */
/** The version as one number, MAJOR * 10000 + MINOR * 100 + PATCH, for preprocessor tests. */
#define TK_VERSION (TK_VERSION_MAJOR * 10000 + TK_VERSION_MINOR * 100 + TK_VERSION_PATCH)

#ifndef RC_INVOKED /* the resource compiler reads only the version above */

/* Calling convention: after the return type, also on callback types. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define TK_API __stdcall /* calling convention of the exports and the callback */
#else
#define TK_API /* calling convention of the exports and the callback */
#endif

/* Linkage of the exports: exported while the library itself is built, imported by hosts. */
#if defined(_WIN32)
#if defined(TK_BUILDING_LIBRARY)
#define TK_EXPORT __declspec(dllexport) /* linkage of the exports */
#else
#define TK_EXPORT __declspec(dllimport) /* linkage of the exports */
#endif
#elif defined(TK_BUILDING_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define TK_EXPORT __attribute__((visibility("default"))) /* linkage of the exports */
#else
#define TK_EXPORT /* linkage of the exports */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Result codes
 * ------------------------------------------------------------------------------------------- */

#define PP_OK 0 /* success (for PP_iWaitKey also the confirm key, PP_KEY_CONFIRM) */

/* Key values returned by PP_iWaitKey (digit keys return their character code '0'..'9'). */
#define PP_KEY_CONFIRM 0 /* confirm key '#' */
#define PP_KEY_F1 1      /* function key A */
#define PP_KEY_F2 2      /* function key B */
#define PP_KEY_F3 3      /* function key C */
#define PP_KEY_F4 4      /* fourth function key */
#define PP_KEY_CLEAR 8   /* clear key '*' */

/* Session, link and PIN-pad codes. */
#define PP_ERR_NO_PURSE_CARD -1  /* no purse card in the purse session */
#define PP_ERR_PARAM -2          /* invalid parameter or record size */
#define PP_ERR_TIMEOUT -3        /* time-out */
#define PP_ERR_CANCELLED -4      /* cancelled at the PIN pad or by the abort callback */
#define PP_ERR_ALREADY_OPEN -5   /* PP_iOpen while the session is open */
#define PP_ERR_NOT_OPEN -6       /* the session is not open */
#define PP_ERR_INTERNAL -7       /* internal error, or data that does not fit */
#define PP_ERR_NOT_SUPPORTED -8  /* not supported by this PIN pad or library */
#define PP_ERR_BIN_TABLE -10     /* PP_iGetCard: the configured BIN range file is invalid */
#define PP_ERR_PORT -11          /* serial port cannot be opened or was lost */
#define PP_ERR_COMM -12          /* no answer or communication failure */
#define PP_ERR_BAD_ANSWER -14    /* answer of an unexpected kind */
#define PP_ERR_NO_TRACK -21      /* no valid data for the requested track */
#define PP_ERR_MASTER_KEY -25    /* the PIN pad refused the master key selection */
#define PP_ERR_SLOT -31          /* slot number other than 0 and 1 */
#define PP_ERR_READER_2 -32      /* card reader status '2' */
#define PP_ERR_READER_3 -33      /* card reader status '3' */
#define PP_ERR_READER_ANSWER -34 /* card reader answer unusable, or shorter than a status word */
#define PP_ERR_NOT_READY -35     /* device link or card slot not open */

/* Codes of the chip card steps (results of PP_iGetCard and of the purse exports). */
#define PP_ERR_CARD_APP_FILE -40      /* a card application's directory or data file not found */
#define PP_ERR_PIN_BLOCKED -41        /* the purse card's PIN is blocked */
#define PP_ERR_SAM_REFUSED -42        /* the security module refused the data or cryptogram */
#define PP_ERR_CARD_STRUCTURE -43     /* purse card root, identification or directory unusable */
#define PP_ERR_CARD_EXPIRED -44       /* card expired, grace period included */
#define PP_ERR_CARD_BLOCKED -46       /* the card or application refused its selection */
#define PP_ERR_CARD_CODING -47        /* broken TLV coding or an unexpected card status */
#define PP_ERR_CARD_DATA -48          /* a required data object missing or malformed */
#define PP_ERR_NO_APPLICATION -49     /* no candidate application */
#define PP_ERR_NOT_ACCEPTED -50       /* processing refused by the card, or product not accepted */
#define PP_ERR_DECLINED -51           /* the transaction is declined (AAC), or the card gave a TC */
#define PP_ERR_CARD_NOT_EFFECTIVE -52 /* card not yet effective */
#define PP_ERR_SAM_FAILURE -60        /* any other security module or slot failure */

/* Purse codes. */
#define PP_ERR_PURSE_LOG_END -100     /* no (further) log record */
#define PP_ERR_PURSE_CURRENCY -105    /* the purse's currency differs from the parameters */
#define PP_ERR_PURSE_DISABLED -106    /* the purse parameters refuse the operation */
#define PP_ERR_PURSE_AMOUNT -108      /* amount above the purse balance */
#define PP_ERR_PURSE_CARD_AMOUNT -109 /* amount above the balance held in the card */
#define PP_ERR_PURSE_EXPIRED -110     /* purse expired, grace period included */
#define PP_ERR_PURSE_CARD_DATA -111   /* purse key file or purse file missing or malformed */

/* Purse card status codes (status words of a purse card proper). */
#define PP_ERR_PURSE_REJECTED -150       /* 67xx, 6Dxx, 6900, 6981, 6A00/80/84/86/87/89 */
#define PP_ERR_PURSE_NOT_ALLOWED -151    /* 6482, 6986 */
#define PP_ERR_PURSE_FAILED -152         /* 6200, other 64xx and 66xx */
#define PP_ERR_PURSE_MEMORY -153         /* 65xx */
#define PP_ERR_PURSE_LENGTH -154         /* answer of the wrong length */
#define PP_ERR_PURSE_STATUS -155         /* any other status */
#define PP_ERR_PURSE_VERIFY_RETRY -156   /* 63xx, xx not 00 */
#define PP_ERR_PURSE_VERIFY_BLOCKED -157 /* 6300 */
#define PP_ERR_PURSE_6284 -158           /* 6284 */
#define PP_ERR_PURSE_NOT_FOUND -159      /* 6A82, 6A83, 6A88 */
#define PP_ERR_PURSE_6481 -160           /* 6481 */
#define PP_ERR_PURSE_SECURITY -161       /* 6600, 6681, 6682 */
#define PP_ERR_PURSE_END_REACHED -162    /* 6282 */
#define PP_ERR_PURSE_6287 -163           /* 6287 */
#define PP_ERR_PURSE_ACCESS -164         /* 6982, 6983, 6984, 6985 */

/* Card status codes (ISO/IEC 7816-4 status words of an EMV card). */
#define PP_ERR_CARD_STATUS -180              /* 62xx, 69xx not below, any other SW1 */
#define PP_ERR_VERIFY_FAILED -181            /* 63xx */
#define PP_ERR_AUTH_BLOCKED -182             /* 6983 authentication method blocked */
#define PP_ERR_DATA_INVALIDATED -183         /* 6984 referenced data invalidated */
#define PP_ERR_CONDITIONS_NOT_SATISFIED -184 /* 6985 conditions of use not satisfied */
#define PP_ERR_FUNC_NOT_SUPPORTED -185       /* 6A81 function not supported */
#define PP_ERR_WRONG_PARAMS -186             /* other 6Axx */
#define PP_ERR_RECORD_NOT_FOUND -187         /* 6A83 record not found */
#define PP_ERR_MISSING_DATA -188             /* a required object of the answer is absent */
#define PP_ERR_FILE_INVALIDATED -189         /* 6283 selected file invalidated */

/* Purse parameter records and the purse library (batch, blacklist and parameters). */
#define PP_ERR_PURSE_RECORD_LENGTH -202 /* a parameter record of the wrong length or version */
#define PP_ERR_PURSE_RECORD_CODING -203 /* a parameter record of another type, or a bad field */
#define PP_ERR_NO_PURSE_LIBRARY -211    /* the library is not available */
#define PP_ERR_NO_LIBRARY_FUNCTION -212 /* the library lacks the function */

/* ---------------------------------------------------------------------------------------------
 * Argument values and buffer sizes
 * ------------------------------------------------------------------------------------------- */

#define PP_SLOT_CARD 0 /* customer card slot */
#define PP_SLOT_SAM 1  /* security module slot */

#define PP_POWER_ON 1  /* PP_iSCPower: 0 or 1 power on */
#define PP_POWER_OFF 2 /* PP_iSCPower: power off */

#define PP_CAP_CARD_PRESENT 768 /* 1 byte: 0 no card, 2 card present */
#define PP_CAP_ANSWER 770       /* the answer bytes of the last power-on (at most 15) */
#define PP_CAP_PROTOCOL 772     /* 1 byte: T of the customer card, 0 for the module slot */

#define PP_TRACK_1 1 /* PP_iMagCardRead: track 1 */
#define PP_TRACK_2 2 /* PP_iMagCardRead: track 2 */

#define PP_CAP_ANSWER_MAX 15       /* answer bytes kept from a power-on */
#define PP_SC_ANSWER_SIZE 492      /* PP_iSCTransmit answer buffer (binary card-data mode) */
#define PP_SC_ANSWER_SIZE_TEXT 124 /* the longest answer in text mode */
#define PP_SC_COMMAND_MAX 246      /* longest command (binary mode; 123 in text mode) */
#define PP_SC_COMMAND_MAX_TEXT 123 /* longest command in text mode */

#define PP_STRING_MAX 49       /* PP_iGetString: longest text; the buffer holds it + NUL */
#define PP_DISPLAY_LINE_LEN 16 /* characters per display line */

#define PP_TRACK1_SIZE 81      /* CardRequest.pszTrack1 buffer */
#define PP_TRACK2_SIZE 41      /* CardRequest.pszTrack2 buffer */
#define PP_PAN_SIZE 20         /* CardRequest.pszPan, PP_iMPGetCardInfo PAN buffer */
#define PP_NAME_SIZE 31        /* CardRequest.pszName, PP_iMPGetCardInfo name buffer */
#define PP_TRACK1_DATA_SIZE 61 /* CardRequest.pszTrack1Data buffer */

#define PP_PIN_BLOCK_LEN 16   /* PIN block output: 16 hexadecimal characters, no NUL */
#define PP_ACCOUNT_MAX 19     /* longest account number of a PIN request */
#define PP_WORKING_KEY_LEN 16 /* working key: 16 hexadecimal characters */

#define PP_DEBIT_OUTPUT_SIZE 98           /* debit output record, purse card proper */
#define PP_DEBIT_OUTPUT_SIZE_CURRENCY 100 /* the same in currency mode */
#define PP_DEBIT_OUTPUT_CHIP_LEN 77       /* chip purse record (rest of the buffer: spaces) */
#define PP_LOG_OUTPUT_SIZE 54             /* log output record, purse card proper */
#define PP_LOG_OUTPUT_SIZE_CURRENCY 57    /* the same in currency mode */
#define PP_LOG_OUTPUT_CHIP_LEN 53         /* chip purse record (rest of the buffer: spaces) */
#define PP_SAM_INFO_LEN 16                /* PP_iMPGetSamInfo: 16 hexadecimal characters */

/* CardRequest.wMode (in) */
#define PP_MODE_ANY 0    /* any card */
#define PP_MODE_CREDIT 1 /* credit applications only (out: a credit application) */
#define PP_MODE_DEBIT 2  /* debit applications only (out: a debit application) */
#define PP_MODE_PURSE 3  /* purse only (out: a purse); swipes skip the BIN range check */

/* CardRequest.wCardType (out) */
#define PP_CARD_NONE 0           /* nothing read (set at the start and on failure) */
#define PP_CARD_MAGNETIC 1       /* magnetic stripe */
#define PP_CARD_CHIP_DIRECTORY 2 /* chip card handled through the purse card's directory */
#define PP_CARD_EMV 3            /* EMV credit or debit application */
#define PP_CARD_PURSE 4          /* purse: a purse card proper or a chip purse application */

/* CardRequest.wCvmFlags (out) */
#define PP_CVM_OFFLINE_PIN 0x0001 /* offline PIN verified by the card */
#define PP_CVM_DIRECTORY 0x0002   /* set for cards of type 2 */
#define PP_CVM_ONLINE_PIN 0x0004  /* online PIN required */
#define PP_CVM_SIGNATURE 0x0008   /* signature required */

/* PurseDebitRequest.wLogStatus (out) */
#define PP_LOG_DONE 0     /* the debit and its log entry were completed */
#define PP_LOG_READER 1   /* the log entry failed on the card reader */
#define PP_LOG_FAILED 2   /* the log entry failed otherwise */
#define PP_LOG_NO_PROOF 3 /* no proof of the debit (or no answer to the appended record) */
#define PP_LOG_DEBIT_UNKNOWN 4 /* with an error code: the debit command reached the card but no
                                * usable answer came back (the line, the reader or the card
                                * failed at that moment), so the card may have taken the debit;
                                * check the purse (a new PP_iGetCard) before treating the sale as
                                * unpaid */

/* Record sizes as the 32-bit host compiles them. */
#define PP_CARD_REQUEST_SIZE 44        /* CardRequest.wSize */
#define PP_CARD_REQUEST_PACKED_SIZE 41 /* CardRequestPacked.wSize */
#define PP_PIN_REQUEST_SIZE 32         /* PinRequest.wSize */
#define PP_PIN_REQUEST_SHORT_SIZE 30   /* PinRequestShort.wSize */
#define PP_PURSE_DEBIT_REQUEST_SIZE 32 /* PurseDebitRequest.wSize */
#define PP_PURSE_DEBIT_REQUEST_SIZE_LP64 48 /* PurseDebitRequest.wSize on 64-bit Linux (natural
                                             * alignment of the same fields; 32 is accepted
                                             * too and read with the same layout) */

/* ---------------------------------------------------------------------------------------------
 * Records
 * ------------------------------------------------------------------------------------------- */

/** Abort callback: polled while the library waits; a non-zero result abandons the wait. */
typedef int16_t(TK_API* PP_ABORT_FN)(void);

/** Card request of PP_iGetCard, natural alignment (44 bytes on 32-bit x86). Every output
 * pointer may be null; that output is then not produced. Texts are NUL-terminated. */
typedef struct CardRequest {
    uint16_t wSize;       /* in: 44 (this form) or 41 (CardRequestPacked) */
    int16_t iTimeout;     /* in: seconds to wait for a card; 0 or less: no limit */
    PP_ABORT_FN pfnAbort; /* in: may be null */
    uint16_t wMode;       /* in: PP_MODE_*; out for chip cards: 1 credit, 2 debit, 3 purse */
    const char* pszDate;  /* in: "YYYYMMDD"; null or "00000000": no date */
    char* pszTrack1;      /* out: PP_TRACK1_SIZE bytes: track 1, or a purse's track 1 image */
    char* pszTrack2;      /* out: PP_TRACK2_SIZE bytes: track 2 or its chip equivalent */
    char* pszPan;         /* out: PP_PAN_SIZE bytes: PAN digits */
    char* pszName;        /* out: PP_NAME_SIZE bytes: cardholder name */
    char* pszTrack1Data;  /* out: PP_TRACK1_DATA_SIZE bytes: chip track 1 discretionary data */
    uint16_t wCardType;   /* out: PP_CARD_* */
    uint16_t wCvmFlags;   /* out: PP_CVM_* */
    uint16_t wAppCode;    /* out: application code (AID bytes 6-7, purse or directory code) */
    uint8_t bAppByte;     /* out: a byte of the directory entry of a type 2 card */
} CardRequest;

/** Card request, byte-packed form (41 bytes on 32-bit x86); same fields in the same order.
 * Only wCardType, wCvmFlags, wAppCode and bAppByte are written back; wMode is not updated. */
#pragma pack(push, 1)
typedef struct CardRequestPacked {
    uint16_t wSize;       /* 41 */
    int16_t iTimeout;     /* as CardRequest::iTimeout */
    PP_ABORT_FN pfnAbort; /* as CardRequest::pfnAbort */
    uint16_t wMode;       /* as CardRequest::wMode */
    const char* pszDate;  /* as CardRequest::pszDate */
    char* pszTrack1;      /* as CardRequest::pszTrack1 */
    char* pszTrack2;      /* as CardRequest::pszTrack2 */
    char* pszPan;         /* as CardRequest::pszPan */
    char* pszName;        /* as CardRequest::pszName */
    char* pszTrack1Data;  /* as CardRequest::pszTrack1Data */
    uint16_t wCardType;   /* as CardRequest::wCardType */
    uint16_t wCvmFlags;   /* as CardRequest::wCvmFlags */
    uint16_t wAppCode;    /* as CardRequest::wAppCode */
    uint8_t bAppByte;     /* as CardRequest::bAppByte */
} CardRequestPacked;
#pragma pack(pop)

/** PIN request of PP_iGetPIN, natural alignment (32 bytes on 32-bit x86). */
typedef struct PinRequest {
    uint16_t wSize;            /* in: 32 (this form) or 30 (PinRequestShort) */
    int16_t iTimeout;          /* in: seconds to wait for the PIN; 0: no limit */
    const char* pszMessage;    /* in: two-line text shown during entry; required */
    PP_ABORT_FN pfnAbort;      /* in: may be null */
    const char* pszAccount;    /* in: account number, at most 19 characters; required */
    uint32_t dwReserved;       /* not used */
    uint16_t wMasterKey;       /* in: master key number 0 to 9 (low byte used) */
    const char* pszWorkingKey; /* in: 16 hexadecimal characters; required */
    char* pszPinBlock;         /* out: 16 hexadecimal characters, no NUL; required */
} PinRequest;

/** PIN request, short form (30 bytes on 32-bit x86): byte-packed, the message pointer before
 * the time-out. */
#pragma pack(push, 1)
typedef struct PinRequestShort {
    uint16_t wSize;            /* 30 */
    const char* pszMessage;    /* as PinRequest::pszMessage */
    int16_t iTimeout;          /* as PinRequest::iTimeout */
    PP_ABORT_FN pfnAbort;      /* as PinRequest::pfnAbort */
    const char* pszAccount;    /* as PinRequest::pszAccount */
    uint32_t dwReserved;       /* as PinRequest::dwReserved */
    uint16_t wMasterKey;       /* as PinRequest::wMasterKey */
    const char* pszWorkingKey; /* as PinRequest::pszWorkingKey */
    char* pszPinBlock;         /* as PinRequest::pszPinBlock */
} PinRequestShort;
#pragma pack(pop)

/** Debit request of PP_iMPDebit (32 bytes on 32-bit x86, PP_PURSE_DEBIT_REQUEST_SIZE_LP64 = 48
 * on 64-bit Linux, where wSize holds that size).
 *
 * Debit output record (pOutput), purse card proper: 98 bytes, 100 in currency mode; positions
 * from 1, p = 16 (18 in currency mode): 1-3 transaction number (6 BCD digits), 4 '1', 5 'H',
 * 6-8 day, month, year, 9-11 hour, minute, second (BCD), 12-15 amount (8 BCD digits),
 * [16-17 currency code and nibble B], p product record character, p+1..p+6 '0', p+7..p+16
 * PAN (BCD, B-padded), p+17..p+18 expiry YYMM, p+19..p+20 service code and B, p+21..p+23 card
 * date, p+24..p+25 product code, p+26..p+29 counter, p+30..p+33 00, p+34..p+37 '0',
 * p+38..p+41 purse file (hex), p+42..p+45 new balance, p+46..p+77 proof (hex), p+78..p+81
 * answer status (hex), p+82 CR.
 * Chip purse application: 77 bytes, the rest of the buffer spaces: 1-3 transaction number,
 * 4 '4', 5 'H', 6-11 date and time, 12-16 amount (10 BCD digits), 17-18 currency code and B,
 * then card number, expiry, effective date as stored, product code, counter + 1 (6 digits),
 * new balance (10 digits), 16 hex characters of counter + 1, 16 hex characters of the card's
 * answer, CR. */
typedef struct PurseDebitRequest {
    uint16_t wSize;          /* in: 32 */
    int16_t iTimeout;        /* in: seconds for the confirmation and the PIN; 0 or less: none */
    PP_ABORT_FN pfnAbort;    /* in: may be null */
    uint32_t dwAmount;       /* in: amount in the smallest currency unit; 0 is refused */
    uint16_t wTransNo;       /* in: the host's transaction number */
    const char* pszDateTime; /* in: "YYYYMMDDhhmmss"; required */
    uint8_t* pOutput;        /* out: PP_DEBIT_OUTPUT_SIZE(_CURRENCY) bytes: debit output */
    uint16_t wReceipt;       /* out: 1 when a receipt is to be printed */
    uint16_t wLogStatus;     /* out: PP_LOG_* */
    uint32_t dwReserved;     /* not used */
} PurseDebitRequest;

/* Log output record of PP_iMPReadLog (text, no NUL), purse card proper 54 characters (57 in
 * currency mode), chip purse 53 characters (the rest of the buffer spaces): 1-7 counter (5
 * digits) and kind (2 digits), 8-15 amount ("% 8lu"), 16-23 balance ("% 8lu"), [3 spaces in
 * currency mode], then terminal identification (9 digits), terminal data (2 digits) and
 * product character (1 hex digit), or 15 digits for a chip purse, transaction number (5
 * digits), date and time YYMMDDhhmm (10 digits), and for a purse card proper 4 trailing
 * characters. */

/* ---------------------------------------------------------------------------------------------
 * Exports (ordinals in parentheses)
 *
 * Every export except PP_iOpen and PP_pszIdentification first checks that the session is open
 * (PP_ERR_NOT_OPEN, -6); some clear their outputs before that check, as stated. Time-outs are in
 * whole seconds. Besides the codes listed, any call that talks to the PIN pad can give
 * PP_ERR_PORT (-11, the port was lost), PP_ERR_COMM (-12, no answer), PP_ERR_BAD_ANSWER (-14),
 * PP_ERR_NOT_READY (-35) and PP_ERR_INTERNAL (-7).
 * ------------------------------------------------------------------------------------------- */

/**
 * (1) Opens the session: reads PPTUKO.INI (and the trace setting), opens the serial port of
 * "PinPad"/"Config", finds the PIN pad's speed and reads its identification. Waits for the
 * PIN pad's answers only (a few seconds at most when nothing answers).
 * \return PP_OK; PP_ERR_ALREADY_OPEN (-5) when the session is open (nothing changes);
 *         PP_ERR_PORT (-11) the port cannot be opened; PP_ERR_COMM (-12) no PIN pad answers;
 *         PP_ERR_BAD_ANSWER (-14); PP_ERR_INTERNAL (-7) a serial driver library's own code.
 *         A failed open leaves the session closed; it may be called again.
 */
TK_EXPORT int16_t TK_API PP_iOpen(void);
/**
 * (2) Closes the session: unloads the purse parameter library, releases the card slots and
 * closes the port.
 * \return PP_OK once the session was open (also when the port does not close cleanly);
 *         PP_ERR_NOT_OPEN (-6).
 */
TK_EXPORT int16_t TK_API PP_iClose(void);
/**
 * (3) The PIN pad's identification text, as read by the last successful PP_iOpen. No guard.
 * \return a NUL-terminated text owned by the library: empty before the first successful open,
 *         still readable after PP_iClose.
 */
TK_EXPORT const char* TK_API PP_pszIdentification(void);

/**
 * (10) Shows a two-line text: a CR (0x0D) separates line 1 from line 2; each line is shown as
 * 16 characters (shorter lines padded with spaces, longer ones cut); text after a second CR is
 * ignored. The empty text clears the display. Does not wait for the customer.
 * \param text NUL-terminated text.
 * \return PP_OK; PP_ERR_NOT_OPEN (-6); link codes (-11, -12, -35).
 */
TK_EXPORT int16_t TK_API PP_iDisplay(const char* text);
/**
 * (11) Online PIN entry: shows the message, the customer types 4 to 10 digits and confirms,
 * and the PIN pad returns the PIN block enciphered under the working key, which it deciphers
 * with its master key \p wMasterKey. The PIN itself never reaches the library. The display is
 * cleared afterwards, whatever the result.
 * \param request a PinRequest (wSize 32) or PinRequestShort (wSize 30). Its iTimeout is in
 *        seconds; 0 waits without limit (until the PIN pad answers, the customer cancels or the
 *        abort callback asks to stop). The abort callback is polled about every 250 ms.
 * \return PP_OK with 16 hexadecimal characters (no NUL) in pszPinBlock;
 *         PP_ERR_PARAM (-2) a wrong wSize or a null message, account, working key or PIN block
 *         pointer (nothing written), an account number of more than 19 characters or a master
 *         key above 9; PP_ERR_NOT_OPEN (-6, the PIN block holds 16 spaces);
 *         PP_ERR_TIMEOUT (-3); PP_ERR_CANCELLED (-4) the cancel key or the abort callback;
 *         PP_ERR_MASTER_KEY (-25) the PIN pad refused the master key; PP_ERR_COMM (-12);
 *         PP_ERR_BAD_ANSWER (-14). The PIN block output holds 16 spaces after any failure
 *         that came after the record checks.
 */
TK_EXPORT int16_t TK_API PP_iGetPIN(PinRequest* request);
/**
 * (12) Waits for a swiped or inserted card and reads it. Shows "    Insira ou\r passe o cartao"
 * and waits, all at once, for a swipe, a chip card in slot 0, the cancel key, the abort callback
 * and the deadline. A swiped card whose BIN range says it has a chip is refused with "Cartao
 * com chip\rInsira o cartao" and the wait goes on. A chip card is processed as a purse card or
 * through EMV (application menu, offline PIN, first GENERATE AC) before the call returns.
 * \param request a CardRequest (wSize 44) or CardRequestPacked (wSize 41). iTimeout is in
 *        seconds for the card to come; 0 or less waits without limit. The chip steps use the same
 *        value for the application menu and the PIN entry. The abort callback is polled about
 *        every second while no card is there, and about every 250 ms inside the chip steps.
 * \return PP_OK with the record filled (wCardType PP_CARD_*);
 *         PP_ERR_NOT_OPEN (-6); PP_ERR_BIN_TABLE (-10) the configured BIN range file is invalid;
 *         PP_ERR_PARAM (-2) wSize neither form (nothing written) or wMode not 0 to 3;
 *         PP_ERR_TIMEOUT (-3) no card before the deadline; PP_ERR_CANCELLED (-4) the cancel key
 *         or the abort callback; PP_ERR_NO_TRACK (-21) a swipe without usable tracks;
 *         the chip steps' codes: -40 to -60 (card and security module), -100 to -164 (purse),
 *         -180 to -189 (card status words), -202 to -212 (purse parameters and their library);
 *         link and card reader codes (-12, -14, -32 to -35). After any failure every output is
 *         cleared (texts empty, wCardType, wCvmFlags, wAppCode and bAppByte 0).
 */
TK_EXPORT int16_t TK_API PP_iGetCard(CardRequest* request);
/**
 * (13) Lets the customer type a text on the keypad (confirm ends it). The prompt is shown on
 * line 1 (at most 16 characters, up to the first control character), what is typed on line 2
 * ('*' for each character when hidden). The display is cleared afterwards.
 * \param prompt text for line 1, or null for none.
 * \param maxLength most characters, 1 to 49 (larger values count as 49).
 * \param timeout seconds the PIN pad waits, 1 to 255; 0, negative or above 255 count as 255.
 * \param hidden non-zero: show '*' instead of the characters.
 * \param abort abort callback (may be null), polled about every 250 ms.
 * \param output buffer of maxLength + 1 bytes (PP_STRING_MAX + 1 is always enough); empty
 *        text before the guard and after any failure.
 * \return PP_OK; PP_ERR_NOT_OPEN (-6); PP_ERR_PARAM (-2) maxLength below 1;
 *         PP_ERR_CANCELLED (-4) the cancel key, the PIN pad's own time-out or the abort callback;
 *         PP_ERR_COMM (-12) nothing arrived within 1.5 times the time-out; PP_ERR_BAD_ANSWER
 *         (-14).
 */
TK_EXPORT int16_t TK_API PP_iGetString(const char* prompt, int16_t maxLength, int16_t timeout,
                                       int32_t hidden, PP_ABORT_FN abort, char* output);
/**
 * (14) Waits for one key.
 * \param timeout seconds. On PIN pads that keep a key buffer (model letter 'C' of
 *        "PinPad"/"Config") 0 polls once and returns at once, a negative value waits without
 *        limit. On the others the PIN pad waits 1 to 255 s (other values count as 255), and
 *        0 gives PP_ERR_TIMEOUT at once unless the model letter is 'C'.
 * \param abort abort callback (may be null), polled about every 250 ms (100 ms with a key
 *        buffer).
 * \return a key value: '0'..'9' (48 to 57) for the digits, PP_KEY_CONFIRM (0), PP_KEY_F1 to
 *         PP_KEY_F3 (1 to 3), PP_KEY_CLEAR (8); or a code: PP_ERR_TIMEOUT (-3), PP_ERR_CANCELLED
 *         (-4) the cancel key or the abort callback, PP_ERR_NOT_OPEN (-6), PP_ERR_INTERNAL (-7)
 *         a key the library does not know, PP_ERR_COMM (-12), PP_ERR_BAD_ANSWER (-14).
 *         Note that PP_KEY_CONFIRM is 0, the same number as PP_OK.
 */
TK_EXPORT int16_t TK_API PP_iWaitKey(int16_t timeout, PP_ABORT_FN abort);

/**
 * (15) Waits for a magnetic stripe swipe; PP_iMagCardRead then reads its tracks. Releases the
 * card slots first (the PIN pad's magnetic reader is on only while no slot is in use). A swipe
 * made before the call and not yet taken is returned at once.
 * \param timeout seconds; 0 looks once and returns; negative waits without limit.
 * \param abort abort callback (may be null), polled about every 250 ms.
 * \return PP_OK a card was swiped; PP_ERR_TIMEOUT (-3); PP_ERR_CANCELLED (-4) the abort
 *         callback or the cancel key; PP_ERR_NOT_OPEN (-6); PP_ERR_BAD_ANSWER (-14) a message
 *         other than a swipe arrived.
 */
TK_EXPORT int16_t TK_API PP_iMagCardWait(int16_t timeout, PP_ABORT_FN abort);
/**
 * (16) Reads a track of the last swipe. Does not wait.
 * \param track PP_TRACK_1 or PP_TRACK_2.
 * \param size size of output in bytes, NUL included (PP_TRACK1_SIZE, PP_TRACK2_SIZE).
 * \param output the track's characters; empty text before the guard and after any failure.
 * \return PP_OK; PP_ERR_PARAM (-2) track below 1 or above 3; PP_ERR_NOT_SUPPORTED (-8) track 3;
 *         PP_ERR_NOT_OPEN (-6); PP_ERR_NO_TRACK (-21) no valid data for that track;
 *         PP_ERR_COMM (-12) the swipe message is incomplete.
 */
TK_EXPORT int16_t TK_API PP_iMagCardRead(int16_t track, int16_t size, char* output);
/**
 * (17) Powers the card of a slot on or off. Waits for the card reader's answer (at most 5 s).
 * \param slot PP_SLOT_CARD (0) or PP_SLOT_SAM (1).
 * \param action 0 or PP_POWER_ON (1): power on; PP_POWER_OFF (2): power off (nothing is sent).
 * \return PP_OK; PP_ERR_NOT_OPEN (-6); PP_ERR_SLOT (-31); PP_ERR_PARAM (-2) another action;
 *         PP_ERR_READER_2 (-32) no card in the slot; PP_ERR_READER_3 (-33); PP_ERR_READER_ANSWER
 *         (-34); PP_ERR_COMM (-12) the card reader did not answer.
 */
TK_EXPORT int16_t TK_API PP_iSCPower(int16_t slot, int16_t action);
/**
 * (18) Answers a capability request about a slot.
 * \param slot PP_SLOT_CARD or PP_SLOT_SAM.
 * \param request PP_CAP_CARD_PRESENT, PP_CAP_ANSWER or PP_CAP_PROTOCOL (771 gives a byte 0).
 * \param length out: the number of bytes written to data; 0 first and after any failure.
 * \param data out: 1 byte, or up to PP_CAP_ANSWER_MAX bytes for PP_CAP_ANSWER.
 * \return PP_OK; PP_ERR_NOT_OPEN (-6); PP_ERR_SLOT (-31); PP_ERR_PARAM (-2) an unknown request;
 *         PP_ERR_NOT_SUPPORTED (-8) request 769; PP_ERR_READER_ANSWER (-34); PP_ERR_COMM (-12).
 */
TK_EXPORT int16_t TK_API PP_iSCGetCapabilities(int16_t slot, int16_t request, int16_t* length,
                                               uint8_t* data);
/**
 * (19) Sends a command (APDU) to the card of a slot and returns its answer. Waits for the card
 * reader (at most 5 s per answer frame). The exchange is written to the trace, with cardholder
 * data masked.
 * \param slot PP_SLOT_CARD or PP_SLOT_SAM.
 * \param commandLength bytes of command: at most PP_SC_COMMAND_MAX (246) when the PIN pad works
 *        in binary card-data mode, PP_SC_COMMAND_MAX_TEXT (123) otherwise.
 * \param command the command bytes.
 * \param answerLength out: bytes written, SW1 SW2 included; 0 first and after any failure.
 * \param answer out: PP_SC_ANSWER_SIZE (492) bytes; the data followed by SW1 SW2.
 * \return PP_OK (the card answered; judge its status word); PP_ERR_NOT_OPEN (-6); PP_ERR_SLOT
 *         (-31); PP_ERR_INTERNAL (-7) a command too long; PP_ERR_READER_ANSWER (-34) the card
 *         reader's answer is unusable or reports a failure; PP_ERR_COMM (-12) no answer;
 *         PP_ERR_NOT_READY (-35).
 */
TK_EXPORT int16_t TK_API PP_iSCTransmit(int16_t slot, int16_t commandLength, const uint8_t* command,
                                        int16_t* answerLength, uint8_t* answer);
/**
 * (20) Waits until the customer takes the card out of slot 0, alternating the text with
 * "    RETIRE O\r     CARTAO". Without a card the text (if any) is shown for \p seconds.
 * \param text text to show, or null.
 * \param seconds 1 to 30: how long the text stays when there is no card; while a card is in the
 *        slot the call waits without limit.
 * \return PP_OK; PP_ERR_PARAM (-2) seconds outside 1 to 30; PP_ERR_NOT_OPEN (-6); the codes of
 *         the card presence request and the display (-12, -31 to -35).
 */
TK_EXPORT int16_t TK_API PP_iRemoveCard(const char* text, int16_t seconds);
/**
 * (21) Offline PIN verification by the card: the customer types the PIN at the PIN pad, which
 * sends VERIFY with the given header and PIN block format to the card (PIN pads of the second
 * generation; with older ones the library reads the PIN and sends the command itself). The
 * display is cleared afterwards.
 * \param slot PP_SLOT_CARD normally.
 * \param prompt text shown during entry (at most 16 characters).
 * \param timeout seconds; on PIN pads of the second generation 0 or above 999 count as 999; on
 *        older ones as for PP_iGetString (1 to 255, other values 255).
 * \param header the 4 header bytes of VERIFY (CLA INS P1 P2, usually 00 20 00 80).
 * \param format PIN block format: its low four bits form the block's control nibble (2 for the
 *        EMV plaintext PIN block); 14 or 15 pack the digits two to a byte with F padding.
 * \param abort abort callback (may be null), polled about every 250 ms.
 * \param sw out: the card's SW1 SW2 (for example 90 00, or 63 Cx for a wrong PIN).
 * \return PP_OK the card answered (judge \p sw); PP_ERR_NOT_OPEN (-6); PP_ERR_SLOT (-31);
 *         PP_ERR_TIMEOUT (-3); PP_ERR_CANCELLED (-4) the cancel key or the abort callback;
 *         PP_ERR_READER_2 (-32) no card; PP_ERR_READER_ANSWER (-34) an answer shorter than a
 *         status word or an unusable card reader answer; PP_ERR_PARAM (-2) the PIN pad refused
 *         the request; PP_ERR_COMM (-12).
 */
TK_EXPORT int16_t TK_API PP_iSCVerifyPIN(int16_t slot, const char* prompt, int16_t timeout,
                                         const uint8_t* header, int16_t format, PP_ABORT_FN abort,
                                         uint8_t* sw);

/**
 * (40) Shows the purse balance ("SALDO DISPONIVEL"), or \p text instead when the purse
 * parameters hide the balance, and gives the balance.
 * \param text two-line text shown when the balance is not to be shown.
 * \param balance out: the balance in the smallest currency unit; 0 on any failure.
 * \return PP_OK; PP_ERR_NO_PURSE_CARD (-1) no purse read by the last PP_iGetCard;
 *         PP_ERR_NOT_OPEN (-6); the display's codes.
 */
TK_EXPORT int16_t TK_API PP_iMPCheckPurse(const char* text, uint32_t* balance);
/**
 * (41) Invalidates the purse when the purse parameters ask for it (the host searches its
 * blacklist itself).
 * \param done out (may be null): 1 when nothing was done, 0 when the invalidation was tried.
 * \return PP_OK; PP_ERR_NO_PURSE_CARD (-1); PP_ERR_NOT_OPEN (-6); purse card and security
 *         module codes (-42, -60, -150 to -164).
 */
TK_EXPORT int16_t TK_API PP_iMPBlackList(uint16_t* done);
/**
 * (42) Debits the purse of the last card read: may ask the customer to confirm the amount
 * (any key other than confirm ends the call with that key's value) and to type the PIN, then
 * sends the protected debit and writes the card's log. Every attempt past the confirmation ends
 * the purse session, whatever its result: a further purse call needs a new PP_iGetCard.
 * \param request a PurseDebitRequest; its iTimeout is in seconds for the confirmation and the
 *        PIN entry, 0 or less without limit.
 * \return PP_OK with the debit output record and wReceipt, wLogStatus set; PP_ERR_PARAM (-2)
 *         wSize not 32 or an amount of 0; PP_ERR_NO_PURSE_CARD (-1); PP_ERR_NOT_OPEN (-6);
 *         PP_ERR_PURSE_DISABLED (-106); PP_ERR_PURSE_AMOUNT (-108); PP_ERR_PURSE_CARD_AMOUNT
 *         (-109); PP_ERR_PURSE_EXPIRED (-110); PP_ERR_PURSE_CARD_DATA (-111);
 *         PP_ERR_PIN_BLOCKED (-41); PP_ERR_SAM_REFUSED (-42), PP_ERR_SAM_FAILURE (-60);
 *         PP_ERR_CARD_CODING (-47), PP_ERR_CARD_DATA (-48); PP_ERR_NO_PURSE_LIBRARY (-211),
 *         PP_ERR_NO_LIBRARY_FUNCTION (-212); the purse card's status codes (-150 to -164);
 *         a key value when the customer did not confirm.
 */
TK_EXPORT int16_t TK_API PP_iMPDebit(PurseDebitRequest* request);
/**
 * (43) Shows the purse balance ("SALDO DISPONIVEL" and the amount).
 * \return PP_OK; PP_ERR_NO_PURSE_CARD (-1); PP_ERR_NOT_OPEN (-6); PP_ERR_PURSE_DISABLED (-106)
 *         the purse parameters hide the balance; the display's codes.
 */
TK_EXPORT int16_t TK_API PP_iMPShowBalance(void);
/**
 * (44) Gives the next record of the purse's log, one per call in the card's order; after the
 * last one PP_ERR_PURSE_LOG_END once, and the next call starts again.
 * \param output PP_LOG_OUTPUT_SIZE (54) characters, PP_LOG_OUTPUT_SIZE_CURRENCY (57) in
 *        currency mode; filled with spaces first; no NUL.
 * \return PP_OK; PP_ERR_PURSE_LOG_END (-100); PP_ERR_NO_PURSE_CARD (-1); PP_ERR_NOT_OPEN (-6);
 *         PP_ERR_PURSE_DISABLED (-106); PP_ERR_CARD_CODING (-47); the purse card's codes.
 */
TK_EXPORT int16_t TK_API PP_iMPReadLog(char* output);
/**
 * (45) Gives the purse card's PAN and cardholder name.
 * \param pan out: PP_PAN_SIZE bytes, empty on failure.
 * \param name out: PP_NAME_SIZE bytes, empty on failure.
 * \return PP_OK; PP_ERR_NO_PURSE_CARD (-1); PP_ERR_NOT_OPEN (-6).
 */
TK_EXPORT int16_t TK_API PP_iMPGetCardInfo(char* pan, char* name);
/**
 * (46) Gives the security module's identity. Powers the module for the call.
 * \param output out: PP_SAM_INFO_LEN (16) hexadecimal characters, no NUL.
 * \return PP_OK; PP_ERR_NOT_OPEN (-6); PP_ERR_INTERNAL (-7) a module of the interindustry kind;
 *         security module codes (-42, -60); card reader codes (-32 to -34).
 */
TK_EXPORT int16_t TK_API PP_iMPGetSamInfo(char* output);
/**
 * (47) Gives the purse balance without showing it.
 * \param balance out: the balance in the smallest currency unit; 0 on any failure.
 * \return PP_OK; PP_ERR_NO_PURSE_CARD (-1); PP_ERR_NOT_OPEN (-6).
 */
TK_EXPORT int16_t TK_API PP_iMPGetBalance(uint32_t* balance);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------------------------------
 * Code texts (header only: these are inline functions, not exports of the library)
 * ------------------------------------------------------------------------------------------- */

/**
 * Every result code with its name and a short English text, one X(NAME, "text") per code,
 * for hosts that build tables of their own:
 * \code
 * #define MY_ROW(name, text) {name, #name, text},
 * static const struct { int16_t code; const char *name, *text; } rows[] = {
 *     TK_CODE_LIST(MY_ROW)};
 * \endcode
 */
#define TK_CODE_LIST(X)                                                                    \
    X(PP_OK, "success")                                                                    \
    X(PP_ERR_NO_PURSE_CARD, "no purse card in the purse session")                          \
    X(PP_ERR_PARAM, "invalid parameter or record size")                                    \
    X(PP_ERR_TIMEOUT, "time-out")                                                          \
    X(PP_ERR_CANCELLED, "cancelled at the PIN pad or by the host")                         \
    X(PP_ERR_ALREADY_OPEN, "the session is already open")                                  \
    X(PP_ERR_NOT_OPEN, "the session is not open")                                          \
    X(PP_ERR_INTERNAL, "internal error, or data that does not fit")                        \
    X(PP_ERR_NOT_SUPPORTED, "not supported by this PIN pad or library")                    \
    X(PP_ERR_BIN_TABLE, "the BIN range file is invalid")                                   \
    X(PP_ERR_PORT, "the serial port cannot be opened or was lost")                         \
    X(PP_ERR_COMM, "no answer from the PIN pad, or a communication failure")               \
    X(PP_ERR_BAD_ANSWER, "unexpected answer from the PIN pad")                             \
    X(PP_ERR_NO_TRACK, "no valid data on the requested track")                             \
    X(PP_ERR_MASTER_KEY, "the PIN pad refused the master key")                             \
    X(PP_ERR_SLOT, "no such card slot")                                                    \
    X(PP_ERR_READER_2, "no card in the slot (card reader status 2)")                       \
    X(PP_ERR_READER_3, "the card is not powered (card reader status 3)")                   \
    X(PP_ERR_READER_ANSWER, "unusable answer from the card reader")                        \
    X(PP_ERR_NOT_READY, "the PIN pad link or card slot is not open")                       \
    X(PP_ERR_CARD_APP_FILE, "a card application file was not found")                       \
    X(PP_ERR_PIN_BLOCKED, "the card's PIN is blocked")                                     \
    X(PP_ERR_SAM_REFUSED, "the security module refused the card's data")                   \
    X(PP_ERR_CARD_STRUCTURE, "the purse card's structure is unusable")                     \
    X(PP_ERR_CARD_EXPIRED, "the card has expired")                                         \
    X(PP_ERR_CARD_BLOCKED, "the card or application is blocked")                           \
    X(PP_ERR_CARD_CODING, "badly coded card data or an unexpected card status")            \
    X(PP_ERR_CARD_DATA, "required card data missing or malformed")                         \
    X(PP_ERR_NO_APPLICATION, "no application of the card can be used")                     \
    X(PP_ERR_NOT_ACCEPTED, "the card refused the transaction, or product not accepted")    \
    X(PP_ERR_DECLINED, "the transaction was declined by the card")                         \
    X(PP_ERR_CARD_NOT_EFFECTIVE, "the card is not yet effective")                          \
    X(PP_ERR_SAM_FAILURE, "security module failure")                                       \
    X(PP_ERR_PURSE_LOG_END, "no further purse log record")                                 \
    X(PP_ERR_PURSE_CURRENCY, "the purse's currency differs from the parameters")           \
    X(PP_ERR_PURSE_DISABLED, "the purse parameters do not allow this operation")           \
    X(PP_ERR_PURSE_AMOUNT, "amount above the purse balance")                               \
    X(PP_ERR_PURSE_CARD_AMOUNT, "amount above the balance held in the card")               \
    X(PP_ERR_PURSE_EXPIRED, "the purse has expired")                                       \
    X(PP_ERR_PURSE_CARD_DATA, "the purse card's key file or purse file is unusable")       \
    X(PP_ERR_PURSE_REJECTED, "the purse card rejected the command")                        \
    X(PP_ERR_PURSE_NOT_ALLOWED, "the purse card does not allow the command")               \
    X(PP_ERR_PURSE_FAILED, "the purse card's command failed")                              \
    X(PP_ERR_PURSE_MEMORY, "purse card memory failure")                                    \
    X(PP_ERR_PURSE_LENGTH, "purse card answer of the wrong length")                        \
    X(PP_ERR_PURSE_STATUS, "unexpected purse card status")                                 \
    X(PP_ERR_PURSE_VERIFY_RETRY, "wrong purse PIN, tries left")                            \
    X(PP_ERR_PURSE_VERIFY_BLOCKED, "wrong purse PIN, no tries left")                       \
    X(PP_ERR_PURSE_6284, "purse card status 6284")                                         \
    X(PP_ERR_PURSE_NOT_FOUND, "purse card file or record not found")                       \
    X(PP_ERR_PURSE_6481, "purse card status 6481")                                         \
    X(PP_ERR_PURSE_SECURITY, "purse card security failure")                                \
    X(PP_ERR_PURSE_END_REACHED, "end of the purse card's file reached")                    \
    X(PP_ERR_PURSE_6287, "purse card status 6287")                                         \
    X(PP_ERR_PURSE_ACCESS, "purse card access conditions not satisfied")                   \
    X(PP_ERR_CARD_STATUS, "unexpected card status")                                        \
    X(PP_ERR_VERIFY_FAILED, "the card's verification failed")                              \
    X(PP_ERR_AUTH_BLOCKED, "the card's authentication method is blocked")                  \
    X(PP_ERR_DATA_INVALIDATED, "the card's referenced data is invalidated")                \
    X(PP_ERR_CONDITIONS_NOT_SATISFIED, "the card's conditions of use are not satisfied")   \
    X(PP_ERR_FUNC_NOT_SUPPORTED, "the card does not support the function")                 \
    X(PP_ERR_WRONG_PARAMS, "the card refused the command's parameters")                    \
    X(PP_ERR_RECORD_NOT_FOUND, "card record not found")                                    \
    X(PP_ERR_MISSING_DATA, "a required object is missing from the card's answer")          \
    X(PP_ERR_FILE_INVALIDATED, "the card's selected file is invalidated")                  \
    X(PP_ERR_PURSE_RECORD_LENGTH, "purse parameter record of the wrong length or version") \
    X(PP_ERR_PURSE_RECORD_CODING, "purse parameter record badly coded")                    \
    X(PP_ERR_NO_PURSE_LIBRARY, "the purse parameter library is not available")             \
    X(PP_ERR_NO_LIBRARY_FUNCTION, "the purse parameter library lacks a function")

/** One case of TK_CodeText(): used inside TK_CODE_LIST only. */
#define TK_CODE_TEXT_CASE(name, text) \
    case name:                        \
        return text;
/** One case of TK_CodeName(): used inside TK_CODE_LIST only. */
#define TK_CODE_NAME_CASE(name, text) \
    case name:                        \
        return #name;

/**
 * A short English text for a result code, for logs and operator screens: TK_CodeText(-3) is
 * "time-out". Header only, no export. Key values of PP_iWaitKey are not codes: PP_KEY_CONFIRM
 * (0) gives "success", and the other key values "unknown code".
 * \param code a result of an export.
 * \return a static text; "unknown code" for a value that is no code of this library.
 */
static inline const char* TK_CodeText(int code) {
    switch (code) {
        TK_CODE_LIST(TK_CODE_TEXT_CASE)
        default:
            return "unknown code";
    }
}

/**
 * The name of a result code as in this header: TK_CodeName(-3) is "PP_ERR_TIMEOUT".
 * \param code a result of an export.
 * \return a static text; "unknown code" for a value that is no code of this library.
 */
static inline const char* TK_CodeName(int code) {
    switch (code) {
        TK_CODE_LIST(TK_CODE_NAME_CASE)
        default:
            return "unknown code";
    }
}

/* ---------------------------------------------------------------------------------------------
 * Layout checks
 * ------------------------------------------------------------------------------------------- */

#if defined(__cplusplus)
#define TK_STATIC_ASSERT(cond, msg) static_assert(cond, msg) /* a compile-time layout check */
#else
#define TK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg) /* a compile-time layout check */
#endif

#if defined(_M_IX86) || defined(__i386__)
TK_STATIC_ASSERT(sizeof(CardRequest) == 44, "CardRequest is 44 bytes");
TK_STATIC_ASSERT(offsetof(CardRequest, iTimeout) == 2, "CardRequest.iTimeout");
TK_STATIC_ASSERT(offsetof(CardRequest, pfnAbort) == 4, "CardRequest.pfnAbort");
TK_STATIC_ASSERT(offsetof(CardRequest, wMode) == 8, "CardRequest.wMode");
TK_STATIC_ASSERT(offsetof(CardRequest, pszDate) == 12, "CardRequest.pszDate");
TK_STATIC_ASSERT(offsetof(CardRequest, pszTrack1) == 16, "CardRequest.pszTrack1");
TK_STATIC_ASSERT(offsetof(CardRequest, pszTrack2) == 20, "CardRequest.pszTrack2");
TK_STATIC_ASSERT(offsetof(CardRequest, pszPan) == 24, "CardRequest.pszPan");
TK_STATIC_ASSERT(offsetof(CardRequest, pszName) == 28, "CardRequest.pszName");
TK_STATIC_ASSERT(offsetof(CardRequest, pszTrack1Data) == 32, "CardRequest.pszTrack1Data");
TK_STATIC_ASSERT(offsetof(CardRequest, wCardType) == 36, "CardRequest.wCardType");
TK_STATIC_ASSERT(offsetof(CardRequest, wCvmFlags) == 38, "CardRequest.wCvmFlags");
TK_STATIC_ASSERT(offsetof(CardRequest, wAppCode) == 40, "CardRequest.wAppCode");
TK_STATIC_ASSERT(offsetof(CardRequest, bAppByte) == 42, "CardRequest.bAppByte");

TK_STATIC_ASSERT(sizeof(CardRequestPacked) == 41, "CardRequestPacked is 41 bytes");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pfnAbort) == 4, "CardRequestPacked.pfnAbort");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, wMode) == 8, "CardRequestPacked.wMode");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pszDate) == 10, "CardRequestPacked.pszDate");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pszTrack1) == 14, "CardRequestPacked.pszTrack1");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pszTrack2) == 18, "CardRequestPacked.pszTrack2");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pszPan) == 22, "CardRequestPacked.pszPan");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pszName) == 26, "CardRequestPacked.pszName");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, pszTrack1Data) == 30,
                 "CardRequestPacked.pszTrack1Data");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, wCardType) == 34, "CardRequestPacked.wCardType");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, wCvmFlags) == 36, "CardRequestPacked.wCvmFlags");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, wAppCode) == 38, "CardRequestPacked.wAppCode");
TK_STATIC_ASSERT(offsetof(CardRequestPacked, bAppByte) == 40, "CardRequestPacked.bAppByte");

TK_STATIC_ASSERT(sizeof(PinRequest) == 32, "PinRequest is 32 bytes");
TK_STATIC_ASSERT(offsetof(PinRequest, iTimeout) == 2, "PinRequest.iTimeout");
TK_STATIC_ASSERT(offsetof(PinRequest, pszMessage) == 4, "PinRequest.pszMessage");
TK_STATIC_ASSERT(offsetof(PinRequest, pfnAbort) == 8, "PinRequest.pfnAbort");
TK_STATIC_ASSERT(offsetof(PinRequest, pszAccount) == 12, "PinRequest.pszAccount");
TK_STATIC_ASSERT(offsetof(PinRequest, dwReserved) == 16, "PinRequest.dwReserved");
TK_STATIC_ASSERT(offsetof(PinRequest, wMasterKey) == 20, "PinRequest.wMasterKey");
TK_STATIC_ASSERT(offsetof(PinRequest, pszWorkingKey) == 24, "PinRequest.pszWorkingKey");
TK_STATIC_ASSERT(offsetof(PinRequest, pszPinBlock) == 28, "PinRequest.pszPinBlock");

TK_STATIC_ASSERT(sizeof(PinRequestShort) == 30, "PinRequestShort is 30 bytes");
TK_STATIC_ASSERT(offsetof(PinRequestShort, pszMessage) == 2, "PinRequestShort.pszMessage");
TK_STATIC_ASSERT(offsetof(PinRequestShort, iTimeout) == 6, "PinRequestShort.iTimeout");
TK_STATIC_ASSERT(offsetof(PinRequestShort, pfnAbort) == 8, "PinRequestShort.pfnAbort");
TK_STATIC_ASSERT(offsetof(PinRequestShort, pszAccount) == 12, "PinRequestShort.pszAccount");
TK_STATIC_ASSERT(offsetof(PinRequestShort, dwReserved) == 16, "PinRequestShort.dwReserved");
TK_STATIC_ASSERT(offsetof(PinRequestShort, wMasterKey) == 20, "PinRequestShort.wMasterKey");
TK_STATIC_ASSERT(offsetof(PinRequestShort, pszWorkingKey) == 22, "PinRequestShort.pszWorkingKey");
TK_STATIC_ASSERT(offsetof(PinRequestShort, pszPinBlock) == 26, "PinRequestShort.pszPinBlock");

TK_STATIC_ASSERT(sizeof(PurseDebitRequest) == 32, "PurseDebitRequest is 32 bytes");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, iTimeout) == 2, "PurseDebitRequest.iTimeout");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, pfnAbort) == 4, "PurseDebitRequest.pfnAbort");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, dwAmount) == 8, "PurseDebitRequest.dwAmount");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, wTransNo) == 12, "PurseDebitRequest.wTransNo");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, pszDateTime) == 16, "PurseDebitRequest.pszDateTime");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, pOutput) == 20, "PurseDebitRequest.pOutput");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, wReceipt) == 24, "PurseDebitRequest.wReceipt");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, wLogStatus) == 26, "PurseDebitRequest.wLogStatus");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, dwReserved) == 28, "PurseDebitRequest.dwReserved");
#elif defined(__LP64__)
TK_STATIC_ASSERT(sizeof(PurseDebitRequest) == PP_PURSE_DEBIT_REQUEST_SIZE_LP64,
                 "PurseDebitRequest is 48 bytes on LP64");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, pfnAbort) == 8, "PurseDebitRequest.pfnAbort");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, dwAmount) == 16, "PurseDebitRequest.dwAmount");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, wTransNo) == 20, "PurseDebitRequest.wTransNo");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, pszDateTime) == 24, "PurseDebitRequest.pszDateTime");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, pOutput) == 32, "PurseDebitRequest.pOutput");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, wReceipt) == 40, "PurseDebitRequest.wReceipt");
TK_STATIC_ASSERT(offsetof(PurseDebitRequest, wLogStatus) == 42, "PurseDebitRequest.wLogStatus");
#endif

#endif /* RC_INVOKED */

#endif /* TORNIKEL_H */
