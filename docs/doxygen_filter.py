#!/usr/bin/env python3
"""Input filter of the docs build: a plain comment that follows a declaration on its line
(`#define PP_ERR_TIMEOUT -3 /* time-out */`, a record field's comment) becomes that
declaration's documentation (`/**< ... */`). The header keeps plain C comments for its
readers; comments on lines of their own stay as they are (doc blocks there are written
`/** ... */`). Preprocessor lines other than #define are left alone."""

import re
import sys

TRAILING = re.compile(r"^(\s*\S.*?)/\*(?![*!<])")
SKIP = re.compile(r"^\s*(/\*|\*|#\s*(if|ifdef|ifndef|else|elif|endif|include|pragma)\b)")


def main(path):
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not SKIP.match(line):
                line = TRAILING.sub(r"\1/**<", line, count=1)
            sys.stdout.write(line)


if __name__ == "__main__":
    main(sys.argv[1])
