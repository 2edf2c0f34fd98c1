"""A session with the PIN pad as a context manager, and the exports as Python calls.

    with Session() as pad:                       # PP_iOpen ... PP_iClose
        pad.display("  BEM-VINDO\\rTecle uma tecla")
        key = pad.wait_key(30)                   # '0'..'9' as 48..57, or a Key value
        card = pad.get_card(timeout=30)          # CardResult: card_type, pan, name, tracks

A negative result raises TornikelError (its .code is the Code); `raw` calls return the code.
An abort callback is any Python callable without arguments: a true result abandons the wait.
An exception raised inside it abandons the wait too and is raised again after the call.
"""

import ctypes
import dataclasses

from . import records
from .codes import Code, TornikelError
from .library import load


@dataclasses.dataclass
class CardResult:
    """What PP_iGetCard filled in."""

    card_type: int
    mode: int
    pan: str
    name: str
    track1: str
    track2: str
    track1_data: str
    cvm_flags: int
    app_code: int
    app_byte: int


@dataclasses.dataclass
class DebitResult:
    """What PP_iMPDebit filled in (also attached to the TornikelError of a failed debit)."""

    code: int
    output: bytes
    receipt: int
    log_status: int


class _Abort:
    """Wraps a Python callable as the library's abort callback for one call."""

    def __init__(self, function):
        self.function = function
        self.error = None
        # Without a function: the null callback.
        self.pointer = records.AbortCallback(self._call) if function else records.AbortCallback()

    def _call(self):
        try:
            return 1 if self.function() else 0
        except BaseException as error:  # abandon the wait; raised again after the call
            self.error = error
            return 1

    def done(self):
        if self.error is not None:
            raise self.error


def _text(buffer):
    return buffer.value.decode("latin-1")


def _encode(text):
    return None if text is None else text.encode("latin-1")


class Session:
    """PP_iOpen on entry, PP_iClose on exit. One session per process (the library's state is
    process-wide)."""

    def __init__(self, library=None):
        self.lib = library or load()
        self.is_open = False

    # -- session ------------------------------------------------------------------------------
    def open(self):
        self._check("PP_iOpen", self.lib.PP_iOpen())
        self.is_open = True
        return self

    def close(self):
        if self.is_open:
            self.is_open = False
            self._check("PP_iClose", self.lib.PP_iClose())

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()
        return False

    @property
    def identification(self):
        return (self.lib.PP_pszIdentification() or b"").decode("latin-1")

    @staticmethod
    def _check(call, value):
        if value < 0:
            raise TornikelError(call, value)
        return value

    def _waiting(self, call, abort, run):
        hook = _Abort(abort)
        value = run(hook.pointer)
        hook.done()
        return self._check(call, value)

    # -- display, keys, text ------------------------------------------------------------------
    def display(self, text):
        """Shows a two-line text ("\\r" between the lines)."""
        self._check("PP_iDisplay", self.lib.PP_iDisplay(_encode(text)))

    def wait_key(self, timeout, abort=None):
        """A key value: 48..57 for the digits, or Key.CONFIRM, F1..F3, CLEAR."""
        return self._waiting("PP_iWaitKey", abort,
                             lambda cb: self.lib.PP_iWaitKey(timeout, cb))

    def get_string(self, prompt, max_length, timeout, hidden=False, abort=None):
        out = ctypes.create_string_buffer(49 + 1)  # PP_STRING_MAX + NUL: always enough
        self._waiting("PP_iGetString", abort,
                      lambda cb: self.lib.PP_iGetString(_encode(prompt), max_length, timeout,
                                                        1 if hidden else 0, cb, out))
        return _text(out)

    # -- PIN ----------------------------------------------------------------------------------
    def get_pin(self, message, account, working_key, master_key=0, timeout=30, abort=None,
                short=False):
        """The 16 hexadecimal characters of the PIN block; `short` uses PinRequestShort."""
        form = records.PinRequestShort if short else records.PinRequest
        block = ctypes.create_string_buffer(records.PIN_BLOCK_LEN + 1)
        hook = _Abort(abort)
        request = form(wSize=ctypes.sizeof(form), iTimeout=timeout,
                       pszMessage=_encode(message), pszAccount=_encode(account),
                       wMasterKey=master_key, pszWorkingKey=_encode(working_key),
                       pszPinBlock=ctypes.cast(block, ctypes.POINTER(ctypes.c_char)))
        if hook.pointer:
            request.pfnAbort = hook.pointer
        value = self.lib.PP_iGetPIN(ctypes.byref(request))
        hook.done()
        self._check("PP_iGetPIN", value)
        return block.raw[:records.PIN_BLOCK_LEN].decode("ascii")

    # -- cards --------------------------------------------------------------------------------
    def get_card(self, timeout, mode=0, date=None, abort=None, packed=False):
        """Waits for a swiped or inserted card and reads it; `packed` uses CardRequestPacked."""
        form = records.CardRequestPacked if packed else records.CardRequest
        sizes = {"pszTrack1": records.TRACK1_SIZE, "pszTrack2": records.TRACK2_SIZE,
                 "pszPan": records.PAN_SIZE, "pszName": records.NAME_SIZE,
                 "pszTrack1Data": records.TRACK1_DATA_SIZE}
        buffers = {field: ctypes.create_string_buffer(size) for field, size in sizes.items()}
        hook = _Abort(abort)
        request = form(wSize=ctypes.sizeof(form), iTimeout=timeout, wMode=mode,
                       pszDate=_encode(date))
        for field, buffer in buffers.items():
            setattr(request, field, ctypes.cast(buffer, ctypes.POINTER(ctypes.c_char)))
        if hook.pointer:
            request.pfnAbort = hook.pointer
        value = self.lib.PP_iGetCard(ctypes.byref(request))
        hook.done()
        self._check("PP_iGetCard", value)
        return CardResult(card_type=request.wCardType, mode=request.wMode,
                          pan=_text(buffers["pszPan"]), name=_text(buffers["pszName"]),
                          track1=_text(buffers["pszTrack1"]), track2=_text(buffers["pszTrack2"]),
                          track1_data=_text(buffers["pszTrack1Data"]),
                          cvm_flags=request.wCvmFlags, app_code=request.wAppCode,
                          app_byte=request.bAppByte)

    def mag_card_wait(self, timeout, abort=None):
        self._waiting("PP_iMagCardWait", abort,
                      lambda cb: self.lib.PP_iMagCardWait(timeout, cb))

    def mag_card_read(self, track):
        size = records.TRACK1_SIZE if track == 1 else records.TRACK2_SIZE
        out = ctypes.create_string_buffer(size)
        self._check("PP_iMagCardRead", self.lib.PP_iMagCardRead(track, size, out))
        return _text(out)

    def sc_power(self, slot, on=True):
        self._check("PP_iSCPower", self.lib.PP_iSCPower(slot, 1 if on else 2))

    def sc_capability(self, slot, request):
        length = ctypes.c_int16(0)
        data = (ctypes.c_uint8 * 16)()
        self._check("PP_iSCGetCapabilities",
                    self.lib.PP_iSCGetCapabilities(slot, request, ctypes.byref(length), data))
        return bytes(data[:length.value])

    def sc_transmit(self, slot, command):
        """The card's answer to a command (bytes), SW1 SW2 at the end."""
        command = bytes(command)
        cmd = (ctypes.c_uint8 * max(len(command), 1)).from_buffer_copy(command or b"\0")
        length = ctypes.c_int16(0)
        answer = (ctypes.c_uint8 * 492)()
        self._check("PP_iSCTransmit", self.lib.PP_iSCTransmit(slot, len(command), cmd,
                                                              ctypes.byref(length), answer))
        return bytes(answer[:length.value])

    def remove_card(self, text=None, seconds=5):
        self._check("PP_iRemoveCard", self.lib.PP_iRemoveCard(_encode(text), seconds))

    # -- purse --------------------------------------------------------------------------------
    def purse_debit(self, amount, trans_no, date_time, timeout=30, abort=None):
        """Debits the purse of the last card read. Returns a DebitResult; a failure raises
        TornikelError with the DebitResult as its .result."""
        output = (ctypes.c_uint8 * records.DEBIT_OUTPUT_SIZE_CURRENCY)()
        hook = _Abort(abort)
        request = records.PurseDebitRequest(
            wSize=ctypes.sizeof(records.PurseDebitRequest), iTimeout=timeout,
            dwAmount=amount, wTransNo=trans_no, pszDateTime=_encode(date_time),
            pOutput=ctypes.cast(output, ctypes.POINTER(ctypes.c_uint8)))
        if hook.pointer:
            request.pfnAbort = hook.pointer
        value = self.lib.PP_iMPDebit(ctypes.byref(request))
        hook.done()
        result = DebitResult(code=value, output=bytes(output), receipt=request.wReceipt,
                             log_status=request.wLogStatus)
        if value < 0:
            error = TornikelError("PP_iMPDebit", value)
            error.result = result
            raise error
        return result

    def purse_balance(self):
        balance = ctypes.c_uint32(0)
        self._check("PP_iMPGetBalance", self.lib.PP_iMPGetBalance(ctypes.byref(balance)))
        return balance.value


__all__ = ["Session", "CardResult", "DebitResult", "Code"]
