#!/usr/bin/env python3
"""Runs the examples of the documents, so that a document that drifts from
the code fails the suite.

Every fenced block of a document carries a marker on the line right above
it, an HTML comment that says what the block is and so how it is checked:

    <!-- doc-test: KIND [OPTION...] -->

KIND is one of
  c           a whole C program: built and run on each build; it must exit 0
  c-fragment  statements of a function body: compiled on each build.
              "decl=..." (the rest of the comment) declares the variables it
              uses, at the top of that function
  sh-sdk      shell commands (set -e) with SDK at the unpacked zip's top
              folder, in a scratch folder; windows build; under Wine
  cmd-sdk     Windows cmd commands (cl, link, copy, rem, and programs to run),
              with clang-cl and lld-link standing in for cl and link
  cmake       a consumer's CMakeLists.txt: configured with the MinGW
              toolchain file against the zip (find_package) or the sources
              (add_subdirectory), built, and its program run under Wine
  quvdb-host  tool command lines on the host build
  quvdb-wine  tool command lines under Wine
  ini         a database: the library must list the sections it shows
  output      the expected standard output of the block above it
  none (WHY)  not run; the reason is required
the option "windows" marks a c program that loads the DLL itself (the
host build has no DLL to load): it runs on the windows builds only, and
the option "x64" marks a block for 64-bit processes (sh-sdk, cmd-sdk,
quvdb-wine): it runs in the windows-x64 build only, and the 32-bit blocks
of those kinds only in the 32-bit windows build. c and cmake blocks run on
both windows builds, each with its own toolchain and zip.

A program's folder holds app.c, the last `c` block above it in the same
document, and CMakeLists.txt, the last `cmake` block above it. Tool lines
run one by one in one shell; each must exit with the status its trailing
comment gives (`# exit 1`), or 0.

Usage: doc_test.py --build host|host-x64|windows|windows-x64 [--set KEY=VALUE...] DOCUMENT...
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^\s*<!--\s*doc-test:\s*(.*?)\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```+|~~~+)(.*)$")
EXIT_COMMENT = re.compile(r"#\s*exit\s+(\d+)\b")
KINDS = {"c", "c-fragment", "sh-sdk", "cmd-sdk", "cmake", "quvdb-host", "quvdb-wine", "ini",
         "output", "none"}
WINE_KINDS = {"sh-sdk", "cmd-sdk", "cmake", "quvdb-wine"}
# Of one width: their commands name a width's compiler, toolchain or prefix.
# A CMakeLists.txt, like a C program, is the same for both.
WIDTH_KINDS = {"sh-sdk", "cmd-sdk", "quvdb-wine"}


class Block:
    def __init__(self, path, line, marker, text):
        self.path, self.line, self.marker, self.text = path, line, marker, text
        self.kind, self.options, self.decl = None, set(), ""
        self.output = None  # the output block that follows, if any
        self.app_c = None
        self.cmake_lists = None

    def where(self):
        return f"{self.path}:{self.line}"


def parse_marker(block):
    """Fills kind and options from the marker; returns an error or None."""
    if block.marker is None:
        return "a fenced block without a doc-test marker on the line above it"
    text = block.marker
    if text.startswith("none"):
        block.kind = "none"
        if not re.match(r"^none\s*\(.+\)$", text):
            return "a none marker says why the block is not run: <!-- doc-test: none (WHY) -->"
        return None
    if " decl=" in f" {text}":
        text, block.decl = re.split(r"(?:^|\s)decl=", text, maxsplit=1)
    words = text.split()
    if not words or words[0] not in KINDS:
        return f"unknown doc-test kind {words[0] if words else '(none)'!r}"
    block.kind = words[0]
    block.options = set(words[1:])
    unknown = block.options - {"x64", "windows"}
    if unknown:
        return f"unknown doc-test option(s) {' '.join(sorted(unknown))}"
    if "x64" in block.options and block.kind not in WIDTH_KINDS:
        return f"the x64 option goes with {', '.join(sorted(WIDTH_KINDS))}, not {block.kind}"
    if "windows" in block.options and block.kind != "c":
        return f"the windows option goes with c, not {block.kind}"
    if block.decl and block.kind != "c-fragment":
        return "decl= goes with c-fragment only"
    return None


def read_blocks(path, shown):
    """The fenced blocks of a document, in order, and the marker errors."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, fence = m.group(1), m.group(2)
        start = i
        body = []
        i += 1
        while i < len(lines) and not re.match(rf"^\s*{re.escape(fence[0]) * len(fence)}\s*$", lines[i]):
            line = lines[i]
            body.append(line[len(indent):] if line.startswith(indent) else line.lstrip())
            i += 1
        i += 1
        above = MARKER.match(lines[start - 1]) if start > 0 else None
        blocks.append(Block(shown, start + 1, above.group(1) if above else None,
                            "\n".join(body) + "\n"))
    return blocks


def link_blocks(blocks):
    """Attaches output blocks, app.c and CMakeLists.txt; returns errors."""
    errors, app_c, cmake_lists, previous = [], None, None, None
    for b in blocks:
        if b.kind == "output":
            if previous is None or previous.kind in ("output", "none", "ini", "c-fragment"):
                errors.append((b, "an output block follows no block that runs"))
            else:
                previous.output = b
        b.app_c, b.cmake_lists = app_c, cmake_lists
        if b.kind == "c":
            app_c = b.text
        elif b.kind == "cmake":
            cmake_lists = b.text
        previous = b
    return errors


def run(command, cwd, env=None, timeout=240, stdin=subprocess.DEVNULL, shell=False):
    try:
        p = subprocess.run(command, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, shell=shell)
    except subprocess.TimeoutExpired:
        return 124, "", f"timed out after {timeout} s"
    out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    return p.returncode, out, err


class Failure(Exception):
    pass


def check(status, out, err, what, expected_status=0):
    if status != expected_status:
        raise Failure(f"{what} exited {status}, expected {expected_status}\n"
                      f"--- stdout\n{out}--- stderr\n{err}")
    return out


def compare_output(block, out):
    if block.output is None:
        return
    expected = block.output.text
    if out != expected:
        import difflib
        diff = "".join(difflib.unified_diff(expected.splitlines(True), out.splitlines(True),
                                            f"expected ({block.output.where()})", "printed"))
        raise Failure(f"standard output differs from the output block:\n{diff}")


class Runner:
    def __init__(self, build, settings, scratch):
        self.build, self.s, self.scratch = build, settings, scratch
        self.windows = build.startswith("windows")
        self.x64 = build == "windows-x64"
        self.counter = 0

    def folder(self, block):
        self.counter += 1
        d = os.path.join(self.scratch, f"block{self.counter}")
        os.makedirs(d)
        if block.app_c is not None:
            with open(os.path.join(d, "app.c"), "w") as f:
                f.write(block.app_c)
        if block.cmake_lists is not None and block.kind != "cmake":
            with open(os.path.join(d, "CMakeLists.txt"), "w") as f:
                f.write(block.cmake_lists)
        if block.kind == "sh-sdk":
            # add_subdirectory(quvdb32): the library's sources beside app.c.
            os.symlink(self.s["source"], os.path.join(d, "quvdb32"))
        return d

    def env(self, **extra):
        e = dict(os.environ)
        e.update(extra)
        return e

    # Wine: the test's own prefix (WINEPREFIX, made by wine-prefix run), with
    # the sample tree put into its drive C: before each program.
    def put_sample(self):
        check(*run([self.s["wine_run"], "cmd", "/c", "exit", "0"], self.scratch),
              "starting the prefix")
        check(*run([self.s["wine_tree"], "put", self.s["sample"]], self.scratch),
              "putting the sample tree into the prefix")

    def wine(self, program, cwd):
        return run([self.s["wine_run"], program], cwd)

    def skip_reason(self, block):
        k = block.kind
        if k in ("none", "output"):
            return None
        if k == "c" and "windows" in block.options and not self.windows:
            return "loads the DLL itself: runs in the windows builds' doc tests"
        if k in WINE_KINDS:
            if not self.windows:
                return "runs in the windows builds' doc tests"
            if k not in WIDTH_KINDS:
                return None
            if "x64" in block.options and not self.x64:
                return ("a 64-bit block: runs in the windows-x64 build's doc tests "
                        "(cmake --preset windows-x64)")
            if "x64" not in block.options and self.x64:
                return "a 32-bit block: runs in the 32-bit windows build's doc tests"
        if k == "quvdb-host" and self.windows:
            return "runs in the host build's doc tests"
        if k == "quvdb-host" and self.build == "host-x64":
            # The documents show the i386 host build, whose driver directory
            # is w32x86; the x86-64 stand-in reports x64, as 64-bit Windows does.
            return "shows the i386 host build: runs in its doc tests (cmake --preset host)"
        if k == "ini" and self.windows:
            return "parsed in the host build's doc tests"
        return None

    def run_block(self, block):
        getattr(self, "do_" + block.kind.replace("-", "_"))(block)

    def cc_command(self, source, output, compile_only):
        s = self.s
        includes = ["-I" + d for d in s["include"].split("|")]
        flags = [*s.get("cflags", "").split(), "-std=c99", "-Wall", "-Werror"]
        if self.build == "host-x64":
            # The examples print DWORDs with %lu, right for Windows, where
            # DWORD is unsigned long at both widths; the x86-64 stand-in's
            # DWORD is unsigned int (32 bits on LP64 Linux). Every other
            # build checks the formats.
            flags.append("-Wno-format")
        if compile_only:
            return [s["cc"], *flags, *includes, "-c", source, "-o", output]
        if self.windows:
            return [s["cc"], *flags, *includes, source, "-L" + s["libdir"], "-lQUVDB32", "-o", output]
        return [s["cc"], *flags, *includes, source, s["library"],
                "-Wl,-rpath," + os.path.dirname(s["library"]), "-o", output]

    def do_c(self, block):
        d = self.folder(block)
        source = os.path.join(d, "example.c")
        with open(source, "w") as f:
            f.write(block.text)
        program = os.path.join(d, "example.exe" if self.windows else "example")
        check(*run(self.cc_command(source, program, False), d), "the compiler")
        if self.windows:
            shutil.copy(self.s["dll"], d)
            self.put_sample()
            out = check(*self.wine(program, d), "the program under Wine")
        else:
            out = check(*run([program], d, self.env(QUVDB_HOST_ROOT=self.s["sample"])), "the program")
        compare_output(block, out)

    def do_c_fragment(self, block):
        d = self.folder(block)
        source = os.path.join(d, "fragment.c")
        body = "\n".join("    " + line for line in block.text.splitlines())
        with open(source, "w") as f:
            f.write("#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n"
                    "#include <windows.h>\n#include \"quvdb32.h\"\n\n"
                    "DWORD fragment(void);\nDWORD fragment(void)\n{\n"
                    f"    {block.decl}\n#line {block.line + 1} \"{block.path}\"\n{body}\n"
                    "    return 0;\n}\n")
        command = self.cc_command(source, os.path.join(d, "fragment.o"), True)
        # Unused variables and labels are the fragment's business; wrong
        # names, types and argument counts are errors.
        command[command.index("-Werror")] = "-Werror=implicit-function-declaration"
        command += ["-Werror=incompatible-pointer-types", "-Werror=int-conversion"]
        check(*run(command, d), "the compiler")

    def sdk_env(self, d):
        return self.env(SDK=self.s["sdk"])

    def do_sh_sdk(self, block):
        d = self.folder(block)
        self.put_sample()
        script = os.path.join(d, "block.sh")
        with open(script, "w") as f:
            f.write("set -e\n" + block.text)
        out = check(*run(["sh", script], d, self.sdk_env(d)), "the commands")
        compare_output(block, out)

    def do_cmd_sdk(self, block):
        d = self.folder(block)
        s = self.s
        self.put_sample()
        machine = "x64" if self.x64 else "x86"
        target = "x86_64-pc-windows-msvc" if self.x64 else "i686-pc-windows-msvc"
        # MSVC's C runtime stands in as msvcrt.dll; cl's /GS cookie needs it,
        # so it is off.
        libs = os.path.join(d, "stand-in")
        os.makedirs(libs)
        dlltool_machine = "i386:x86-64" if self.x64 else "i386"
        for name, deffile in (("msvcrt", s["msvcrt_def"]), ("kernel32", s["kernel32_def"])):
            check(*run([s["llvm_dlltool"], "-m", dlltool_machine, "-k", "-d", deffile,
                        "-l", os.path.join(libs, name + ".lib")], d), "llvm-dlltool")
        link_tail = ["/nodefaultlib", "/entry:main", "/subsystem:console", f"/machine:{machine}",
                     os.path.join(libs, "msvcrt.lib"), os.path.join(libs, "kernel32.lib")]
        out_all = ""
        for number, line in enumerate(block.text.splitlines()):
            where = f"{block.path}:{block.line + 1 + number}"
            # cmd's separator is '\'; the stand-ins take '/' (and shlex would
            # read '\' as an escape). SDK is given relative: clang-cl would
            # read an absolute path such as /work/... as its option /wo.
            sdk = os.path.relpath(s["sdk"], d)
            words = shlex.split(line.replace("%SDK%", sdk).replace("\\", "/"))
            if not words or words[0].lower() in ("rem", "::") or words[0].startswith("::"):
                continue
            name = words[0].lower()
            if name in ("cl", "clang-cl"):
                command = [s["clang_cl"], f"--target={target}", "/GS-", "-fuse-ld=lld",
                           "/I", s["msvc_include"], "/I", s["docs_msvc_include"], *words[1:]]
                if "/c" not in words:
                    command += (["/link"] if "/link" not in words else []) + link_tail
                out_all += check(*run(command, d), f"{where}: cl (clang-cl)")
            elif name in ("link", "lld-link"):
                out_all += check(*run([s["lld_link"], *words[1:], *link_tail], d),
                                 f"{where}: link (lld-link)")
            elif name == "copy":
                if len(words) != 3:
                    raise Failure(f"{where}: the stand-in copy takes a file and a folder")
                shutil.copy(os.path.join(d, words[1]), os.path.join(d, words[2]))
            elif name.endswith(".exe"):
                out_all += check(*self.wine(words[0], d), f"{where}: {words[0]} under Wine")
            else:
                raise Failure(f"{where}: the cmd stand-in runs cl, link, copy, rem and programs, "
                              f"not {words[0]}")
        compare_output(block, out_all)

    def do_cmake(self, block):
        d = self.folder(block)
        s = self.s
        source = os.path.join(d, "source")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
            f.write(block.text)
        if block.app_c is not None:
            shutil.copy(os.path.join(d, "app.c"), source)
        # add_subdirectory(quvdb32): the library's sources, as a program's
        # folder would hold them.
        os.symlink(s["source"], os.path.join(source, "quvdb32"))
        build = os.path.join(d, "build")
        check(*run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_TOOLCHAIN_FILE=" + s["toolchain"], "-DCMAKE_PREFIX_PATH=" + s["sdk"]], d),
              "cmake (configure)")
        # One job: ctest already runs tests side by side.
        check(*run(["cmake", "--build", build], d, timeout=280), "cmake --build")
        programs = sorted(f for f in os.listdir(build) if f.endswith(".exe"))
        if len(programs) != 1:
            raise Failure(f"the build made {programs or 'no program'}; one program is run")
        self.put_sample()
        out = check(*self.wine(os.path.join(build, programs[0]), build), programs[0] + " under Wine")
        compare_output(block, out)

    def tool_block(self, block, env, prologue):
        d = self.folder(block)
        prologue(d)
        lines, script = block.text.splitlines(), []
        number = 0
        while number < len(lines):
            first = number
            command = lines[number]
            while command.endswith("\\") and number + 1 < len(lines):
                number += 1
                command = command[:-1] + " " + lines[number].strip()
            number += 1
            if not command.strip() or command.lstrip().startswith("#"):
                continue
            m = EXIT_COMMENT.search(command)
            expected = m.group(1) if m else "0"
            where = f"{block.path}:{block.line + 1 + first}"
            script.append(command)
            script.append(f'status=$?; if [ "$status" != {expected} ]; then '
                          f'echo "{where}: exit $status, the document says {expected}" >&2; exit 99; fi')
        path = os.path.join(d, "block.sh")
        with open(path, "w") as f:
            f.write("\n".join(script) + "\n")
        status, out, err = run(["bash", path], d, env)
        if status == 99:
            raise Failure(err + f"--- stdout\n{out}")
        out = check(status, out, err, "the commands")
        compare_output(block, out)

    def do_quvdb_host(self, block):
        def prologue(d):
            os.makedirs(os.path.join(d, "build"))
            os.symlink(self.s["binary"], os.path.join(d, "build", "host"))
        env = self.env()
        env.pop("QUVDB_HOST_ROOT", None)
        self.tool_block(block, env, prologue)

    def do_quvdb_wine(self, block):
        def prologue(d):
            # build/windows as in the source tree, its prefix the test's own.
            folder = os.path.join(d, "build", self.build)
            os.makedirs(folder)
            for name in ("bin", "sample"):
                os.symlink(os.path.join(self.s["binary"], name), os.path.join(folder, name))
            os.symlink(os.environ["WINEPREFIX"], os.path.join(folder, "wineprefix"))
            os.symlink(os.path.join(self.s["source"], "cmake"), os.path.join(d, "cmake"))
            self.put_sample()
        self.tool_block(block, self.sdk_env(None), prologue)

    def do_ini(self, block):
        d = self.folder(block)
        os.makedirs(os.path.join(d, "root", "windows"))
        with open(os.path.join(d, "root", "windows", "quvdb.ini"), "w") as f:
            f.write(block.text)
        sections = re.findall(r"^\s*\[([^\]\n]*)\]", block.text, re.M)
        env = self.env()
        env.pop("QUVDB_HOST_ROOT", None)
        out = check(*run([self.s["tool"], "--root", os.path.join(d, "root"), "list", "--names"], d, env),
                    "quvdb list --names")
        if out.rstrip("\n") != ",".join(sections):
            raise Failure(f"EnumPrinterModel lists {out.rstrip()!r}; the block shows the "
                          f"sections {','.join(sections)!r}")

    def do_none(self, block):
        pass

    do_output = do_none


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, choices=["host", "host-x64", "windows", "windows-x64"])
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    parser.add_argument("--source", required=True, help="the source tree; documents are shown relative to it")
    parser.add_argument("documents", nargs="+")
    args = parser.parse_args()
    settings = dict(item.split("=", 1) for item in args.set)
    settings["source"] = args.source

    failed = passed = skipped = 0
    with tempfile.TemporaryDirectory(prefix="quvdb-docs-") as scratch:
        runner = Runner(args.build, settings, scratch)
        for document in args.documents:
            shown = os.path.relpath(document, args.source)
            blocks = read_blocks(document, shown)
            errors = []
            for b in blocks:
                e = parse_marker(b)
                if e:
                    errors.append((b, e))
            errors += link_blocks(blocks)
            for b, e in errors:
                print(f"{b.where()}: FAILED: {e}")
                failed += 1
            bad = {id(b) for b, _ in errors}
            for b in blocks:
                if id(b) in bad or b.kind in ("output", "none"):
                    continue
                reason = runner.skip_reason(b)
                if reason:
                    print(f"{b.where()}: {b.kind}: skipped: {reason}")
                    skipped += 1
                    continue
                try:
                    runner.run_block(b)
                except Failure as f:
                    print(f"{b.where()}: {b.kind}: FAILED: {f}")
                    failed += 1
                else:
                    print(f"{b.where()}: {b.kind}: ok")
                    passed += 1
        if runner.windows:
            run([settings["wine_tree"], "remove"], scratch)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
