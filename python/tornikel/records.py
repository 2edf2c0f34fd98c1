"""The host records as ctypes structures, in both forms, for the platform's own layout.

CardRequest / CardRequestPacked (PP_iGetCard), PinRequest / PinRequestShort (PP_iGetPIN) and
PurseDebitRequest (PP_iMPDebit). Their wSize is sizeof() of the form (44, 41, 32, 30 and 32 in
the 32-bit DLL, larger with 64-bit pointers), which the library accepts. `layout(pointer)`
builds the same records with another pointer type: layout(ctypes.c_uint32) gives the forms of
the 32-bit DLL, whose sizes and offsets the package's tests pin.
"""

import ctypes
import sys
import types

if sys.platform == "win32":
    # __stdcall, like the exports (a 32-bit Python is needed for the 32-bit DLL).
    AbortCallback = ctypes.WINFUNCTYPE(ctypes.c_int16)
else:
    AbortCallback = ctypes.CFUNCTYPE(ctypes.c_int16)
AbortCallback.__doc__ = "The abort callback: no arguments, a non-zero result abandons the wait."

# Output buffer sizes of the records (tornikel.h).
TRACK1_SIZE = 81
TRACK2_SIZE = 41
PAN_SIZE = 20
NAME_SIZE = 31
TRACK1_DATA_SIZE = 61
PIN_BLOCK_LEN = 16
DEBIT_OUTPUT_SIZE = 98
DEBIT_OUTPUT_SIZE_CURRENCY = 100


def layout(pointer=None, callback=None):
    """The five record classes with `pointer` for every pointer field (default: the real
    pointer types) and `callback` for pfnAbort (default: AbortCallback)."""
    text_in = pointer or ctypes.c_char_p
    text_out = pointer or ctypes.POINTER(ctypes.c_char)
    bytes_out = pointer or ctypes.POINTER(ctypes.c_uint8)
    abort = callback or (pointer or AbortCallback)

    card_fields = [
        ("wSize", ctypes.c_uint16),  # in: the form's size
        ("iTimeout", ctypes.c_int16),  # in: seconds for a card; 0 or less: no limit
        ("pfnAbort", abort),  # in: may be null
        ("wMode", ctypes.c_uint16),  # in: 0 any, 1 credit, 2 debit, 3 purse; out for chips
        ("pszDate", text_in),  # in: "YYYYMMDD"; null or "00000000": no date
        ("pszTrack1", text_out),  # out: 81 bytes
        ("pszTrack2", text_out),  # out: 41 bytes
        ("pszPan", text_out),  # out: 20 bytes
        ("pszName", text_out),  # out: 31 bytes
        ("pszTrack1Data", text_out),  # out: 61 bytes
        ("wCardType", ctypes.c_uint16),  # out: 0 none, 1 magnetic, 2 directory, 3 EMV, 4 purse
        ("wCvmFlags", ctypes.c_uint16),  # out: 1 offline PIN, 2 directory, 4 online PIN, 8 sig.
        ("wAppCode", ctypes.c_uint16),  # out: application code
        ("bAppByte", ctypes.c_uint8),  # out: directory entry byte of a type 2 card
    ]
    pin_fields = [
        ("wSize", ctypes.c_uint16),  # in: the form's size
        ("iTimeout", ctypes.c_int16),  # in: seconds for the PIN; 0: no limit
        ("pszMessage", text_in),  # in: the two-line message; required
        ("pfnAbort", abort),  # in: may be null
        ("pszAccount", text_in),  # in: at most 19 characters; required
        ("dwReserved", ctypes.c_uint32),  # not used
        ("wMasterKey", ctypes.c_uint16),  # in: 0 to 9
        ("pszWorkingKey", text_in),  # in: 16 hexadecimal characters; required
        ("pszPinBlock", text_out),  # out: 16 hexadecimal characters, no NUL; required
    ]
    short_fields = [pin_fields[0], pin_fields[2], pin_fields[1]] + pin_fields[3:]
    debit_fields = [
        ("wSize", ctypes.c_uint16),  # in: the record's size (32 in the DLL)
        ("iTimeout", ctypes.c_int16),  # in: seconds for confirmation and PIN; 0 or less: none
        ("pfnAbort", abort),  # in: may be null
        ("dwAmount", ctypes.c_uint32),  # in: smallest currency unit; 0 is refused
        ("wTransNo", ctypes.c_uint16),  # in: the host's transaction number
        ("pszDateTime", text_in),  # in: "YYYYMMDDhhmmss"; required
        ("pOutput", bytes_out),  # out: 98 bytes (100 in currency mode)
        ("wReceipt", ctypes.c_uint16),  # out: 1 when a receipt is to be printed
        ("wLogStatus", ctypes.c_uint16),  # out: 0 done, 1 reader, 2 failed, 3 no proof
        ("dwReserved", ctypes.c_uint32),  # not used
    ]

    def record(name, fields, packed, doc):
        attrs = {"_fields_": fields, "__doc__": doc}
        if packed:
            attrs["_pack_"] = 1
        return type(name, (ctypes.Structure,), attrs)

    return types.SimpleNamespace(
        CardRequest=record("CardRequest", card_fields, False,
                           "Card request of PP_iGetCard, natural alignment."),
        CardRequestPacked=record("CardRequestPacked", card_fields, True,
                                 "Card request of PP_iGetCard, byte-packed."),
        PinRequest=record("PinRequest", pin_fields, False,
                          "PIN request of PP_iGetPIN, natural alignment."),
        PinRequestShort=record("PinRequestShort", short_fields, True,
                               "PIN request of PP_iGetPIN, byte-packed, message first."),
        PurseDebitRequest=record("PurseDebitRequest", debit_fields, False,
                                 "Debit request of PP_iMPDebit."),
    )


_native = layout()
CardRequest = _native.CardRequest
CardRequestPacked = _native.CardRequestPacked
PinRequest = _native.PinRequest
PinRequestShort = _native.PinRequestShort
PurseDebitRequest = _native.PurseDebitRequest

# The records as the 32-bit DLL lays them out (sizes 44, 41, 32, 30, 32).
DLL_LAYOUT = layout(ctypes.c_uint32)
