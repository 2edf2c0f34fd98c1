#!/usr/bin/env python3
"""Reads a built MPBSIM.DLL (the stand-in parameter library) back and checks its exports.

- Export table: exactly the 18 undecorated MPB_i names (no decorated names, no exports by
  ordinal only, no forwarders), under the DLL name MPBSIM.DLL.
- Imports: only system DLLs.

Usage: check_mpbsim.py MPBSIM.DLL
Prints what was checked; exits 1 with the reasons on any mismatch, 2 on a usage error.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_dll import PeFile, export_form_problems, import_problems, run_check  # noqa: E402

NAMES = {
    "MPB_iWriteParameter", "MPB_iReadParameter", "MPB_iClearParameters", "MPB_iGetMode",
    "MPB_iReadParamOper", "MPB_iChangeParamOper", "MPB_iBlackListClear", "MPB_iBlackListInsert",
    "MPB_iBlackListRemove", "MPB_iBlackListSearch", "MPB_iBlackListInfo", "MPB_iBatchClear",
    "MPB_iBatchStore", "MPB_iBatchRetrieve", "MPB_iBatchInfo", "MPB_iBatchNextTrNo",
    "MPB_iBatchClose", "MPB_iBatchOpen",
}


def check(path):
    problems = []
    with open(path, "rb") as f:
        pe = PeFile(f.read())
    dll_name, named, unnamed, forwarders = pe.exports()
    if dll_name.upper() != "MPBSIM.DLL":
        problems.append("export directory names the DLL %r, not MPBSIM.DLL" % dll_name)
    names = set()
    for ordinal, name in sorted(named.items()):
        for one in name.split(","):
            names.add(one)
            if one not in NAMES:
                problems.append("unexpected export %r at ordinal %d" % (one, ordinal))
    for name in sorted(NAMES - names):
        problems.append("export %s is missing" % name)
    problems += export_form_problems(unnamed, forwarders)
    imports = pe.imports()
    problems += import_problems(imports)
    print("%s: %d exports, imports %s" % (path, len(names), ", ".join(imports)))
    return problems


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: check_mpbsim.py MPBSIM.DLL\n")
        return 2
    return run_check("check_mpbsim", check, argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
