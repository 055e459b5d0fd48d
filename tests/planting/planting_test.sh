#!/bin/sh
# A planted VERSION.dll and WINSPOOL.DRV beside a program that loads
# QUVDB32.dll from its own folder, with the planted copies preferred as
# Windows prefers a DLL in the program's folder for names that are no
# KnownDLLs. Each program runs in a fresh folder holding it, the library and
# the two fakes; it must end with 0 (and print expected, when given) and no
# fake may have been loaded (each leaves a marker file when it is).
# Usage: planting_test.sh WINE_RUN FOLDER QUVDB32.dll VERSION.dll WINSPOOL.DRV
#        PROGRAM[=EXPECTED_LINE]...
set -u
run=$1 folder=$2 library=$3 version=$4 spooler=$5
shift 5
status=0
for program in "$@"; do
  expected=
  case "$program" in *=*) expected=${program#*=} program=${program%%=*} ;; esac
  name=$(basename "$program")
  place=$folder/$name
  rm -rf "$place"
  mkdir -p "$place"
  cp "$program" "$library" "$version" "$spooler" "$place/"
  code=0
  out=$(cd "$place" && WINEDLLOVERRIDES="version=n,b;winspool.drv=n,b" "$run" "./$name" 2>&1) || code=$?
  echo "== $name: exit $code"
  echo "$out"
  if [ "$code" != 0 ]; then
    echo "FAIL: $name ended with $code"
    status=1
  fi
  if [ -n "$expected" ] && ! printf '%s\n' "$out" | grep -qxF "$expected"; then
    echo "FAIL: $name did not print: $expected"
    status=1
  fi
  for marker in "$place"/*.planted; do
    [ -e "$marker" ] || continue
    echo "FAIL: $name loaded the planted $(basename "$marker" .planted)"
    status=1
  done
done
exit $status
