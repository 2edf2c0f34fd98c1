"""Result codes and key values of the library, with the short texts of TK_CODE_LIST."""

import enum


class Code(enum.IntEnum):
    """Every result code of the exports (PP_OK and the PP_ERR_ codes of tornikel.h)."""

    PP_OK = 0
    PP_ERR_NO_PURSE_CARD = -1
    PP_ERR_PARAM = -2
    PP_ERR_TIMEOUT = -3
    PP_ERR_CANCELLED = -4
    PP_ERR_ALREADY_OPEN = -5
    PP_ERR_NOT_OPEN = -6
    PP_ERR_INTERNAL = -7
    PP_ERR_NOT_SUPPORTED = -8
    PP_ERR_BIN_TABLE = -10
    PP_ERR_PORT = -11
    PP_ERR_COMM = -12
    PP_ERR_BAD_ANSWER = -14
    PP_ERR_NO_TRACK = -21
    PP_ERR_MASTER_KEY = -25
    PP_ERR_SLOT = -31
    PP_ERR_READER_2 = -32
    PP_ERR_READER_3 = -33
    PP_ERR_READER_ANSWER = -34
    PP_ERR_NOT_READY = -35
    PP_ERR_CARD_APP_FILE = -40
    PP_ERR_PIN_BLOCKED = -41
    PP_ERR_SAM_REFUSED = -42
    PP_ERR_CARD_STRUCTURE = -43
    PP_ERR_CARD_EXPIRED = -44
    PP_ERR_CARD_BLOCKED = -46
    PP_ERR_CARD_CODING = -47
    PP_ERR_CARD_DATA = -48
    PP_ERR_NO_APPLICATION = -49
    PP_ERR_NOT_ACCEPTED = -50
    PP_ERR_DECLINED = -51
    PP_ERR_CARD_NOT_EFFECTIVE = -52
    PP_ERR_SAM_FAILURE = -60
    PP_ERR_PURSE_LOG_END = -100
    PP_ERR_PURSE_CURRENCY = -105
    PP_ERR_PURSE_DISABLED = -106
    PP_ERR_PURSE_AMOUNT = -108
    PP_ERR_PURSE_CARD_AMOUNT = -109
    PP_ERR_PURSE_EXPIRED = -110
    PP_ERR_PURSE_CARD_DATA = -111
    PP_ERR_PURSE_REJECTED = -150
    PP_ERR_PURSE_NOT_ALLOWED = -151
    PP_ERR_PURSE_FAILED = -152
    PP_ERR_PURSE_MEMORY = -153
    PP_ERR_PURSE_LENGTH = -154
    PP_ERR_PURSE_STATUS = -155
    PP_ERR_PURSE_VERIFY_RETRY = -156
    PP_ERR_PURSE_VERIFY_BLOCKED = -157
    PP_ERR_PURSE_6284 = -158
    PP_ERR_PURSE_NOT_FOUND = -159
    PP_ERR_PURSE_6481 = -160
    PP_ERR_PURSE_SECURITY = -161
    PP_ERR_PURSE_END_REACHED = -162
    PP_ERR_PURSE_6287 = -163
    PP_ERR_PURSE_ACCESS = -164
    PP_ERR_CARD_STATUS = -180
    PP_ERR_VERIFY_FAILED = -181
    PP_ERR_AUTH_BLOCKED = -182
    PP_ERR_DATA_INVALIDATED = -183
    PP_ERR_CONDITIONS_NOT_SATISFIED = -184
    PP_ERR_FUNC_NOT_SUPPORTED = -185
    PP_ERR_WRONG_PARAMS = -186
    PP_ERR_RECORD_NOT_FOUND = -187
    PP_ERR_MISSING_DATA = -188
    PP_ERR_FILE_INVALIDATED = -189
    PP_ERR_PURSE_RECORD_LENGTH = -202
    PP_ERR_PURSE_RECORD_CODING = -203
    PP_ERR_NO_PURSE_LIBRARY = -211
    PP_ERR_NO_LIBRARY_FUNCTION = -212

    @property
    def text(self):
        """The short English text of the code, as TK_CodeText() gives it."""
        return TEXTS[self]


# The texts of TK_CODE_LIST in tornikel.h (the package's tests compare the two).
TEXTS = {
    Code.PP_OK: "success",
    Code.PP_ERR_NO_PURSE_CARD: "no purse card in the purse session",
    Code.PP_ERR_PARAM: "invalid parameter or record size",
    Code.PP_ERR_TIMEOUT: "time-out",
    Code.PP_ERR_CANCELLED: "cancelled at the PIN pad or by the host",
    Code.PP_ERR_ALREADY_OPEN: "the session is already open",
    Code.PP_ERR_NOT_OPEN: "the session is not open",
    Code.PP_ERR_INTERNAL: "internal error, or data that does not fit",
    Code.PP_ERR_NOT_SUPPORTED: "not supported by this PIN pad or library",
    Code.PP_ERR_BIN_TABLE: "the BIN range file is invalid",
    Code.PP_ERR_PORT: "the serial port cannot be opened or was lost",
    Code.PP_ERR_COMM: "no answer from the PIN pad, or a communication failure",
    Code.PP_ERR_BAD_ANSWER: "unexpected answer from the PIN pad",
    Code.PP_ERR_NO_TRACK: "no valid data on the requested track",
    Code.PP_ERR_MASTER_KEY: "the PIN pad refused the master key",
    Code.PP_ERR_SLOT: "no such card slot",
    Code.PP_ERR_READER_2: "no card in the slot (card reader status 2)",
    Code.PP_ERR_READER_3: "the card is not powered (card reader status 3)",
    Code.PP_ERR_READER_ANSWER: "unusable answer from the card reader",
    Code.PP_ERR_NOT_READY: "the PIN pad link or card slot is not open",
    Code.PP_ERR_CARD_APP_FILE: "a card application file was not found",
    Code.PP_ERR_PIN_BLOCKED: "the card's PIN is blocked",
    Code.PP_ERR_SAM_REFUSED: "the security module refused the card's data",
    Code.PP_ERR_CARD_STRUCTURE: "the purse card's structure is unusable",
    Code.PP_ERR_CARD_EXPIRED: "the card has expired",
    Code.PP_ERR_CARD_BLOCKED: "the card or application is blocked",
    Code.PP_ERR_CARD_CODING: "badly coded card data or an unexpected card status",
    Code.PP_ERR_CARD_DATA: "required card data missing or malformed",
    Code.PP_ERR_NO_APPLICATION: "no application of the card can be used",
    Code.PP_ERR_NOT_ACCEPTED: "the card refused the transaction, or product not accepted",
    Code.PP_ERR_DECLINED: "the transaction was declined by the card",
    Code.PP_ERR_CARD_NOT_EFFECTIVE: "the card is not yet effective",
    Code.PP_ERR_SAM_FAILURE: "security module failure",
    Code.PP_ERR_PURSE_LOG_END: "no further purse log record",
    Code.PP_ERR_PURSE_CURRENCY: "the purse's currency differs from the parameters",
    Code.PP_ERR_PURSE_DISABLED: "the purse parameters do not allow this operation",
    Code.PP_ERR_PURSE_AMOUNT: "amount above the purse balance",
    Code.PP_ERR_PURSE_CARD_AMOUNT: "amount above the balance held in the card",
    Code.PP_ERR_PURSE_EXPIRED: "the purse has expired",
    Code.PP_ERR_PURSE_CARD_DATA: "the purse card's key file or purse file is unusable",
    Code.PP_ERR_PURSE_REJECTED: "the purse card rejected the command",
    Code.PP_ERR_PURSE_NOT_ALLOWED: "the purse card does not allow the command",
    Code.PP_ERR_PURSE_FAILED: "the purse card's command failed",
    Code.PP_ERR_PURSE_MEMORY: "purse card memory failure",
    Code.PP_ERR_PURSE_LENGTH: "purse card answer of the wrong length",
    Code.PP_ERR_PURSE_STATUS: "unexpected purse card status",
    Code.PP_ERR_PURSE_VERIFY_RETRY: "wrong purse PIN, tries left",
    Code.PP_ERR_PURSE_VERIFY_BLOCKED: "wrong purse PIN, no tries left",
    Code.PP_ERR_PURSE_6284: "purse card status 6284",
    Code.PP_ERR_PURSE_NOT_FOUND: "purse card file or record not found",
    Code.PP_ERR_PURSE_6481: "purse card status 6481",
    Code.PP_ERR_PURSE_SECURITY: "purse card security failure",
    Code.PP_ERR_PURSE_END_REACHED: "end of the purse card's file reached",
    Code.PP_ERR_PURSE_6287: "purse card status 6287",
    Code.PP_ERR_PURSE_ACCESS: "purse card access conditions not satisfied",
    Code.PP_ERR_CARD_STATUS: "unexpected card status",
    Code.PP_ERR_VERIFY_FAILED: "the card's verification failed",
    Code.PP_ERR_AUTH_BLOCKED: "the card's authentication method is blocked",
    Code.PP_ERR_DATA_INVALIDATED: "the card's referenced data is invalidated",
    Code.PP_ERR_CONDITIONS_NOT_SATISFIED: "the card's conditions of use are not satisfied",
    Code.PP_ERR_FUNC_NOT_SUPPORTED: "the card does not support the function",
    Code.PP_ERR_WRONG_PARAMS: "the card refused the command's parameters",
    Code.PP_ERR_RECORD_NOT_FOUND: "card record not found",
    Code.PP_ERR_MISSING_DATA: "a required object is missing from the card's answer",
    Code.PP_ERR_FILE_INVALIDATED: "the card's selected file is invalidated",
    Code.PP_ERR_PURSE_RECORD_LENGTH: "purse parameter record of the wrong length or version",
    Code.PP_ERR_PURSE_RECORD_CODING: "purse parameter record badly coded",
    Code.PP_ERR_NO_PURSE_LIBRARY: "the purse parameter library is not available",
    Code.PP_ERR_NO_LIBRARY_FUNCTION: "the purse parameter library lacks a function",
}


class Key(enum.IntEnum):
    """Key values of PP_iWaitKey besides the digits, which come as '0'..'9' (48 to 57)."""

    CONFIRM = 0
    F1 = 1
    F2 = 2
    F3 = 3
    F4 = 4
    CLEAR = 8


def code_text(value):
    """The text of a result code, "unknown code" for a value that is none (TK_CodeText)."""
    try:
        return Code(value).text
    except ValueError:
        return "unknown code"


def code_name(value):
    """The name of a result code, "unknown code" for a value that is none (TK_CodeName)."""
    try:
        return Code(value).name
    except ValueError:
        return "unknown code"


class TornikelError(Exception):
    """A call of the library ended with a negative result code."""

    def __init__(self, call, value):
        self.call = call
        self.value = value
        try:
            self.code = Code(value)
        except ValueError:
            self.code = None
        super().__init__("%s: %d %s (%s)" % (call, value, code_name(value), code_text(value)))
