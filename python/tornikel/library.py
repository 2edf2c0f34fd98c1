"""Loading libtornikel.so (or TORNIKEL.dll) with the argument and result types of every export.

The library is looked for in this order: the file named by the environment variable
TORNIKEL_LIBRARY; on Windows TORNIKEL.dll (a 32-bit Python for the 32-bit DLL), elsewhere
libtornikel.so.MAJOR by the system's search (LD_LIBRARY_PATH, the rpath, /usr/lib...).
The library keeps one session per process: load it once (`load()` caches it).
"""

import ctypes
import os
import sys

from .records import AbortCallback, PurseDebitRequest

SONAME_MAJOR = 1

_i16 = ctypes.c_int16
_i16p = ctypes.POINTER(ctypes.c_int16)
_u8p = ctypes.POINTER(ctypes.c_uint8)
_u16p = ctypes.POINTER(ctypes.c_uint16)
_u32p = ctypes.POINTER(ctypes.c_uint32)
_text = ctypes.c_char_p
_buffer = ctypes.POINTER(ctypes.c_char)

# name: (result type, argument types); the records go by pointer (any form: the first field
# tells the library which).
EXPORTS = {
    "PP_iOpen": (_i16, []),
    "PP_iClose": (_i16, []),
    "PP_pszIdentification": (_text, []),
    "PP_iDisplay": (_i16, [_text]),
    "PP_iGetPIN": (_i16, [ctypes.c_void_p]),
    "PP_iGetCard": (_i16, [ctypes.c_void_p]),
    "PP_iGetString": (_i16, [_text, _i16, _i16, ctypes.c_int32, AbortCallback, _buffer]),
    "PP_iWaitKey": (_i16, [_i16, AbortCallback]),
    "PP_iMagCardWait": (_i16, [_i16, AbortCallback]),
    "PP_iMagCardRead": (_i16, [_i16, _i16, _buffer]),
    "PP_iSCPower": (_i16, [_i16, _i16]),
    "PP_iSCGetCapabilities": (_i16, [_i16, _i16, _i16p, _u8p]),
    "PP_iSCTransmit": (_i16, [_i16, _i16, _u8p, _i16p, _u8p]),
    "PP_iRemoveCard": (_i16, [_text, _i16]),
    "PP_iSCVerifyPIN": (_i16, [_i16, _text, _i16, _u8p, _i16, AbortCallback, _u8p]),
    "PP_iMPCheckPurse": (_i16, [_text, _u32p]),
    "PP_iMPBlackList": (_i16, [_u16p]),
    "PP_iMPDebit": (_i16, [ctypes.POINTER(PurseDebitRequest)]),
    "PP_iMPShowBalance": (_i16, []),
    "PP_iMPReadLog": (_i16, [_buffer]),
    "PP_iMPGetCardInfo": (_i16, [_buffer, _buffer]),
    "PP_iMPGetSamInfo": (_i16, [_buffer]),
    "PP_iMPGetBalance": (_i16, [_u32p]),
}

_loaded = None


def library_path():
    """The file or name that load() opens."""
    named = os.environ.get("TORNIKEL_LIBRARY")
    if named:
        return named
    if sys.platform == "win32":
        return "TORNIKEL.dll"
    return "libtornikel.so.%d" % SONAME_MAJOR


def load(path=None):
    """The library with its exports typed (loaded at the first call, then the same object)."""
    global _loaded
    if _loaded is not None and path is None:
        return _loaded
    name = path or library_path()
    lib = ctypes.WinDLL(name) if sys.platform == "win32" else ctypes.CDLL(name)
    for export, (result, arguments) in EXPORTS.items():
        function = getattr(lib, export)
        function.restype = result
        function.argtypes = arguments
    lib.path = getattr(lib, "_name", name)
    if path is None:
        _loaded = lib
    return lib
