#!/usr/bin/env python3
"""Reads a built TORNIKEL.dll back and checks what a host relies on.

- Export table: exactly the 23 undecorated names at their fixed ordinals, nothing else
  (no decorated names, no exports by ordinal only, no forwarders).
- Imports: only system DLLs (the MinGW runtime is linked in statically).
- Resources: the ten BITMAP resources by name, each a BITMAPINFOHEADER with the right size,
  8 bits per pixel, no compression and a palette of 256 entries; a VS_VERSION_INFO resource
  with the version of include/tornikel.h (TK_VERSION_MAJOR.MINOR.PATCH.0), FileDescription
  and OriginalFilename.
- The same exports, imports and resources (the ten bitmaps, a version resource) as
  i686-w64-mingw32-objdump -p reports (when it is installed).

Usage: check_dll.py TORNIKEL.dll [--objdump PROGRAM]
Prints what was checked; exits 1 with the reasons on any mismatch, 2 on a usage error.
"""

import os
import re
import shutil
import struct
import subprocess
import sys


def header_version():
    """(major, minor, patch) of the TK_VERSION_* macros of include/tornikel.h."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "include",
                          "tornikel.h")
    with open(header, encoding="ascii") as f:
        text = f.read()
    return tuple(int(re.search(r"#define TK_VERSION_%s (\d+)" % part, text).group(1))
                 for part in ("MAJOR", "MINOR", "PATCH"))


VERSION = header_version()
VERSION_TEXT = "%d.%d.%d.0" % VERSION

EXPORTS = {
    1: "PP_iOpen", 2: "PP_iClose", 3: "PP_pszIdentification",
    10: "PP_iDisplay", 11: "PP_iGetPIN", 12: "PP_iGetCard", 13: "PP_iGetString",
    14: "PP_iWaitKey", 15: "PP_iMagCardWait", 16: "PP_iMagCardRead", 17: "PP_iSCPower",
    18: "PP_iSCGetCapabilities", 19: "PP_iSCTransmit", 20: "PP_iRemoveCard",
    21: "PP_iSCVerifyPIN",
    40: "PP_iMPCheckPurse", 41: "PP_iMPBlackList", 42: "PP_iMPDebit", 43: "PP_iMPShowBalance",
    44: "PP_iMPReadLog", 45: "PP_iMPGetCardInfo", 46: "PP_iMPGetSamInfo",
    47: "PP_iMPGetBalance",
}

BITMAPS = {"GC%dBMP" % i: (150, 165) for i in range(1, 5)}
BITMAPS.update({"GP%dBMP" % i: (150, 146) for i in range(1, 5)})
BITMAPS.update({"DB%dBMP" % i: (150, 146) for i in range(1, 3)})

VERSION_STRINGS = {
    "FileDescription": "PIN-pad driver for payment terminals",
    "OriginalFilename": "TORNIKEL.dll",
    "InternalName": "TORNIKEL",
    "FileVersion": VERSION_TEXT,
    "ProductVersion": VERSION_TEXT,
}
VERSION_PRESENT = ("CompanyName", "ProductName", "LegalCopyright")

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll",
               "ws2_32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "gdi32.dll"}

RT_BITMAP = 2
RT_VERSION = 16


class CheckError(Exception):
    pass


class PeFile:
    """The parts of a 32-bit PE image that the checks need."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise CheckError("not a PE file: no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise CheckError("not a PE file: no PE signature")
        machine, sections, _, _, _, opt_size, characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        if machine != 0x14C:
            raise CheckError("machine 0x%04X is not i386 (0x014C)" % machine)
        if not characteristics & 0x2000:
            raise CheckError("the image is not marked as a DLL")
        opt = pe + 24
        if self.u16(opt) != 0x10B:
            raise CheckError("optional header is not PE32")
        count = self.u32(opt + 92)
        self.dirs = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(count)]
        self.sections = []
        table = opt + opt_size
        for i in range(sections):
            name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode("latin-1"), va, max(vsize, rawsize),
                                  rawptr, rawsize))

    def u16(self, off):
        return struct.unpack_from("<H", self.data, off)[0]

    def u32(self, off):
        return struct.unpack_from("<I", self.data, off)[0]

    def offset(self, rva):
        for _, va, size, rawptr, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise CheckError("RVA 0x%X lies in uninitialised data" % rva)
                return rawptr + rva - va
        raise CheckError("RVA 0x%X is outside every section" % rva)

    def cstring(self, rva):
        off = self.offset(rva)
        end = self.data.index(b"\0", off)
        return self.data[off:end].decode("latin-1")

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def exports(self):
        """Returns (dll name, {ordinal: name}, [ordinals exported without a name], forwarders)."""
        rva, size = self.directory(0)
        if not rva:
            raise CheckError("the DLL has no export directory")
        off = self.offset(rva)
        (_, _, _, _, name_rva, base, nfuncs, nnames, funcs, names,
         ordinals) = struct.unpack_from("<IIHHIIIIIII", self.data, off)
        named = {}
        for i in range(nnames):
            name = self.cstring(self.u32(self.offset(names) + 4 * i))
            index = self.u16(self.offset(ordinals) + 2 * i)
            if base + index in named:
                named[base + index] += "," + name
            else:
                named[base + index] = name
        unnamed, forwarders = [], []
        for i in range(nfuncs):
            target = self.u32(self.offset(funcs) + 4 * i)
            if not target:
                continue
            if rva <= target < rva + size:
                forwarders.append(base + i)
            if base + i not in named:
                unnamed.append(base + i)
        return self.cstring(name_rva), named, unnamed, forwarders

    def imports(self):
        rva, _ = self.directory(1)
        result = []
        if not rva:
            return result
        off = self.offset(rva)
        while True:
            fields = struct.unpack_from("<IIIII", self.data, off)
            if not any(fields):
                return result
            result.append(self.cstring(fields[3]))
            off += 20

    def resources(self):
        """Returns {(type, name): (rva, size)} for the first language of each resource."""
        rva, _ = self.directory(2)
        if not rva:
            raise CheckError("the DLL has no resource directory")
        root = self.offset(rva)

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, dir_off + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, dir_off + 16 + 8 * i)
                if key & 0x80000000:
                    name_off = root + (key & 0x7FFFFFFF)
                    length = self.u16(name_off)
                    key = self.data[name_off + 2:name_off + 2 + 2 * length].decode("utf-16-le")
                yield key, target

        result = {}
        for rtype, type_target in entries(root):
            if not type_target & 0x80000000:
                continue
            for name, name_target in entries(root + (type_target & 0x7FFFFFFF)):
                target = name_target
                while target & 0x80000000:  # language level
                    target = next(entries(root + (target & 0x7FFFFFFF)))[1]
                data_rva, data_size = struct.unpack_from("<II", self.data, root + target)
                result[(rtype, name)] = (data_rva, data_size)
        return result

    def resource_bytes(self, entry):
        data_rva, size = entry
        off = self.offset(data_rva)
        return self.data[off:off + size]


def parse_version_block(data, off):
    """One node of the VS_VERSIONINFO tree: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, off)
    end = off + length
    pos = off + 6
    key_end = pos
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[pos:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = data[pos:pos + value_bytes]
    pos = (pos + value_bytes + 3) & ~3
    children = []
    while pos < end:
        child = parse_version_block(data, pos)
        children.append(child)
        pos = (child[4] + 3) & ~3
    return key, value, value_type, children, end


def check_version(blob, problems):
    key, fixed, _, children, _ = parse_version_block(blob, 0)
    if key != "VS_VERSION_INFO":
        problems.append("version resource key is %r, not VS_VERSION_INFO" % key)
        return
    if len(fixed) < 52 or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        problems.append("version resource lacks VS_FIXEDFILEINFO")
    else:
        ms, ls = struct.unpack_from("<II", fixed, 8)
        if (ms, ls) != ((VERSION[0] << 16) | VERSION[1], VERSION[2] << 16):
            problems.append("file version is %d.%d.%d.%d, not %s"
                            % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF, VERSION_TEXT))
    strings = {}
    translation = None
    for child in children:
        if child[0] == "StringFileInfo":
            for table in child[3]:
                for entry in table[3]:
                    strings[entry[0]] = entry[1].decode("utf-16-le").rstrip("\0")
        elif child[0] == "VarFileInfo":
            for var in child[3]:
                if var[0] == "Translation" and len(var[1]) >= 4:
                    translation = struct.unpack_from("<HH", var[1], 0)
    for name, expected in VERSION_STRINGS.items():
        if strings.get(name) != expected:
            problems.append("version string %s is %r, expected %r"
                            % (name, strings.get(name), expected))
    for name in VERSION_PRESENT:
        if not strings.get(name):
            problems.append("version string %s is missing" % name)
    if translation is None:
        problems.append("version resource has no Translation")
    return strings


def check_bitmap(name, blob, size, problems):
    if len(blob) < 40:
        problems.append("%s: %d bytes, too short for a BITMAPINFOHEADER" % (name, len(blob)))
        return
    (bi_size, width, height, planes, bits, compression, _, _, _, used,
     _) = struct.unpack_from("<IiiHHIIiiII", blob, 0)
    colours = used or (1 << bits if bits <= 8 else 0)
    want_w, want_h = size
    if bi_size != 40:
        problems.append("%s: header size %d, not a BITMAPINFOHEADER (40)" % (name, bi_size))
    if (width, abs(height)) != (want_w, want_h):
        problems.append("%s: %dx%d, expected %dx%d" % (name, width, abs(height), want_w, want_h))
    if planes != 1 or bits != 8 or compression != 0:
        problems.append("%s: planes %d, %d bits per pixel, compression %d; expected 1, 8, 0"
                        % (name, planes, bits, compression))
    if colours != 256:
        problems.append("%s: %d palette entries, expected 256" % (name, colours))
    stride = (want_w + 3) & ~3
    need = 40 + 4 * 256 + stride * want_h
    if len(blob) < need:
        problems.append("%s: %d bytes, expected at least %d" % (name, len(blob), need))
    elif len(set(blob[40 + 1024:need])) < 4:
        problems.append("%s: the picture has fewer than 4 colours" % name)


def objdump_view(objdump, path, problems):
    """Exports {ordinal: name} and import DLL names as objdump -p reports them."""
    text = subprocess.run([objdump, "-p", path], capture_output=True, text=True,
                          check=False).stdout
    base_match = re.search(r"Ordinal Base\s+(\d+)", text)
    if not base_match:
        problems.append("objdump -p shows no export table")
        return None, None
    base = int(base_match.group(1))
    exports = {}
    section = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(section) == 2:
        for line in section[1].splitlines()[1:]:
            m = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
            if not m:
                break
            exports[base + int(m.group(1))] = m.group(2)
    imports = re.findall(r"DLL Name:\s*(\S+)", text)
    return exports, imports, objdump_resources(text)


def objdump_resources(text):
    """{type id: [names or ids]} from objdump -p's listing of the .rsrc directory, or None."""
    section = text.split("The .rsrc Resource Directory section:", 1)
    if len(section) != 2:
        return None
    found = {}
    kind = None
    for line in section[1].splitlines()[1:]:
        if not line.strip():
            break
        # Each line is an offset, then the entry indented by its level in the tree.
        rest = re.sub(r"^[0-9a-fA-F]+", "", line)
        depth = len(rest) - len(rest.lstrip(" "))
        entry = re.search(r"Entry: (?:ID: 0x([0-9a-fA-F]+)|name: \[[^\]]*\]: (\S+)),", line)
        if not entry:
            continue
        # Level 1 (type) entries stand at the shallowest indentation, level 2 (name) below.
        if depth <= 3:
            kind = int(entry.group(1), 16) if entry.group(1) else entry.group(2)
            found.setdefault(kind, [])
        elif depth <= 5 and kind is not None:
            found[kind].append(entry.group(2) if entry.group(2) else int(entry.group(1), 16))
    return found


def check(path, objdump):
    problems = []
    with open(path, "rb") as f:
        pe = PeFile(f.read())

    dll_name, named, unnamed, forwarders = pe.exports()
    if dll_name.upper() != "TORNIKEL.DLL":
        problems.append("export directory names the DLL %r, not TORNIKEL.dll" % dll_name)
    for ordinal, name in sorted(EXPORTS.items()):
        if named.get(ordinal) != name:
            problems.append("ordinal %d exports %r, expected %s" % (ordinal, named.get(ordinal),
                                                                    name))
    for ordinal, name in sorted(named.items()):
        if ordinal not in EXPORTS:
            problems.append("unexpected export %r at ordinal %d" % (name, ordinal))
        if "@" in name or name.startswith("_"):
            problems.append("export %r at ordinal %d is decorated" % (name, ordinal))
    problems += export_form_problems(unnamed, forwarders)

    imports = pe.imports()
    problems += import_problems(imports)

    try:
        resources = pe.resources()
    except CheckError as err:
        problems.append(str(err))
        resources = {}
    for name, size in sorted(BITMAPS.items()):
        entry = resources.get((RT_BITMAP, name))
        if entry is None:
            problems.append("BITMAP resource %s is missing" % name)
        else:
            check_bitmap(name, pe.resource_bytes(entry), size, problems)
    extra = sorted(str(n) for (t, n) in resources if t == RT_BITMAP and n not in BITMAPS)
    if extra:
        problems.append("unexpected BITMAP resources: %s" % ", ".join(extra))
    strings = {}
    version = [entry for (t, _), entry in resources.items() if t == RT_VERSION]
    if not version:
        problems.append("no VS_VERSION_INFO resource")
    else:
        strings = check_version(pe.resource_bytes(version[0]), problems) or {}

    if objdump:
        od_exports, od_imports, od_resources = objdump_view(objdump, path, problems)
        if od_resources is None:
            problems.append("objdump -p shows no resource directory")
        else:
            if sorted(od_resources.get(RT_BITMAP, [])) != sorted(BITMAPS):
                problems.append("objdump -p lists other BITMAP resources: %s"
                                % od_resources.get(RT_BITMAP))
            if not od_resources.get(RT_VERSION):
                problems.append("objdump -p lists no version resource")
        if od_exports is not None and od_exports != named:
            problems.append("objdump -p lists other exports: %s" % sorted(od_exports.items()))
        if od_imports is not None and sorted(od_imports) != sorted(imports):
            problems.append("objdump -p lists other imports: %s" % od_imports)

    print("%s: %d exports, imports %s, %d bitmaps, version %r"
          % (path, len(named), ", ".join(imports), len([1 for (t, _) in resources
                                                         if t == RT_BITMAP]),
             strings.get("FileVersion")))
    if objdump:
        print("cross-checked with %s -p (exports, imports, resources)" % objdump)
    return problems


def export_form_problems(unnamed, forwarders):
    """Exports by ordinal only, and forwarders: neither is wanted in our DLLs."""
    return (["ordinal %d is exported without a name" % ordinal for ordinal in unnamed] +
            ["ordinal %d is a forwarder" % ordinal for ordinal in forwarders])


def import_problems(imports):
    """Imported DLLs that are not system DLLs."""
    return ["imports %s, which is not a system DLL" % dll for dll in imports
            if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-")]


def run_check(tool, check_fn, *args):
    """Runs check_fn(*args), prints its problems under the tool's name; returns the exit code."""
    try:
        problems = check_fn(*args)
    except (CheckError, OSError, struct.error, ValueError, IndexError) as err:
        problems = [str(err) or err.__class__.__name__]
    if problems:
        for problem in problems:
            print("%s: %s" % (tool, problem))
        print("%s: FAILED (%d problems)" % (tool, len(problems)))
        return 1
    print("%s: OK" % tool)
    return 0


def main(argv):
    args = argv[1:]
    objdump = None
    if "--objdump" in args:
        i = args.index("--objdump")
        if i + 1 >= len(args):
            sys.stderr.write("--objdump needs a program\n")
            return 2
        objdump = args[i + 1]
        del args[i:i + 2]
    else:
        objdump = shutil.which("i686-w64-mingw32-objdump")
    if len(args) != 1:
        sys.stderr.write("usage: check_dll.py TORNIKEL.dll [--objdump PROGRAM]\n")
        return 2
    return run_check("check_dll", check, args[0], objdump)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
