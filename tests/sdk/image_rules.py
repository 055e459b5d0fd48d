#!/usr/bin/python3
"""Holds every shipped image of an unpacked SDK zip to the release rules:
one table below, each rule with the reason it is there. Prints a line per
rule and image (pass, fail or n/a) and, for each failure, the rule's reason
and what was found; fails if any rule fails.

Usage: image_rules.py ZIP_ROOT BITS SECURITY_MD [LLVM_PDBUTIL]

The images are bin/QUVDB32.dll and bin/quvdb.exe (when the zip has it),
each with its PDB beside it. SECURITY_MD is the page whose table of the
oldest Windows of each image the headers must match. The stack guard is
looked for among the PDB's public symbols (the images themselves carry no
symbol table)."""
import os
import re
import struct
import subprocess
import sys

import pefile

MACHINES = {32: 0x14C, 64: 0x8664}
SCN_EXECUTE = 0x20000000
SCN_WRITE = 0x80000000
SCN_SHARED = 0x10000000
DLL_HIGH_ENTROPY_VA = 0x20
DLL_DYNAMIC_BASE = 0x40
DLL_NX_COMPAT = 0x100
DLL_NO_SEH = 0x400
DEBUG_TYPE_CODEVIEW = 2
FILE_RELOCS_STRIPPED = 0x1

# What each image may import, by DLL (the loader's names, any case). The
# DLL binds VERSION and WINSPOOL itself by full path, so that a planted
# copy in the caller's folder is never loaded; KERNEL32 is a KnownDLL.
# The tool binds them the same way; it imports the C runtime (a KnownDLL)
# and the DLL it ships beside.
ALLOWED_IMPORTS = {
    "QUVDB32.dll": {"KERNEL32.DLL"},
    "quvdb.exe": {"KERNEL32.DLL", "MSVCRT.DLL", "QUVDB32.DLL"},
}


class Image:
    def __init__(self, root, name, bits, pdbutil):
        self.name = name
        self.bits = bits
        self.path = os.path.join(root, "bin", name)
        self.pdb = os.path.splitext(self.path)[0] + ".pdb"
        self.pe = pefile.PE(self.path)
        self.pdbutil = pdbutil
        self._publics = None

    def flags(self):
        return self.pe.OPTIONAL_HEADER.DllCharacteristics

    def publics(self):
        if self._publics is None:
            if not os.path.exists(self.pdb):
                self._publics = ""
            else:
                self._publics = subprocess.run([self.pdbutil, "dump", "-publics", self.pdb],
                                               capture_output=True, text=True, check=True).stdout
        return self._publics


def flag(bit, label):
    def check(image):
        return bool(image.flags() & bit), "%s %s" % (label, "set" if image.flags() & bit else "clear")
    return check


def machine(image):
    found = image.pe.FILE_HEADER.Machine
    return found == MACHINES[image.bits], "machine 0x%X" % found


def dynamic_base(image):
    # An image may need no relocation at all (x64 code that holds no
    # absolute address); it must only not have had them stripped.
    relocs = image.pe.OPTIONAL_HEADER.DATA_DIRECTORY[5].Size
    stripped = bool(image.pe.FILE_HEADER.Characteristics & FILE_RELOCS_STRIPPED)
    ok = bool(image.flags() & DLL_DYNAMIC_BASE) and not stripped
    return ok, "DYNAMIC_BASE %s, relocations %s (%d bytes)" % (
        "set" if image.flags() & DLL_DYNAMIC_BASE else "clear", "stripped" if stripped else "kept", relocs)


def high_entropy(image):
    base = image.pe.OPTIONAL_HEADER.ImageBase
    ok = bool(image.flags() & DLL_HIGH_ENTROPY_VA) and base > 0xFFFFFFFF
    return ok, "HIGH_ENTROPY_VA %s, image base 0x%X" % (
        "set" if image.flags() & DLL_HIGH_ENTROPY_VA else "clear", base)


def section_name(section):
    return section.Name.rstrip(b"\0").decode("latin-1")


def no_write_execute(image):
    bad = [section_name(s) for s in image.pe.sections
           if s.Characteristics & SCN_WRITE and s.Characteristics & SCN_EXECUTE]
    return not bad, "writable and executable: %s" % (", ".join(bad) or "none")


def no_shared_write(image):
    bad = [section_name(s) for s in image.pe.sections
           if s.Characteristics & SCN_WRITE and s.Characteristics & SCN_SHARED]
    return not bad, "shared and writable: %s" % (", ".join(bad) or "none")


def has_resources(image):
    return image.pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].Size > 0


def resources_read_only(image):
    rva = image.pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    section = image.pe.get_section_by_rva(rva)
    return (not section.Characteristics & SCN_WRITE,
            "%s is 0x%08X" % (section_name(section), section.Characteristics))


def stack_guard(image):
    # 32-bit C names carry a leading underscore.
    prefix = "_" if image.bits == 32 else ""
    wanted = [prefix + "__stack_chk_guard", prefix + "__stack_chk_fail"]
    names = set(re.findall(r"`([^`]+)`", image.publics()))
    missing = [w for w in wanted if w not in names]
    return not missing, "in the PDB's publics: %s" % (
        "both" if not missing else "no " + ", ".join(missing))


def imports(image):
    found = {entry.dll.decode("latin-1").upper() for entry in getattr(image.pe, "DIRECTORY_ENTRY_IMPORT", [])}
    allowed = ALLOWED_IMPORTS[image.name]
    extra = sorted(found - allowed)
    return not extra, "imports %s%s" % (", ".join(sorted(found)),
                                         "; not allowed: " + ", ".join(extra) if extra else "")


def checksum(image):
    stored = image.pe.OPTIONAL_HEADER.CheckSum
    computed = image.pe.generate_checksum()
    return stored == computed, "stored 0x%X, computed 0x%X" % (stored, computed)


def codeview(image):
    records = [d.struct for d in getattr(image.pe, "DIRECTORY_ENTRY_DEBUG", [])
               if d.struct.Type == DEBUG_TYPE_CODEVIEW]
    if not records:
        return False, "no CodeView record"
    # RSDS, the PDB's GUID, its age, then its name.
    raw = image.pe.__data__[records[0].PointerToRawData:][:records[0].SizeOfData]
    if raw[:4] != b"RSDS":
        return False, "a CodeView record of another kind"
    d1, d2, d3 = struct.unpack_from("<IHH", raw, 4)
    tail = raw[12:20].hex().upper()
    image_guid = "%08X-%04X-%04X-%s-%s" % (d1, d2, d3, tail[:4], tail[4:])
    (image_age,) = struct.unpack_from("<I", raw, 20)
    name = raw[24:].split(b"\0")[0].decode("latin-1")
    wanted = os.path.basename(image.pdb)
    if name != wanted:
        return False, "names %r, not the bare %r" % (name, wanted)
    if not os.path.exists(image.pdb):
        return False, "names %s, which is not beside it" % name
    # The PDB beside it must be the one the image names: same GUID, same age.
    summary = subprocess.run([image.pdbutil, "dump", "-summary", image.pdb],
                             capture_output=True, text=True, check=True).stdout
    guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary).group(1)
    age = int(re.search(r"Age: (\d+)", summary).group(1))
    if image_guid != guid or image_age != age:
        return False, "names %s {%s} age %d, the PDB is {%s} age %d" % (name, image_guid, image_age, guid, age)
    return True, "names %s {%s}, which matches" % (name, guid)


def windows_version(minimums):
    def check(image):
        header = image.pe.OPTIONAL_HEADER
        os_version = "%d.%d" % (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion)
        subsystem = "%d.%d" % (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
        wanted = minimums.get((image.name, image.bits))
        if wanted is None:
            return False, "the documents give no minimum Windows for it"
        ok = os_version == wanted and subsystem == wanted
        return ok, "OS %s, subsystem %s; documented %s" % (os_version, subsystem, wanted)
    return check


def always(image):
    return True


def read_minimums(path):
    """The rows `| QUVDB32.dll | 32-bit | Windows ... | 4.0 | ...` of the
    page's table of minimum Windows: (image, bits) -> header version."""
    minimums = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
            if len(cells) >= 4 and cells[0] in ALLOWED_IMPORTS:
                width = re.match(r"(32|64)-bit", cells[1])
                version = re.match(r"\d+\.\d+$", cells[3])
                if width and version:
                    minimums[(cells[0], int(width.group(1)))] = cells[3]
    return minimums


def rules(minimums):
    """The table: name, which images it holds for, the check, the reason."""
    return [
        ("machine", always, machine,
         "a process loads only images of its own width"),
        ("DYNAMIC_BASE", always, dynamic_base,
         "ASLR: the image moves at each boot, so its addresses cannot be guessed (its relocations must be kept)"),
        ("NX_COMPAT", always, flag(DLL_NX_COMPAT, "NX_COMPAT"),
         "DEP: data the image holds is never run as code"),
        ("HIGH_ENTROPY_VA", lambda i: i.bits == 64, high_entropy,
         "64-bit ASLR over the whole address space, from a base above 4 GB"),
        ("NO_SEH", lambda i: i.bits == 32, flag(DLL_NO_SEH, "NO_SEH"),
         "32-bit SEH: the images list no exception handler (no SafeSEH table), so none may be run"),
        ("no writable and executable section", always, no_write_execute,
         "code that can be written can be replaced"),
        ("no shared writable section", always, no_shared_write,
         "a section shared by every process that loads the image lets one change another"),
        ("resources read-only", has_resources, resources_read_only,
         "nothing needs to write the version resource; read-only, a stray write cannot change it"),
        ("stack guard", always, stack_guard,
         "a buffer overrun in a function ends the process before the function returns"),
        ("imports allowed", always, imports,
         "each DLL the loader finds by name can be planted in the caller's folder unless it is a KnownDLL"),
        ("checksum", always, checksum,
         "release checks and signing tools take a wrong checksum for a damaged image"),
        ("CodeView record", always, codeview,
         "Windows debuggers find the PDB by the bare name and its GUID, on a symbol path"),
        ("minimum Windows", always, windows_version(minimums),
         "the header's OS and subsystem versions are the oldest Windows the documents promise"),
    ]


def main(argv):
    root, bits, security = argv[1], int(argv[2]), argv[3]
    pdbutil = argv[4] if len(argv) > 4 else "llvm-pdbutil-14"
    images = [Image(root, name, bits, pdbutil) for name in ALLOWED_IMPORTS
              if os.path.exists(os.path.join(root, "bin", name))]
    failures = []
    for name, applies, check, reason in rules(read_minimums(security)):
        cells = []
        for image in images:
            if not applies(image):
                cells.append("%s n/a" % image.name)
                continue
            ok, found = check(image)
            cells.append("%s %s" % (image.name, "pass" if ok else "FAIL"))
            if not ok:
                failures.append((name, image.name, found, reason))
        print("%-36s %s" % (name, " | ".join(cells)))
    for name, image, found, reason in failures:
        print("FAILED %s, %d-bit %s: %s (why the rule: %s)" % (name, bits, image, found, reason))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
