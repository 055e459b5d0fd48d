#!/usr/bin/env python3
"""Checks the machine of PE images and of the members of COFF archives
(import libraries): every one must name the expected machine.

Usage: machine.py i386|AMD64 FILE...

A PE image's machine is its file header's; an archive's members are COFF
objects (GNU dlltool's, and llvm-dlltool's descriptors) or short import
records (llvm-dlltool's one per export), each with a machine field of its
own. An archive without members, or a file of neither kind, fails."""
import struct
import sys

MACHINES = {"i386": 0x14C, "AMD64": 0x8664}


def image_machine(data):
    (lfanew,) = struct.unpack_from("<I", data, 0x3C)
    if data[lfanew:lfanew + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    return struct.unpack_from("<H", data, lfanew + 4)[0]


def member_machine(data):
    sig1, sig2 = struct.unpack_from("<HH", data, 0)
    if sig1 == 0 and sig2 == 0xFFFF:
        return struct.unpack_from("<H", data, 6)[0]  # short import record
    return sig1  # a COFF object starts with its machine


def archive_members(data):
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[0:16].decode("ascii", "replace").rstrip()
        size = int(header[48:58].decode("ascii").strip())
        body = data[at + 60:at + 60 + size]
        # The symbol tables and the long-name table are not members.
        if name not in ("/", "//", "/SYM64/"):
            yield name, body
        at += 60 + size + (size & 1)


def machines(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"!<arch>\n"):
        found = [(path + "(" + name + ")", member_machine(body)) for name, body in archive_members(data)]
        if not found:
            raise ValueError("an archive without members")
        return found
    if data.startswith(b"MZ"):
        return [(path, image_machine(data))]
    raise ValueError("neither a PE image nor an archive")


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in MACHINES:
        print(__doc__, file=sys.stderr)
        return 2
    expected = MACHINES[sys.argv[1]]
    status = 0
    for path in sys.argv[2:]:
        try:
            found = machines(path)
        except (OSError, ValueError, struct.error) as error:
            print("%s: %s" % (path, error))
            status = 1
            continue
        wrong = [(what, machine) for what, machine in found if machine != expected]
        for what, machine in wrong:
            print("%s: machine 0x%04x, not %s (0x%04x)" % (what, machine, sys.argv[1], expected))
        if wrong:
            status = 1
        else:
            print("%s: %s (%d checked)" % (path, sys.argv[1], len(found)))
    return status


if __name__ == "__main__":
    sys.exit(main())
