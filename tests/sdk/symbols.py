#!/usr/bin/python3
"""Reads the zip's images through their PDB files, as a Windows debugger
would: every export of QUVDB32.dll resolves to its own function and to the
first line of its definition in the source tree, and an address further
inside one to a later line of that function; the tool's main resolves to
tools/quvdb/main.cpp. The images hold no symbols of their own, so each
answer comes from the PDB that the image's CodeView record names.

Usage: symbols.py ZIP_ROOT SOURCE_DIR LLVM_SYMBOLIZER LLVM_PDBUTIL"""
import os
import re
import subprocess
import sys

import pefile


def symbolize(symbolizer, image, rva):
    """(function, source path with / separators, line) at an image-relative address."""
    out = subprocess.run([symbolizer, "--obj=" + image, "--relative-address", "--functions=linkage",
                          "0x%x" % rva], capture_output=True, text=True, check=True).stdout.split("\n")
    location = re.match(r"(.*):(\d+):\d+$", out[1])
    path = location.group(1).replace("\\", "/") if location else "??"
    if path.startswith("./"):
        path = path[2:]
    return out[0], path, int(location.group(2)) if location else 0


def undecorated(name):
    """EnumPrinterDB from _EnumPrinterDB@8 (32-bit stdcall) or EnumPrinterDB."""
    return re.sub(r"^_?(\w+?)(@\d+)?$", r"\1", name)


def definition_line(source, path, function):
    """The line of the source that opens FUNCTION's definition."""
    with open(os.path.join(source, path), encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            if re.search(r"\b%s\s*\(" % re.escape(function), text) and not text.rstrip().endswith(";"):
                return number
    return 0


def main(argv):
    root, source, symbolizer, pdbutil = argv[1:5]
    failures = []
    dll = os.path.join(root, "bin", "QUVDB32.dll")
    # The answers must come from the PDB: no DWARF beside the image that
    # the symbolizer could read instead.
    for image in (dll, os.path.join(root, "bin", "quvdb.exe")):
        if not os.path.exists(image):
            continue
        if not os.path.exists(os.path.splitext(image)[0] + ".pdb"):
            failures.append("no PDB beside " + os.path.basename(image))
        sections = [s.Name.rstrip(b"\0") for s in pefile.PE(image).sections]
        if any(n.startswith(b".debug") or n.startswith(b".gnu_deb") or n.startswith(b"/") for n in sections):
            failures.append("%s has DWARF or a debug link, which the symbolizer could read" % os.path.basename(image))
    exports = pefile.PE(dll).DIRECTORY_ENTRY_EXPORT.symbols
    named = [e for e in exports if e.name]
    if not named:
        failures.append("QUVDB32.dll exports no names")
    for export in named:
        name = export.name.decode()
        function, path, line = symbolize(symbolizer, dll, export.address)
        wanted = definition_line(source, path, name) if os.path.exists(os.path.join(source, path)) else -1
        print("%-20s rva 0x%05x: %s at %s:%d" % (name, export.address, function, path, line))
        if undecorated(function) != name:
            failures.append("%s resolves to the function %s" % (name, function))
        elif wanted <= 0 or not (wanted <= line <= wanted + 2):
            failures.append("%s resolves to %s:%d, not to its definition (line %d)" % (name, path, line, wanted))

    # Further inside the first export: the next line the line table gives,
    # still in the same function.
    first = named[0]
    name = first.name.decode()
    _, _, entry_line = symbolize(symbolizer, dll, first.address)
    inside = None
    for offset in range(1, 0x100):
        function, path, line = symbolize(symbolizer, dll, first.address + offset)
        if line != entry_line:
            inside = (offset, function, path, line)
            break
    if inside is None:
        failures.append("no later line inside %s" % name)
    else:
        offset, function, path, line = inside
        print("%-20s rva 0x%05x: %s at %s:%d" % (name + "+0x%x" % offset, first.address + offset, function, path, line))
        if undecorated(function) != name or line <= entry_line:
            failures.append("%s+0x%x resolves to %s at line %d, not to a later line of %s (line %d)"
                            % (name, offset, function, line, name, entry_line))

    # The tool: main, found among its PDB's publics.
    tool = os.path.join(root, "bin", "quvdb.exe")
    tool_pdb = os.path.join(root, "bin", "quvdb.pdb")
    if os.path.exists(tool) and not os.path.exists(tool_pdb):
        failures.append("no quvdb.pdb beside quvdb.exe")
    elif os.path.exists(tool):
        publics = subprocess.run([pdbutil, "dump", "-publics", tool_pdb],
                                 capture_output=True, text=True, check=True).stdout
        found = re.search(r"`_?main`\s*\n\s*flags = [^,]*, addr = (\d+):(\d+)", publics)
        if not found:
            failures.append("quvdb.pdb has no public main")
        else:
            pe = pefile.PE(tool)
            section = pe.sections[int(found.group(1)) - 1]
            rva = section.VirtualAddress + int(found.group(2))
            function, path, line = symbolize(symbolizer, tool, rva)
            print("%-20s rva 0x%05x: %s at %s:%d" % ("quvdb.exe main", rva, function, path, line))
            if undecorated(function) != "main" or path != "tools/quvdb/main.cpp" or line <= 0:
                failures.append("quvdb.exe's main resolves to %s at %s:%d" % (function, path, line))

    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
