#!/bin/sh
# Makes the zip from a windows build with CPack, as make dist does, unpacks
# it, and checks its list of files and that no builder's folder is written in
# any of them; a second zip made a second later must be the same, byte for
# byte (no clock time in the images or the zip's entries). Every image and
# import library in it is built for MACHINE (i386 or AMD64); OBJDUMP is the
# build's own objdump.
# Usage: package.sh BUILD_DIR OUT_DIR PACKAGE_NAME SOURCE_DIR MACHINE OBJDUMP
set -eu
build=$1 out=$2 name=$3 source=$4 machine=$5 objdump=$6
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out/again"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 0)}
TZ=UTC
export SOURCE_DATE_EPOCH TZ
(cd "$build" && cpack -G ZIP -B "$out" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
sleep 1
(cd "$build" && cpack -G ZIP -B "$out/again" >"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
if ! cmp "$out/$name.zip" "$out/again/$name.zip"; then
  echo "two zips of the same build differ"
  exit 1
fi
mkdir "$out/unpacked"
(cd "$out/unpacked" && cmake -E tar xf "$out/$name.zip")
root=$out/unpacked/$name

cat >"$out/expected" <<LIST
CHANGELOG.md
LICENSE
README.md
bin/QUVDB32.dll
bin/QUVDB32.pdb
docs/reference.md
docs/reference/EnumPrinterDB.md
docs/reference/EnumPrinterModel.md
docs/reference/GetPrinterDB.md
docs/reference/GetPrinterModelName.md
docs/reference/GetResDLLName.md
docs/reference/MODEL_SOURCE.md
docs/reference/PRINTERDB_RECORD.md
docs/reference/security.md
include/quvdb32.h
include/quvdb32_version.h
lib/QUVDB32.def
lib/QUVDB32.lib
lib/cmake/QUVDB32/QUVDB32Config.cmake
lib/cmake/QUVDB32/QUVDB32ConfigVersion.cmake
lib/cmake/QUVDB32/QUVDB32Targets.cmake
lib/cmake/QUVDB32/QUVDB32Targets-relwithdebinfo.cmake
lib/libQUVDB32.dll.a
LIST
if [ -f "$build/bin/quvdb.exe" ]; then printf 'bin/quvdb.exe\nbin/quvdb.pdb\n' >>"$out/expected"; fi
sort -o "$out/expected" "$out/expected"
(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$out/found"
LC_ALL=C sort -o "$out/expected" "$out/expected"
if ! diff -u "$out/expected" "$out/found"; then
  echo "the zip's files differ from the list (- expected, + found)"
  exit 1
fi

# The shipped images hold no symbols or debug sections: their PDB files
# beside them have what a debugger needs (the rules check reads their
# CodeView records).
for image in bin/QUVDB32.dll bin/quvdb.exe; do
  [ -f "$root/$image" ] || continue
  if "$objdump" -h "$root/$image" | grep -q '\.debug_'; then
    echo "$image still holds debug sections"
    exit 1
  fi
done

# One width throughout: the module, the tool and both import libraries.
images="bin/QUVDB32.dll lib/QUVDB32.lib lib/libQUVDB32.dll.a"
if [ -f "$root/bin/quvdb.exe" ]; then images="$images bin/quvdb.exe"; fi
(cd "$root" && "$here/machine.py" "$machine" $images)

status=0
for f in $(cd "$root" && find . -type f); do
  for dir in "$source" "$build"; do
    if grep -q -a -F "$dir" "$root/$f"; then
      echo "$f holds the builder's folder $dir"
      status=1
    fi
  done
done
exit $status
