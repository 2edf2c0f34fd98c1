#!/usr/bin/env python3
"""Checks the Windows distribution folder (cmake --build build/win32 --target distribution).

- Every file a merchant's installer and a host developer need is there and not empty.
- The text files have CR LF line ends.
- In the sample PPTUKO.INI and MERUPAGO.INI every key has a comment: the line above it is a
  ';' comment (or the key before it shares that comment's block).
- TORNIKEL.dll in the folder is the built one.

Usage: check_distribution.py DIST_DIR [BUILT_DLL]
"""

import os
import sys

FILES = ["TORNIKEL.dll", "TORNIKEL.lib", "libtornikel.dll.a", "TORNIKEL.def", "tornikel.h",
         "MPBSIM.DLL", "mpbsim.txt", "PPTUKO.INI", "MERUPAGO.INI", "INSTALL.TXT",
         "LICENSE.TXT", "CHANGELOG.TXT"]
TEXTS = ["tornikel.h", "mpbsim.txt", "PPTUKO.INI", "MERUPAGO.INI", "INSTALL.TXT",
         "LICENSE.TXT", "CHANGELOG.TXT"]
INI_FILES = ["PPTUKO.INI", "MERUPAGO.INI"]


def uncommented_keys(text):
    """Keys (section/key) whose line is not directly below a ';' comment line."""
    missing = []
    section = ""
    previous = ""
    for line in text.split("\r\n"):
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            section = stripped[1:-1]
        elif "=" in stripped and not stripped.startswith(";"):
            if not previous.startswith(";"):
                missing.append("%s/%s" % (section, stripped.split("=", 1)[0]))
        previous = stripped
    return missing


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__)
        return 2
    folder = argv[1]
    problems = []
    for name in FILES:
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            problems.append("%s is missing or empty" % name)
    for name in TEXTS:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            data = open(path, "rb").read()
            if data.count(b"\n") != data.count(b"\r\n"):
                problems.append("%s has line ends other than CR LF" % name)
    for name in INI_FILES:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            for key in uncommented_keys(open(path, "rb").read().decode("latin-1")):
                problems.append("%s: key %s has no comment above it" % (name, key))
    if len(argv) == 3 and os.path.isfile(os.path.join(folder, "TORNIKEL.dll")):
        if open(argv[2], "rb").read() != open(os.path.join(folder, "TORNIKEL.dll"), "rb").read():
            problems.append("TORNIKEL.dll differs from the built %s" % argv[2])
    for problem in problems:
        print("FAIL " + problem)
    if problems:
        return 1
    print("distribution %s: %d files, texts with CR LF, every INI key commented"
          % (folder, len(FILES)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
