"""TORNIKEL for Python: the PIN-pad library through ctypes, for host test automation.

    from tornikel import Session, Code, TornikelError
    with Session() as pad:
        pad.display("Ola")

Modules: `library` (loading, the exports' types), `records` (the host records as ctypes
structures, both forms), `codes` (Code, Key, texts, TornikelError), `session` (Session),
`simulator` (PinPadSimulator: pinpad-sim on a pseudo-terminal), `pytest_plugin` (fixtures).
"""

from .codes import Code, Key, TornikelError, code_name, code_text
from .library import load
from .records import (AbortCallback, CardRequest, CardRequestPacked, PinRequest,
                      PinRequestShort, PurseDebitRequest)
from .session import CardResult, DebitResult, Session
from .simulator import PinPadSimulator

__version__ = "1.0.0"

__all__ = ["AbortCallback", "CardRequest", "CardRequestPacked", "CardResult", "Code",
           "DebitResult", "Key", "PinPadSimulator", "PinRequest", "PinRequestShort",
           "PurseDebitRequest", "Session", "TornikelError", "code_name", "code_text", "load"]
