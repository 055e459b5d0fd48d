#!/usr/bin/env python3
"""Runs the quvdb tool as a user runs it, on the sample tree and on small
fixture trees, and checks its exit statuses, its text and its JSON (read by
Python's own parser). One group of cases per run:

    tool_test.py GROUP --tool PATH --make-modules PATH --sample DIR --version X.Y.Z.W
                 [--wine-run PATH --wine-tree PATH] [--drivers w32x86|x64]

With --wine-run the tool is a Windows program: each tree is put into the Wine
prefix's drive_c for the run and taken out after it. Otherwise the tool is
the host build and each tree is given as --root; QUVDB_TOOL_WRAPPER, when
set, goes before each run of it, e.g. "valgrind -q --error-exitcode=99
--leak-check=full" (a report then shows as a wrong exit status).
"""
import argparse
import contextlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ARGS = None
FAILURES = []

SYSTEM = "C:\\windows\\system32"
# The driver directory of the tool's width (--drivers), set in main().
TREE = None


def fail(what, message):
    FAILURES.append("%s: %s" % (what, message))


def expect(what, got, wanted):
    if got != wanted:
        fail(what, "expected %r, got %r" % (wanted, got))


def is_wine():
    return ARGS.wine_run is not None


class Result:
    def __init__(self, status, out, err):
        self.status = status
        self.raw = out
        self.out = out.replace(b"\r\n", b"\n").decode("latin-1")
        self.err = err.replace(b"\r\n", b"\n").decode("latin-1")

    def json(self, what):
        try:
            # Strict UTF-8, and a parser that refuses raw control characters.
            return json.loads(self.raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            fail(what, "not valid UTF-8 JSON (%s): %r" % (e, self.raw[:300]))
            return None


def host_tool():
    return os.environ.get("QUVDB_TOOL_WRAPPER", "").split() + [ARGS.tool]


def tool_command(args, root):
    if is_wine():
        return [ARGS.wine_run, ARGS.tool] + args
    return host_tool() + (["--root", root] if root else []) + args


def run_tool(args, root=None, env=None):
    environment = dict(os.environ)
    environment.update(env or {})
    done = subprocess.run(tool_command(args, root), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=environment, timeout=120)
    return Result(done.returncode, done.stdout, done.stderr)


def run_on_terminal(args, root):
    """The host tool with its stderr on a pseudo-terminal and its stdout in a
    file; returns a Result with what the terminal got as err."""
    import pty
    master, slave = pty.openpty()
    with tempfile.TemporaryFile() as out:
        child = subprocess.Popen(tool_command(args, root), stdout=out, stderr=slave)
        os.close(slave)
        err = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: every holder of the terminal's other end has closed it
                break
            if not chunk:
                break
            err += chunk
        os.close(master)
        status = child.wait(timeout=120)
        out.seek(0)
        return Result(status, out.read(), err)


def unprivileged_prefix():
    """What runs a command as a user that file modes hold back: nothing when
    the tests are not run by root, setpriv to nobody when they are; None
    when that cannot be had (and under Wine, whose prefix is root's)."""
    if is_wine():
        return None
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        return None
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


def run_unprivileged(args, root, locked):
    """The host tool as that user, on a tree it may read but for the paths
    under root in locked (mode 000 for the run). The checker of
    QUVDB_TOOL_WRAPPER is left out: that user may not write its logs."""
    subprocess.run(["chmod", "-R", "a+rX", root], check=True)
    for path in locked:
        os.chmod(os.path.join(root, path), 0)
    try:
        done = subprocess.run(unprivileged_prefix() + [ARGS.tool, "--root", root] + args,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        for path in locked:
            os.chmod(os.path.join(root, path), 0o755)
    return Result(done.returncode, done.stdout, done.stderr)


@contextlib.contextmanager
def held_open(path):
    """Under Wine: the prefix's C:\\ path (below drive_c, with "/") held open
    by another program, sharing nothing, while the block runs."""
    drive = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    ready, release = os.path.join(drive, "quvdb-held"), os.path.join(drive, "quvdb-release")
    for signal in (ready, release):
        if os.path.exists(signal):
            os.remove(signal)
    holder = subprocess.Popen([ARGS.wine_run, ARGS.hold_open, "C:\\" + path.replace("/", "\\"),
                               "C:\\quvdb-held", "C:\\quvdb-release"])
    try:
        for _ in range(1200):
            if os.path.exists(ready) or holder.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(ready):
            raise RuntimeError("hold_open did not hold %s (status %r)" % (path, holder.poll()))
        yield
    finally:
        with open(release, "w"):
            pass
        holder.wait(timeout=120)
        for signal in (ready, release):
            if os.path.exists(signal):
                os.remove(signal)


class Runner:
    """Runs the tool on one tree: run(args, env) with stdout and stderr piped;
    run.on_terminal(args) with stderr on a terminal (host only)."""
    def __init__(self, root):
        self.root = root

    def __call__(self, args, env=None):
        return run_tool(args, self.root, env)

    def on_terminal(self, args):
        return run_on_terminal(args, self.root)

    def unprivileged(self, args, locked):
        return run_unprivileged(args, self.root, locked)


@contextlib.contextmanager
def placed(root):
    """The tree at root as drive C: for the tool; yields the run function."""
    if is_wine():
        subprocess.run([ARGS.wine_tree, "put", root], check=True)
    try:
        yield Runner(root)
    finally:
        if is_wine():
            subprocess.run([ARGS.wine_tree, "remove"], check=True)


@contextlib.contextmanager
def fixture(database, modules=(), folders=()):
    """A tree with database (bytes, or None for no quvdb.ini) in C:\\windows,
    module files given as (path under C:, version or "none") and folders
    (paths under C:)."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "windows", "system32"))
        for folder in folders:
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        if database is not None:
            with open(os.path.join(root, "windows", "quvdb.ini"), "wb") as f:
                f.write(database)
        if modules:
            listing = os.path.join(root, "modules.txt")
            with open(listing, "w") as f:
                for path, version in modules:
                    f.write("%s %s\n" % (path, version))
            subprocess.run([ARGS.make_modules, listing, root], check=True)
            os.remove(listing)
        with placed(root) as run:
            yield run


def by_model(document, what):
    if document is None:
        return {}
    return {m["model"]: m for m in document.get("models", [])} if isinstance(document, dict) else {}


def check_module(what, module, name, path, version):
    if not isinstance(module, dict):
        fail(what, "expected a module object, got %r" % (module,))
        return
    expect(what + " name", module.get("name"), name)
    expect(what + " path", module.get("path"), path)
    if version != "any":
        expect(what + " version", module.get("version"), version)


def check_lookup(what, got, ok, error, error_name, required, load, res):
    """load and res: (name, path, version); version "any" is not compared."""
    if got is None:
        fail(what, "no such model in the output")
        return
    for key in ("model", "ok", "error", "error_name", "required", "load", "res"):
        if key not in got:
            fail(what, "no field %r in %r" % (key, got))
    expect(what + " ok", got.get("ok"), ok)
    expect(what + " error", got.get("error"), error)
    expect(what + " error_name", got.get("error_name"), error_name)
    expect(what + " required", got.get("required"), required)
    check_module(what + " load", got.get("load"), *load)
    check_module(what + " res", got.get("res"), *res)


PHASES = ["reading the database", "checking sections", "looking up models"]


def progress_lines(what, err):
    """The lines that a run drew on the terminal, as (phase, done, total)
    (done and total None for a phase that counts nothing), and the text that
    cleared them; None when err is not redrawn lines and a cleared end."""
    if not (err.startswith("\r") and err.endswith("\r")):
        fail(what, "expected redrawn lines and a cleared end: %r" % err[:300])
        return None
    parts = err[1:-1].split("\r")
    drawn = []
    for line in parts[:-1]:
        m = re.match(r"(reading the database|checking sections (\d+)/(\d+)|looking up models (\d+)/(\d+)),"
                     r" \d+ s *$", line)
        if m is None:
            fail(what, "expected a line 'PHASE[ K/N], T s', got %r" % line)
            return None
        phase = next(p for p in PHASES if line.startswith(p))
        numbers = [int(g) for g in m.groups()[1:] if g is not None]
        drawn.append((phase, line, numbers[0] if numbers else None, numbers[1] if numbers else None))
    expect(what + ": the end clears the widest line", parts[-1], " " * max([len(d[1]) for d in drawn] + [1]))
    return drawn


def check_progress(what, err, models):
    """Every phase drawn, in order; each count from 0 to its total, never
    back; the lookups count the models."""
    drawn = progress_lines(what, err)
    if drawn is None:
        return []
    expect(what + ": the phases in order", sorted(set(d[0] for d in drawn), key=PHASES.index),
           PHASES)
    expect(what + ": never back to an earlier phase",
           [PHASES.index(d[0]) for d in drawn] == sorted(PHASES.index(d[0]) for d in drawn), True)
    for phase in PHASES[1:]:
        counts = [d[2] for d in drawn if d[0] == phase]
        totals = set(d[3] for d in drawn if d[0] == phase)
        expect("%s: %s counts from 0 to all, never back" % (what, phase),
               (counts[:1], counts[-1:] == list(totals)[:1], counts == sorted(counts), len(totals)),
               ([0], True, True, 1))
    expect(what + ": the lookups count the models",
           set(d[3] for d in drawn if d[0] == PHASES[2]), {models})
    return drawn


def check_progress_moves():
    """On a database whose sections take a while to check (many, on one
    thread), the line moves while they are checked: several redraws with
    counts between none and all."""
    # Sections without keys: each is a problem to find, and its lookup fails
    # at once. Under a checker (QUVDB_TOOL_WRAPPER) every step is slower, and
    # the checker runs one thread at a time, so when the redraws fall is its
    # choice: there the line is held to its form only, not to its moving.
    checked = os.environ.get("QUVDB_TOOL_WRAPPER")
    count = 10000 if checked else 50000
    with fixture(b"".join(b"[Model %06d]\n" % i for i in range(count))) as run:
        r = run.on_terminal(["check", "-j", "1"])
        what = "%d sections on a terminal" % count
        expect(what + ": exit", r.status, 1)
        drawn = check_progress(what, r.err, count)
        during = set(d[2] for d in drawn if d[0] == "checking sections" and 0 < d[2] < count)
        if len(during) < 2 and not checked:
            fail(what, "expected the count of checked sections drawn at least twice between 0 and %d, got %r"
                 % (count, sorted(during)))


def check_any_threads(what, run, models):
    """check and check --json print the same bytes, and exit the same, on one
    thread, on several and on the default number; with stderr a pipe, nothing
    goes there. On a terminal (host only), stderr shows the progress line,
    redrawn and cleared at the end, and stdout is unchanged."""
    piped = {}
    for command in (["check"], ["check", "--json"]):
        label = "%s: %s" % (what, " ".join(command))
        one = piped[command[-1]] = run(command + ["-j", "1"])
        expect(label + " -j 1: stderr", one.err, "")
        for threads in (["-j", "2"], ["-j8"], []):
            r = run(command + threads)
            expect("%s %s: the same as -j 1" % (label, " ".join(threads) or "(default -j)"),
                   (r.status, r.raw, r.err), (one.status, one.raw, ""))
    if is_wine():
        return
    for threads in ("-j1", "-j4"):
        label = "%s: check %s, stderr on a terminal" % (what, threads)
        r = run.on_terminal(["check", threads])
        expect(label + ": exit and stdout", (r.status, r.raw), (piped["check"].status, piped["check"].raw))
        check_progress(label, r.err, models)
    r = run.on_terminal(["check", "--json"])
    expect(what + ": check --json, stderr on a terminal", (r.status, r.raw, r.err),
           (piped["--json"].status, piped["--json"].raw, ""))


# ---------------------------------------------------------------------------
def group_sample():
    """The sample tree: each model shows one outcome."""
    with placed(ARGS.sample) as run:
        r = run(["check", "--json"])
        expect("check --json exit", r.status, 1)
        doc = r.json("check --json")
        models = by_model(doc, "check")
        expect("check models in order", [m.get("model") for m in (doc or {}).get("models", [])],
               ["Laser 4000", "Inkjet 250", "Laser 4000 Duplex", "Label Writer Mini",
                "Dot Matrix 24", " Wide"])
        cases = [
            ("in the system directory", "Laser 4000", True, 0, "ERROR_SUCCESS", "1.1.2.0",
             ("LSR4000.DLL", SYSTEM + "\\LSR4000.DLL", "1.1.2.0"),
             ("LSR4000R.DLL", SYSTEM + "\\LSR4000R.DLL", "any")),
            ("newest deep in the driver tree", "Inkjet 250", True, 0, "ERROR_SUCCESS", "2.0.0.0",
             ("INK250.DLL", TREE + "\\3\\inkjet\\250\\INK250.DLL", "2.1.0.0"),
             ("INK250R.DLL", TREE + "\\3\\INK250R.DLL", "any")),
            ("main module too old", "Laser 4000 Duplex", False, 1154, "ERROR_INVALID_DLL", "1.2.0.0",
             ("LSR4000.DLL", SYSTEM + "\\LSR4000.DLL", "1.1.2.0"), ("LSR4DUPR.DLL", None, None)),
            ("resource module missing", "Label Writer Mini", False, 1157, "ERROR_DLL_NOT_FOUND",
             "1.0.0.0", ("LBLMINI.DLL", SYSTEM + "\\LBLMINI.DLL", "1.0.4.0"),
             ("LBLMINIR.DLL", None, None)),
            ("first half of a comma name", "Dot Matrix 24", False, 1157, "ERROR_DLL_NOT_FOUND",
             None, (None, None, None), (None, None, None)),
        ]
        for what, model, ok, error, name, required, load, res in cases:
            check_lookup("check: " + what, models.get(model), ok, error, name, required, load, res)
        expect("check problems", [(p.get("model"), p.get("kind")) for p in (doc or {}).get("problems", [])],
               [("Dot Matrix 24, Wide", "name-comma"), ("Dot Matrix 24, Wide", "version-text")])

        r = run(["check"])
        expect("check exit", r.status, 1)
        lines = r.out.splitlines()
        for wanted in ['  "Laser 4000"         OK',
                       '  "Laser 4000 Duplex"  ERROR_INVALID_DLL (1154): main module ' + SYSTEM +
                       '\\LSR4000.DLL is 1.1.2.0; the database requires 1.2.0.0 or later: '
                       'install the newer driver or lower Version in quvdb.ini',
                       "4 of 6 models fail; 2 problems in the database"]:
            if wanted not in lines:
                fail("check text", "no line %r in:\n%s" % (wanted, r.out))

        r = run(["lookup", "Laser 4000 Duplex"])
        expect("lookup too old: exit", r.status, 1)
        expect("lookup too old: last line", r.out.splitlines()[-1:],
               ["ERROR_INVALID_DLL (1154): main module " + SYSTEM + "\\LSR4000.DLL is 1.1.2.0; the "
                "database requires 1.2.0.0 or later: install the newer driver or lower Version in "
                "quvdb.ini"])

        r = run(["lookup", "Label Writer Mini"])
        expect("lookup resource missing: exit", r.status, 1)
        if "ERROR_DLL_NOT_FOUND (1157): resource module LBLMINIR.DLL was not found in " + SYSTEM not in r.out:
            fail("lookup resource missing", "unexpected text:\n" + r.out)

        r = run(["--json", "lookup", "Inkjet 250"])
        expect("lookup --json exit", r.status, 0)
        check_lookup("lookup --json", r.json("lookup --json"), True, 0, "ERROR_SUCCESS", "2.0.0.0",
                     ("INK250.DLL", TREE + "\\3\\inkjet\\250\\INK250.DLL", "2.1.0.0"),
                     ("INK250R.DLL", TREE + "\\3\\INK250R.DLL", "any"))

        r = run(["list", "--json"])
        expect("list --json exit", r.status, 0)
        doc = r.json("list --json") or {}
        expect("list --json models", doc.get("models", [])[:1] + doc.get("models", [])[4:5],
               [{"model": "Laser 4000", "load": "LSR4000.DLL", "res": "LSR4000R.DLL", "required": "1.1.2.0"},
                {"model": "Dot Matrix 24", "load": "", "res": "", "required": "0.0.0.0"}])

        r = run(["list", "--names"])
        expect("list --names", (r.status, r.out),
               (0, "Laser 4000,Inkjet 250,Laser 4000 Duplex,Label Writer Mini,Dot Matrix 24, Wide\n"))

        r = run(["list"])
        rows = r.out.splitlines()
        expect("list exit and rows", (r.status, len(rows)), (0, 7))
        if len(rows) == 7:
            columns = [rows[0].index("LoadDLL"), rows[0].index("ResDLL"), rows[0].index("Version")]
            expect("list columns aligned", [rows[3].index("LSR4000.DLL"), rows[3].index("LSR4DUPR.DLL"),
                                            rows[3].index("1.2.0.0")], columns)

        if not is_wine():
            # The 9x family searches only the system directory: the older copy,
            # and no resource module. The environment variable works as the option does.
            for what, args, env in [("--platform 9x", ["--platform", "9x"], {}),
                                    ("QUVDB_HOST_PLATFORM=9x", [], {"QUVDB_HOST_PLATFORM": "9x"})]:
                r = run(args + ["--json", "lookup", "Inkjet 250"], env)
                expect(what + " exit", r.status, 1)
                check_lookup(what, r.json(what), False, 1157, "ERROR_DLL_NOT_FOUND", "2.0.0.0",
                             ("INK250.DLL", SYSTEM + "\\INK250.DLL", "2.0.0.0"), ("INK250R.DLL", None, None))
            r = run_tool(["lookup", "Laser 4000"], env={"QUVDB_HOST_ROOT": ARGS.sample})
            expect("root from QUVDB_HOST_ROOT", r.status, 0)


# ---------------------------------------------------------------------------
GOOD = b"[Good]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
GOOD_MODULES = [("windows/system32/GOOD.DLL", "1.0.0.0"), ("windows/system32/GOODR.DLL", "1.0.0.0"),
                ("windows/system32/WIDE.DLL", "1.256.0.0")]
LONG_NAME = "A model name of thirty-two chars"  # 32 characters


def group_problems():
    """Each kind of database problem once, and lookups that fail."""
    database = GOOD + (
        "[%s]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n" % LONG_NAME +
        "[Twin]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
        "[Comma,Name]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
        "[No Res]\nLoadDLL=GOOD.DLL\nResDLL=\nVersion=1.0.0.0\n"
        "[Path]\nLoadDLL=C:\\drivers\\GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
        "[Odd Version]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.300.0.0\n"
        "[twin]\nLoadDLL=OTHER.DLL\n"
        "[Wide Groups]\nLoadDLL=WIDE.DLL\nResDLL=GOODR.DLL\nVersion=1.1.0.0\n"
        "[Tail,]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
        "[Zero Main]\nLoadDLL=ZERO.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
        "[Zero Res]\nLoadDLL=GOOD.DLL\nResDLL=ZEROR.DLL\nVersion=1.0.0.0\n"
        "[Unversioned Newest]\nLoadDLL=NOVER.DLL\nResDLL=GOODR.DLL\nVersion=1.1.0.0\n"
        "[Unversioned Only]\nLoadDLL=BARE.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n").encode("ascii")
    # Copies that are there but not taken (file version 0.0.0.0), and copies
    # without a version resource chosen over a versioned one or alone.
    tree = TREE[len("C:\\"):].replace("\\", "/")
    passed_over = [("windows/system32/ZERO.DLL", "0.0.0.0"), (tree + "/zero/ZERO.DLL", "0.0.0.0"),
                   ("windows/system32/ZEROR.DLL", "0.0.0.0"),
                   ("windows/system32/NOVER.DLL", "1.0.0.0"), (tree + "/nover/NOVER.DLL", "none"),
                   ("windows/system32/BARE.DLL", "none")]
    with fixture(database, GOOD_MODULES + passed_over) as run:
        r = run(["check", "--json"])
        expect("check exit", r.status, 1)
        doc = r.json("check --json") or {}
        problems = doc.get("problems", [])
        expect("problems found", [(p.get("model"), p.get("kind")) for p in problems],
               [(LONG_NAME, "name-cut"), ("Comma,Name", "name-comma"), ("No Res", "key-missing"),
                ("Path", "not-bare-name"), ("Odd Version", "version-text"), ("twin", "duplicate-section"),
                ("Tail,", "name-comma")])
        messages = {p.get("model"): p.get("message", "") for p in problems}
        for model, part in [(LONG_NAME, '"%s"' % LONG_NAME[:31]), ("Comma,Name", 'the models "Comma" and "Name"'),
                            ("No Res", "ResDLL"), ("Path", "holds a folder"),
                            ("Odd Version", "packs as 1.44.0.0"), ("twin", "appears 2 times"),
                            ("Tail,", 'the model "Tail",')]:
            if part not in messages.get(model, ""):
                fail("message for " + model, "expected it to hold %r: %r" % (part, messages.get(model)))
        models = by_model(doc, "check")
        expect("the cut name is listed cut", LONG_NAME[:31] in models, True)
        expect("the export packs the odd Version as the message says",
               (models.get("Odd Version") or {}).get("required"), "1.44.0.0")
        check_lookup("check: the good model", models.get("Good"), True, 0, "ERROR_SUCCESS", "1.0.0.0",
                     ("GOOD.DLL", SYSTEM + "\\GOOD.DLL", "1.0.0.0"), ("GOODR.DLL", SYSTEM + "\\GOODR.DLL", "1.0.0.0"))

        # Lookup failures, each with its message.
        for what, model, status, text in [
            ("no such section", "Nope", 1,
             "ERROR_DLL_NOT_FOUND (1157): C:\\windows\\quvdb.ini has no section [Nope]"),
            ("a key missing", "No Res", 1,
             "ERROR_DLL_NOT_FOUND (1157): section [No Res] has no ResDLL value (missing or empty)"),
            ("a path for a name", "Path", 1,
             "ERROR_DLL_NOT_FOUND (1157): main module C:\\drivers\\GOOD.DLL was not found in " + SYSTEM),
            ("groups above 255", "Wide Groups", 1,
             "ERROR_INVALID_DLL (1154): main module " + SYSTEM + "\\WIDE.DLL is 1.256.0.0 (compared as "
             "1.0.0.0); the database requires 1.1.0.0 or later"),
            ("a main module of file version 0.0.0.0 only", "Zero Main", 1,
             "ERROR_DLL_NOT_FOUND (1157): main module ZERO.DLL is there but passed over: " + SYSTEM +
             "\\ZERO.DLL has file version 0.0.0.0, " + TREE + "\\zero\\ZERO.DLL has file version 0.0.0.0; "
             "a search never takes such a copy: install a build of ZERO.DLL with a real file version"),
            ("a resource module of file version 0.0.0.0 only", "Zero Res", 1,
             "ERROR_DLL_NOT_FOUND (1157): resource module ZEROR.DLL is there but passed over: " + SYSTEM +
             "\\ZEROR.DLL has file version 0.0.0.0; a search never takes such a copy"),
            ("a copy without a version resource chosen, an older versioned copy compared",
             "Unversioned Newest", 1,
             "ERROR_INVALID_DLL (1154): main module " + TREE + "\\nover\\NOVER.DLL has no version resource, "
             "so the version compared is that of the newest copy with one, " + SYSTEM + "\\NOVER.DLL, "
             "which is 1.0.0.0; the database requires 1.1.0.0 or later: install the newer driver"),
            ("the only copy without a version resource", "Unversioned Only", 1,
             "ERROR_INVALID_DLL (1154): main module " + SYSTEM + "\\BARE.DLL has no version resource, and no "
             "copy of BARE.DLL has a file version above 0.0.0.0, so the version compared is 0.0.0.0; "
             "the database requires 1.0.0.0 or later"),
            ("a model that is well", "Good", 0, "OK"),
        ]:
            r = run(["lookup", model])
            last = r.out.splitlines()[-1] if r.out else ""
            expect("lookup, %s: exit" % what, r.status, status)
            if not last.startswith(text):
                fail("lookup, " + what, "expected the last line to start with %r, got:\n%s" % (text, r.out))

        for model, line in [("Zero Main", "main      ZERO.DLL   passed over"),
                            ("Zero Res", "resource  ZEROR.DLL  passed over")]:
            r = run(["lookup", model])
            if line not in r.out.splitlines():
                fail("lookup, %s: the module's line" % model, "no line %r in:\n%s" % (line, r.out))

        check_any_threads("the problems", run, 15)

    # Section names past what one read of the list holds (4 KB) are seen too.
    many = b"".join(b"[Model with a long name %05d]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n" % i
                    for i in range(200))
    with fixture(many + b"[Model with a long name 00199]\n", GOOD_MODULES) as run:
        r = run(["check", "--json"])
        doc = r.json("a long list") or {}
        expect("a long list: models", len(doc.get("models", [])), 201)
        expect("a long list: problems", [(p.get("model"), p.get("kind")) for p in doc.get("problems", [])],
               [("Model with a long name 00199", "duplicate-section")])
        check_any_threads("a long list", run, 201)

    if not is_wine():
        check_progress_moves()

    # Values past the 259 bytes that a lookup reads are a problem of their
    # own kind, whatever the cut value would be; one of 259 is none.
    database = (b"[Long Main]\nLoadDLL=" + b"M" * 300 + b".DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n" +
                b"[Huge Version]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1." + b"0" * 100000 + b"\n" +
                b"[Just Fits]\nLoadDLL=" + b"F" * 255 + b".DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n")
    with fixture(database, GOOD_MODULES) as run:
        doc = run(["check", "--json"]).json("long values") or {}
        problems = doc.get("problems", [])
        expect("long values: problems", [(p.get("model"), p.get("kind")) for p in problems],
               [("Long Main", "value-too-long"), ("Huge Version", "value-too-long")])
        for problem, part in zip(problems, ["LoadDLL is 304 bytes long", "Version is 100002 bytes long"]):
            if part not in problem.get("message", ""):
                fail("long values: " + problem.get("model", ""), "expected %r in %r" % (part, problem.get("message")))

    # A folder of the driver tree that cannot be listed (on the host: mode
    # 000 to an unprivileged user; under Wine: held open by another
    # program): check names it, and a lookup that did not find a module says
    # it may lie there.
    tree = TREE[len("C:\\"):].replace("\\", "/")
    database = (b"[Hidden]\nLoadDLL=GOOD.DLL\nResDLL=LOCKEDR.DLL\nVersion=1.0.0.0\n"
                b"[Passed Over]\nLoadDLL=GOOD.DLL\nResDLL=LOCKEDZ.DLL\nVersion=1.0.0.0\n")
    locked = TREE + "\\locked"
    if is_wine() or unprivileged_prefix() is not None:
        with fixture(database, GOOD_MODULES + [(tree + "/locked/inner/LOCKEDR.DLL", "1.0.0.0"),
                                               (tree + "/locked/LOCKEDZ.DLL", "1.0.0.0"),
                                               ("windows/system32/LOCKEDZ.DLL", "0.0.0.0")]) as run:
            commands = [["check", "--json"], ["lookup", "Hidden"], ["lookup", "Passed Over"]]
            if is_wine():
                with held_open(tree + "/locked"):
                    results = [run(command) for command in commands]
            else:
                results = [run.unprivileged(command, [tree + "/locked"]) for command in commands]
            problems = (results[0].json("an unlisted folder") or {}).get("problems", [])
            expect("an unlisted folder: problems", [(p.get("model"), p.get("kind")) for p in problems],
                   [(locked, "folder-unlisted")])
            if problems and "cannot be listed (ERROR_" not in problems[0].get("message", ""):
                fail("an unlisted folder: message", "no platform error in %r" % problems[0].get("message"))
            last = results[1].out.splitlines()[-1:]
            wanted = ("ERROR_DLL_NOT_FOUND (1157): resource module LOCKEDR.DLL was not found in %s or under %s, but "
                      "%s (ERROR_" % (SYSTEM, TREE, locked))
            if not (last and last[0].startswith(wanted) and "could not be looked in and may hold it" in last[0]):
                fail("an unlisted folder: lookup", "expected a last line starting %r, got %r" % (wanted, last))
            last = results[2].out.splitlines()[-1:]
            wanted = ("ERROR_DLL_NOT_FOUND (1157): resource module LOCKEDZ.DLL is there but passed over: "
                      "%s\\LOCKEDZ.DLL has file version 0.0.0.0; a search never takes such a copy, and %s (ERROR_"
                      % (SYSTEM, locked))
            if not (last and last[0].startswith(wanted) and ") could not be looked in: install" in last[0]):
                fail("an unlisted folder: a lookup that passed a copy over",
                     "expected a last line starting %r, got %r" % (wanted, last))

    with fixture(GOOD, GOOD_MODULES) as run:
        r = run(["check", "--json"])
        expect("a sound database: exit", r.status, 0)
        doc = r.json("sound check") or {}
        expect("a sound database: problems", doc.get("problems"), [])
        expect("a sound database: models ok", [m.get("ok") for m in doc.get("models", [])], [True])
        r = run(["check"])
        expect("a sound database: text", (r.status, r.out.splitlines()[-1:]), (0, ["all 1 models OK"]))


# ---------------------------------------------------------------------------
def group_usage():
    """Exit status 2: usage errors and no database; help and version."""
    with fixture(GOOD, GOOD_MODULES) as run:
        for what, args, message in [
            ("no command", [], "no command"),
            ("an unknown command", ["frobnicate"], 'unknown command "frobnicate"'),
            ("lookup without a model", ["lookup"], "lookup needs the name of a model"),
            ("an empty model name", ["lookup", ""], "the model name is empty"),
            ("an argument too many", ["list", "extra"], 'too many arguments for list: "extra"'),
            ("an unknown option", ["--bogus", "list"], "unknown option --bogus"),
            ("--names without list", ["check", "--names"], "--names goes with list only"),
            ("-j without a number", ["check", "-j"], "-j needs a number of threads"),
            ("-j 0", ["check", "-j", "0"], '-j takes a number of threads from 1 to 1024, not "0"'),
            ("-j0", ["check", "-j0"], '-j takes a number of threads from 1 to 1024, not "0"'),
            ("-j negative", ["check", "-j", "-2"], 'not "-2"'),
            ("-j not a number", ["-j", "many", "check"], 'not "many"'),
            ("-j with a tail", ["check", "-j4x"], 'not "4x"'),
            ("-j empty", ["check", "-j", ""], 'not ""'),
            ("-j above the most", ["check", "-j", "1025"], 'not "1025"'),
            ("-j past 32 bits", ["check", "-j", "4294967297"], 'not "4294967297"'),
            ("-j without check", ["lookup", "Good", "-j", "2"], "-j goes with check only"),
            ("-j twice", ["check", "-j", "4", "-j", "2"], "-j is given twice"),
            ("-j twice, joined", ["-j4", "check", "-j2"], "-j is given twice"),
            ("a word after --version", ["--version", "extra"], '--version takes no command or operand: "extra"'),
            ("a command with --help", ["check", "--help"], '--help takes no command or operand: "check"'),
            ("a control byte echoed", ["look\x07up"], 'unknown command "look\\x07up"'),
        ]:
            r = run(args)
            expect(what + ": exit", r.status, 2)
            expect(what + ": stdout", r.out, "")
            if message not in r.err:
                fail(what, "expected %r on stderr, got %r" % (message, r.err))
        r = run(["--help"])
        expect("--help", (r.status, r.out.startswith("usage: quvdb"), "  -j N " in r.out), (0, True, True))
        r = run(["-h"])
        expect("-h", (r.status, "lookup MODEL" in r.out), (0, True))
        r = run(["--version"])
        expect("--version", (r.status, r.out), (0, "quvdb %s\n" % ARGS.version))
        r = run(["--json", "--version"])
        expect("--json --version", (r.status, r.json("--json --version")), (0, {"version": ARGS.version}))
        r = run(["/?"])
        if is_wine():
            expect("/? on Windows", (r.status, r.out.startswith("usage: quvdb"), "host build only" in r.out),
                   (0, True, True))
        else:
            expect("/? on the host", (r.status, 'unknown command "/?"' in r.err), (2, True))

    # A database that is there but cannot be read: the cause, not "does not
    # exist"; nothing on stdout, exit 2.
    commands = (["check"], ["list"], ["list", "--names"], ["lookup", "Good"], ["--json", "check"])
    with fixture(None, folders=["windows/quvdb.ini"]) as run:
        for command in commands:
            r = run(command)
            label = "a folder named quvdb.ini: " + " ".join(command)
            expect(label + ": exit and stdout", (r.status, r.out), (2, ""))
            if "C:\\windows\\quvdb.ini cannot be read: it is a folder, not a file" not in r.err:
                fail(label, "unexpected stderr %r" % r.err)
    if is_wine():
        with fixture(GOOD, GOOD_MODULES) as run, held_open("windows/quvdb.ini"):
            for command in commands:
                r = run(command)
                label = "a quvdb.ini held open by another program: " + " ".join(command)
                expect(label + ": exit and stdout", (r.status, r.out), (2, ""))
                if "C:\\windows\\quvdb.ini cannot be read: ERROR_SHARING_VIOLATION (32)" not in r.err:
                    fail(label, "unexpected stderr %r" % r.err)
    if unprivileged_prefix() is not None:
        with fixture(GOOD, GOOD_MODULES) as run:
            for command in commands:
                r = run.unprivileged(command, ["windows/quvdb.ini"])
                label = "a quvdb.ini of mode 000, read by an unprivileged user: " + " ".join(command)
                expect(label + ": exit and stdout", (r.status, r.out), (2, ""))
                if "C:\\windows\\quvdb.ini cannot be read: ERROR_ACCESS_DENIED (5)" not in r.err:
                    fail(label, "unexpected stderr %r" % r.err)

    for what, database, message in [
        ("no quvdb.ini", None, "C:\\windows\\quvdb.ini does not exist"),
        ("a quvdb.ini without sections", b"; nothing here\nKey=1\n", "C:\\windows\\quvdb.ini holds no section"),
    ]:
        with fixture(database) as run:
            for command in (["check"], ["list"], ["list", "--names"], ["lookup", "Good"], ["--json", "check"]):
                r = run(command)
                label = "%s: %s" % (what, " ".join(command))
                expect(label + ": exit", (r.status, r.out), (2, ""))
                if "ERROR_OUTOFMEMORY (14): no models: " + message not in r.err:
                    fail(label, "unexpected stderr %r" % r.err)

    if is_wine():
        r = run_tool(["--root", "C:\\", "check"])
        expect("--root on Windows", (r.status, "belongs to the host build" in r.err), (2, True))
    else:
        environment = {k: v for k, v in os.environ.items() if k != "QUVDB_HOST_ROOT"}
        with tempfile.NamedTemporaryFile() as not_a_folder:
            for what, args, message in [
                ("no root", ["check"], "no root: give --root DIR or set QUVDB_HOST_ROOT"),
                ("a root that does not exist", ["--root", "/nonexistent/quvdb-root", "check"],
                 "the root /nonexistent/quvdb-root does not exist"),
                ("a root that is a file", ["--root", not_a_folder.name, "check"], "is not a folder"),
                ("--root without a value", ["check", "--root"], "--root needs a value"),
                ("an unknown platform", ["--root", ARGS.sample, "--platform", "xp", "check"],
                 '--platform takes nt or 9x, not "xp"'),
            ]:
                done = subprocess.run(host_tool() + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=environment, timeout=60)
                r = Result(done.returncode, done.stdout, done.stderr)
                expect(what + ": exit", r.status, 2)
                if message not in r.err:
                    fail(what, "expected %r on stderr, got %r" % (message, r.err))


# ---------------------------------------------------------------------------
def group_text():
    """Bytes above 127 are ANSI (code page 1252) and come out as UTF-8; quotes,
    backslashes and control characters are escaped."""
    name = b'Caf\xe9 \x80 "Q" \\ x\ty'
    wanted = 'Caf\u00e9 \u20ac "Q" \\ x\ty'
    database = (b"[" + name + b"]\nLoadDLL=CAF\xc9.DLL\nResDLL=GOODR.DLL\nVersion=1.0\n" + GOOD)
    with fixture(database, GOOD_MODULES) as run:
        r = run(["list", "--json"])
        doc = r.json("list --json") or {}
        expect("list --json: the first model", doc.get("models", [{}])[0],
               {"model": wanted, "load": "CAF\u00c9.DLL", "res": "GOODR.DLL", "required": "0.0.1.0"})
        r = run(["list", "--names", "--json"])
        expect("list --names --json", r.json("list --names --json"), {"count": 2, "names": wanted + ",Good"})
        r = run(["check", "--json"])
        doc = r.json("check --json") or {}
        expect("check --json: models", [m.get("model") for m in doc.get("models", [])], [wanted, "Good"])
        first = (doc.get("models") or [{}])[0]
        expect("check --json: a message that names the module",
               "CAF\u00c9.DLL was not found" in (first.get("message") or ""), True)
        expect("check --json: problems", [(p.get("model"), p.get("kind")) for p in doc.get("problems", [])],
               [(wanted, "version-text")])
        if b"\t" in r.raw:
            fail("check --json", "a raw tab in the output: %r" % r.raw[:200])

    # Control bytes of a damaged database reach no terminal: text output
    # shows them escaped, and keeps its columns.
    database = b"[Bell\x07\x16]\nLoadDLL=G\x1bOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n" + GOOD
    with fixture(database, GOOD_MODULES) as run:
        for command, line in [(["list"], '"Bell\\x07\\x16"  G\\x1bOOD.DLL  GOODR.DLL  1.0.0.0'),
                              (["list", "--names"], "Bell\\x07\\x16,Good"),
                              (["lookup", "Bell\x07\x16"], 'model     "Bell\\x07\\x16"'),
                              (["check"], '  "Bell\\x07\\x16"  ERROR_DLL_NOT_FOUND (1157): main module G\\x1bOOD.DLL '
                                          'was not found in ' + SYSTEM)]:
            r = run(command)
            label = "control bytes: " + " ".join(command)
            if re.search("[\x00-\x08\x0b-\x1f\x7f]", r.out):
                fail(label, "a raw control byte in %r" % r.out)
            if not any(l.startswith(line) for l in r.out.splitlines()):
                fail(label, "no line starting %r in:\n%s" % (line, r.out))

    # Section names differ when they differ in any but an ASCII letter's
    # case, as the profile function reads them: [\xc9m] and [\xe9m] are two
    # models, each looked up by its own section; [Good] and [GOOD] one.
    database = (b"[\xc9m]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
                b"[\xe9m]\nLoadDLL=OTHER.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n" + GOOD +
                b"[GOOD]\nLoadDLL=GOOD.DLL\n")
    with fixture(database, GOOD_MODULES) as run:
        r = run(["check", "--json"])
        doc = r.json("check --json, names in other case") or {}
        expect("names in other case: problems", [(p.get("model"), p.get("kind")) for p in doc.get("problems", [])],
               [("GOOD", "duplicate-section")])
        models = by_model(doc, "names in other case")
        expect("names in other case: each its own module",
               [((models.get(m) or {}).get("load") or {}).get("name") for m in ("\u00c9m", "\u00e9m")],
               ["GOOD.DLL", "OTHER.DLL"])


    # Code page 932 (Shift-JIS): a lead byte and the byte after it are one
    # character, and a trail byte 0x5C is no backslash.
    test_ = b"\x83\x65\x83\x58\x83\x67"  # テスト
    cut = b"A" * 30 + b"\x83\x65"          # 32 bytes, a double-byte character at 31 and 32
    database = (b"[" + test_ + b" \x95\x5c]\nLoadDLL=\x83\x5c.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n" +
                b"[" + cut + b"]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n")
    if is_wine():
        japanese = {"LOCPATH": ARGS.locales, "LC_ALL": "ja_JP.UTF-8"}
    else:
        japanese = {"QUVDB_HOST_CODEPAGE": "932"}
    with fixture(database, GOOD_MODULES) as run:
        r = run(["check", "--json"], japanese)
        doc = r.json("check --json in 932") or {}
        expect("932: models", [m.get("model") for m in doc.get("models", [])],
               ["\u30c6\u30b9\u30c8 \u8868", "A" * 30])
        expect("932: the module's name", ((doc.get("models") or [{}])[0].get("load") or {}).get("name"),
               "\u30bd.DLL")
        problems = doc.get("problems", [])
        expect("932: problems", [(p.get("model"), p.get("kind")) for p in problems],
               [("A" * 30 + "\u30c6", "name-cut")])
        if problems and '("%s")' % ("A" * 30) not in problems[0].get("message", ""):
            fail("932: name-cut message", "expected the name cut to 30 bytes: %r" % problems[0].get("message"))

    # In 932 too: fullwidth a and A are one letter in two cases to lstrcmpiA,
    # and two sections to the profile function.
    database = (b"[\x82\x81m]\nLoadDLL=GOOD.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n"
                b"[\x82\x60m]\nLoadDLL=OTHER.DLL\nResDLL=GOODR.DLL\nVersion=1.0.0.0\n")
    with fixture(database, GOOD_MODULES) as run:
        r = run(["check", "--json"], japanese)
        doc = r.json("check --json in 932, names in other case") or {}
        expect("932, names in other case: problems", doc.get("problems"), [])
        models = by_model(doc, "932, names in other case")
        expect("932, names in other case: each its own module",
               [((models.get(m) or {}).get("load") or {}).get("name") for m in ("\uff41m", "\uff21m")],
               ["GOOD.DLL", "OTHER.DLL"])


GROUPS = {"sample": group_sample, "problems": group_problems, "usage": group_usage, "text": group_text}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--tool", required=True)
    parser.add_argument("--make-modules", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--wine-run")
    parser.add_argument("--wine-tree")
    parser.add_argument("--hold-open", help="tool_hold_open.exe, to hold a file open under Wine")
    parser.add_argument("--locales", help="folder of the ja_JP.UTF-8 locale, for Wine in code page 932")
    parser.add_argument("--drivers", choices=["w32x86", "x64"], default="w32x86",
                        help="the driver folder of the tool's width, as the sample tree has it")
    ARGS = parser.parse_args()
    global TREE
    TREE = SYSTEM + "\\spool\\drivers\\" + ARGS.drivers
    GROUPS[ARGS.group]()
    for failure in FAILURES:
        print("FAIL " + failure)
    print("%s: %s" % (ARGS.group, "failed" if FAILURES else "passed"))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
