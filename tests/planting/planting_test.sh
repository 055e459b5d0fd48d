#!/bin/sh
# A planted VERSION.dll and WINSPOOL.DRV beside a program that loads
# QUVDB32.dll from its own folder, with the planted copies preferred as
# Windows prefers a DLL in the program's folder for names that are no
# KnownDLLs. Each program runs in a fresh folder holding it, the library and
# the two fakes; it must end with 0 (and print expected, when given) and no
# fake may have been loaded (each leaves a marker file when it is).
# quvdb.exe too, as an administrator may run it from Downloads: its folder
# also holds PREPARER, which writes the database and the driver tree's copy
# (PREPARER --prepare); the tool must read the versions of the copies and
# the driver directory from the real system DLLs.
# Usage: planting_test.sh WINE_RUN FOLDER QUVDB32.dll VERSION.dll WINSPOOL.DRV
#        QUVDB.EXE PREPARER PROGRAM[=EXPECTED_LINE]...
set -u
run=$1 folder=$2 library=$3 version=$4 spooler=$5 tool=$6 preparer=$7
shift 7
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

# A fresh folder FOLDER/NAME holding the library, the fakes and FILE...
plant() {
  place=$folder/$1
  shift
  rm -rf "$place"
  mkdir -p "$place"
  cp "$@" "$library" "$version" "$spooler" "$place/"
}

# Runs COMMAND [ARG...] in $place with the fakes preferred: its output in
# $out, its status in $code.
run_planted() {
  code=0
  out=$(cd "$place" && WINEDLLOVERRIDES="version=n,b;winspool.drv=n,b" "$run" "$@" 2>&1) || code=$?
  echo "== $*: exit $code"
  [ -z "$out" ] || echo "$out"
}

# Fails when the output has no line matching the extended pattern (the
# tool's lines end in CR LF).
expect_line() {
  printf '%s\n' "$out" | tr -d '\r' | grep -qE "$1" || fail "$2"
}

no_markers() {
  for marker in "$place"/*.planted; do
    [ -e "$marker" ] || continue
    fail "$1 loaded the planted $(basename "$marker" .planted)"
  done
}

for program in "$@"; do
  expected=
  case "$program" in *=*) expected=${program#*=} program=${program%%=*} ;; esac
  name=$(basename "$program")
  plant "$name" "$program"
  run_planted "./$name"
  [ "$code" = 0 ] || fail "$name ended with $code"
  if [ -n "$expected" ] && ! printf '%s\n' "$out" | grep -qxF "$expected"; then
    fail "$name did not print: $expected"
  fi
  no_markers "$name"
done

# The tool: a model found (both copies' versions read by the tool) and one
# whose resource module is missing (the message names the driver directory
# that the tool's own spooler call gave).
name=$(basename "$tool")
plant "$name" "$tool" "$preparer"
run_planted "./$(basename "$preparer")" --prepare
[ "$code" = 0 ] || fail "$(basename "$preparer") --prepare ended with $code"
version_tail='  [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$'
run_planted "./$name" lookup Plant
[ "$code" = 0 ] || fail "$name lookup Plant ended with $code"
expect_line '^OK$' "$name lookup Plant did not print OK"
expect_line "^main +kernel32\.dll +.*kernel32\.dll$version_tail" "$name did not read the main module's version"
expect_line "^resource +QTPLANTR\.DLL +.*QTPLANTR\.DLL$version_tail" "$name did not read the resource module's version"
run_planted "./$name" lookup Gone
[ "$code" = 1 ] || fail "$name lookup Gone ended with $code, not 1"
expect_line 'QTGONE\.DLL was not found in .* or under .*spool.drivers' "$name did not name the driver directory"
no_markers "$name"
exit $status
