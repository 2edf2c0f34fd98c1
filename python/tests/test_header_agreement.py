"""The package agrees with tornikel.h: every code with its name and text, the version, and
the records' layouts (the 32-bit DLL's forms and this platform's, as a C compiler lays them)."""

import ctypes
import pathlib
import re
import shutil
import subprocess

import pytest

import tornikel
from tornikel import Code, code_name, code_text, records

HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "tornikel.h"
TEXT = HEADER.read_text(encoding="ascii")


def test_every_code_of_the_header_is_in_the_enum_with_its_number():
    defined = {name: int(value) for name, value in
               re.findall(r"^#define (PP_OK|PP_ERR_[A-Z0-9_]+) (-?\d+)", TEXT, re.M)}
    assert defined == {code.name: code.value for code in Code}


def test_every_code_has_the_text_of_the_header_list():
    listed = dict(re.findall(r'X\((PP_[A-Z0-9_]+), "([^"]*)"\)', TEXT))
    assert listed == {code.name: code.text for code in Code}


@pytest.mark.parametrize("value,name,text", [
    (-3, "PP_ERR_TIMEOUT", "time-out"),
    (0, "PP_OK", "success"),
    (-9, "unknown code", "unknown code"),
    (53, "unknown code", "unknown code"),
])
def test_code_names_and_texts_like_the_header_helpers(value, name, text):
    assert (code_name(value), code_text(value)) == (name, text)


def test_the_package_version_is_the_header_version():
    parts = [re.search(r"#define TK_VERSION_%s (\d+)" % p, TEXT).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    assert tornikel.__version__ == ".".join(parts)
    assert re.search(r'#define TK_VERSION_STRING "%s"' % re.escape(tornikel.__version__), TEXT)


# Offsets of the 32-bit DLL's records, as the header's static assertions pin them.
DLL_FORMS = {
    "CardRequest": (44, {"iTimeout": 2, "pfnAbort": 4, "wMode": 8, "pszDate": 12,
                         "pszTrack1": 16, "pszTrack2": 20, "pszPan": 24, "pszName": 28,
                         "pszTrack1Data": 32, "wCardType": 36, "wCvmFlags": 38,
                         "wAppCode": 40, "bAppByte": 42}),
    "CardRequestPacked": (41, {"pfnAbort": 4, "wMode": 8, "pszDate": 10, "pszTrack1": 14,
                               "pszTrack2": 18, "pszPan": 22, "pszName": 26,
                               "pszTrack1Data": 30, "wCardType": 34, "wCvmFlags": 36,
                               "wAppCode": 38, "bAppByte": 40}),
    "PinRequest": (32, {"iTimeout": 2, "pszMessage": 4, "pfnAbort": 8, "pszAccount": 12,
                        "dwReserved": 16, "wMasterKey": 20, "pszWorkingKey": 24,
                        "pszPinBlock": 28}),
    "PinRequestShort": (30, {"pszMessage": 2, "iTimeout": 6, "pfnAbort": 8, "pszAccount": 12,
                             "dwReserved": 16, "wMasterKey": 20, "pszWorkingKey": 22,
                             "pszPinBlock": 26}),
    "PurseDebitRequest": (32, {"iTimeout": 2, "pfnAbort": 4, "dwAmount": 8, "wTransNo": 12,
                               "pszDateTime": 16, "pOutput": 20, "wReceipt": 24,
                               "wLogStatus": 26, "dwReserved": 28}),
}


@pytest.mark.parametrize("name", sorted(DLL_FORMS))
def test_the_dll_forms_have_the_32_bit_sizes_and_offsets(name):
    size, offsets = DLL_FORMS[name]
    form = getattr(records.DLL_LAYOUT, name)
    assert ctypes.sizeof(form) == size
    assert {field: getattr(form, field).offset for field in offsets} == offsets


def test_the_native_forms_match_what_a_c_compiler_makes_of_the_header(tmp_path):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to compare with")
    lines = []
    for name in DLL_FORMS:
        form = getattr(records, name)
        lines.append('printf("%s %%u\\n", (unsigned)sizeof(%s));' % (name, name))
        for field, _ in form._fields_:
            lines.append('printf("%s.%s %%u\\n", (unsigned)offsetof(%s, %s));'
                         % (name, field, name, field))
    source = tmp_path / "layout.c"
    source.write_text('#include <stdio.h>\n#include "tornikel.h"\nint main(void) {\n%s\n'
                      'return 0;\n}\n' % "\n".join(lines))
    program = tmp_path / "layout"
    subprocess.run([compiler, "-std=c11", "-I", str(HEADER.parent), str(source), "-o",
                    str(program)], check=True)
    from_c = subprocess.run([str(program)], check=True, capture_output=True,
                            text=True).stdout.split("\n")
    from_python = []
    for name in DLL_FORMS:
        form = getattr(records, name)
        from_python.append("%s %d" % (name, ctypes.sizeof(form)))
        from_python += ["%s.%s %d" % (name, field, getattr(form, field).offset)
                        for field, _ in form._fields_]
    assert [line for line in from_c if line] == from_python
