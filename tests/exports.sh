#!/bin/sh
# libquvdb32.so exports the five functions and the last-error pair, nothing else.
set -e
expected="EnumPrinterDB EnumPrinterModel GetLastError GetPrinterDB GetPrinterModelName GetResDLLName SetLastError"
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports: $actual"
  echo "expected: $expected"
  exit 1
fi
