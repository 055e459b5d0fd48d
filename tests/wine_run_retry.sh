#!/bin/sh
# cmake/wine-run starts a program again when Wine could not start it, and
# gives the program's own output and status; with no retries left it gives
# Wine's failure. A stand-in `wine` fails its first FAILS starts as Wine
# does (message on stdout, status 1).
set -u
wine_run=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/bin" "$dir/prefix"
touch "$dir/prefix/system.reg"
cat >"$dir/bin/wine" <<'WINE'
#!/bin/sh
n=$(cat "$WINEPREFIX/starts" 2>/dev/null || echo 0)
echo $((n + 1)) >"$WINEPREFIX/starts"
if [ "$n" -lt "$FAILS" ]; then
  echo "Application could not be started, or no application associated with the specified file."
  echo "ShellExecuteEx failed: Internal error."
  exit 1
fi
echo "out $*"
echo "err" >&2
exit 3
WINE
chmod +x "$dir/bin/wine"
failed=0
# fails|expected status|expected stdout|expected stderr|expected starts
for row in "0|3|out prog.exe a|err|1" "2|3|out prog.exe a|err|3" \
           "3|1|Application could not be started, or no application associated with the specified file.
ShellExecuteEx failed: Internal error.||3"; do
  fails=${row%%|*} rest=${row#*|}
  status=${rest%%|*} rest=${rest#*|}
  out=${rest%%|*} rest=${rest#*|}
  err=${rest%%|*} starts=${rest#*|}
  rm -f "$dir/prefix/starts"
  got_status=0
  PATH="$dir/bin:$PATH" FAILS=$fails WINEPREFIX="$dir/prefix" QUVDB_WINE_START_RETRIES=2 \
    "$wine_run" prog.exe a >"$dir/out" 2>"$dir/err" || got_status=$?
  got_out=$(cat "$dir/out") got_err=$(cat "$dir/err") got_starts=$(cat "$dir/prefix/starts")
  if [ "$got_status" != "$status" ] || [ "$got_out" != "$out" ] || [ "$got_err" != "$err" ] ||
     [ "$got_starts" != "$starts" ]; then
    echo "FAIL with $fails failed starts: status $got_status (expected $status), starts $got_starts" \
      "(expected $starts), stdout [$got_out] (expected [$out]), stderr [$got_err] (expected [$err])"
    failed=1
  fi
done
[ $failed = 0 ] && echo "wine-run retries: passed"
exit $failed
