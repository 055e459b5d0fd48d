#!/bin/sh
# cmake/wine-prefix with a root given relative to the current folder (as
# docs/development.md runs it): the template is booted and a test's prefix
# gets its registry and its images; and both Wine scripts refuse a width
# that is neither win32 nor win64. Stand-ins for wine, wineboot and
# wineserver: no Wine runs.
set -u
cmake_dir=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/work"
cat >"$dir/bin/wineboot" <<'WINE'
#!/bin/sh
mkdir -p "$WINEPREFIX/drive_c/windows/system32"
echo registry >"$WINEPREFIX/system.reg"
echo image >"$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
WINE
printf '#!/bin/sh\nexit 0\n' >"$dir/bin/wineserver"
printf '#!/bin/sh\nexit 0\n' >"$dir/bin/wine"
chmod +x "$dir/bin/"*
failed=0
expect() { # what, expected status, command...
  what=$1 expected=$2
  shift 2
  status=0
  (cd "$dir/work" && PATH="$dir/bin:$PATH" "$@") >"$dir/out" 2>&1 || status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $what: exit $status, expected $expected; output:"
    cat "$dir/out"
    failed=1
  fi
}
expect "template at a relative root" 0 "$cmake_dir/wine-prefix" template build/wine
expect "a test prefix at a relative root holds the registry and the images" 0 \
  "$cmake_dir/wine-prefix" run build/wine one sh -c \
  'test -f "$WINEPREFIX/system.reg" && test -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll"'
expect "wine-prefix refuses QUVDB_WINEARCH=win65" 2 \
  env QUVDB_WINEARCH=win65 "$cmake_dir/wine-prefix" stop build/wine
expect "wine-run refuses QUVDB_WINEARCH=win65" 2 \
  env QUVDB_WINEARCH=win65 WINEPREFIX="$dir/work/build/wine/template" "$cmake_dir/wine-run" true
[ $failed = 0 ] && echo "wine-prefix root and width: passed"
exit $failed
