#!/bin/bash
# Signs the zip's DLL and tool as make dist does (scripts/sign), with a
# code-signing certificate made here, each way the settings allow (a
# PKCS#12 file with its password in the environment or in a file;
# certificate and key files): the signatures verify against that
# certificate, the password shows in no output, the signed DLL serves the
# SDK's caller and the signed tool runs under Wine as the unsigned ones do,
# and removing the signature gives back the unsigned image byte for byte.
# Usage: signing.sh ZIP_ROOT OUT_DIR SOURCE_DIR WINE_RUN CALLER...
set -euo pipefail
root=$1 out=$2 source=$3 wine_run=$4
shift 4
callers=("$@")
rm -rf "$out"
mkdir -p "$out"
cd "$out"

password="pw-$RANDOM-$RANDOM-not-to-be-shown"
export password
{ openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=QUVDB test signer" \
    -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
    -keyout key.pem -out cert.pem &&
  openssl pkcs12 -export -inkey key.pem -in cert.pem -passout env:password -out signer.p12
} >openssl.log 2>&1 || { cat openssl.log; exit 1; }

status=0
fail() { echo "FAILED: $*"; status=1; }

sign_copy() { # sign_copy DIR VAR=VALUE...: the zip's bin folder, signed into DIR
  local dir=$1
  shift
  cp -r "$root/bin" "$dir"
  # The settings exported, as make dist's caller gives them: none on a
  # command line.
  ( for setting in "$@"; do export "$setting"; done
    "$source/scripts/sign" "$dir/QUVDB32.dll" "$dir/quvdb.exe" ) >"$dir.log" 2>&1 \
    || { cat "$dir.log"; fail "scripts/sign with ${*%%=*}"; }
  if grep -q -F "$password" "$dir.log"; then fail "the password shows in the output of scripts/sign"; fi
}
sign_copy pkcs12 QUVDB_SIGN_PKCS12=signer.p12 QUVDB_SIGN_PASSWORD="$password" SOURCE_DATE_EPOCH=1700000000
sign_copy pem QUVDB_SIGN_CERT=cert.pem QUVDB_SIGN_KEY=key.pem SOURCE_DATE_EPOCH=1700000000
(umask 077 && printf '%s' "$password" >password.txt)
sign_copy passfile QUVDB_SIGN_PKCS12=signer.p12 QUVDB_SIGN_PASSWORD_FILE=password.txt SOURCE_DATE_EPOCH=1700000000
# No key: nothing signed, and it says so.
cp -r "$root/bin" unsigned
env -u QUVDB_SIGN_PKCS12 -u QUVDB_SIGN_CERT -u QUVDB_SIGN_KEY "$source/scripts/sign" unsigned/QUVDB32.dll >unsigned.log
grep -q "left unsigned" unsigned.log || fail "no key, yet scripts/sign did not say the images are left unsigned"
cmp -s unsigned/QUVDB32.dll "$root/bin/QUVDB32.dll" || fail "no key, yet the DLL changed"

for image in QUVDB32.dll quvdb.exe; do
  for way in pkcs12 pem passfile; do
    if ! osslsigncode verify -CAfile cert.pem -in "$way/$image" >"verify-$way-$image.log" 2>&1; then
      cat "verify-$way-$image.log"
      fail "$way/$image does not verify"
    fi
    cmp -s "$root/bin/$image" "$way/$image" && fail "$way/$image is not signed"
  done
  # Every way, one certificate and one signing time: the same signed image.
  cmp -s "pkcs12/$image" "pem/$image" || fail "$image signed by PKCS#12 and by PEM files differ"
  cmp -s "pkcs12/$image" "passfile/$image" || fail "$image signed with the password in a file differs"

  osslsigncode remove-signature -in "pkcs12/$image" -out "removed-$image" >/dev/null
  # What the signature changes besides appending itself: the security
  # directory entry and the checksum. Removal clears the entry and
  # truncates the file, so the whole image comes back when osslsigncode
  # restores the checksum too; any other byte is a fault.
  if ! cmp -s "$root/bin/$image" "removed-$image"; then
    differing=$(cmp -l "$root/bin/$image" "removed-$image" 2>/dev/null | awk '{printf "%x ", $1 - 1}' || true)
    size_unsigned=$(stat -c %s "$root/bin/$image") size_removed=$(stat -c %s "removed-$image")
    fail "$image with its signature removed differs from the unsigned image: offsets ${differing:-none}; sizes $size_unsigned and $size_removed"
  fi
done

# The signed images at work under Wine, as the unsigned ones are.
for caller in "${callers[@]}"; do
  name=${caller##*/}
  cp "$caller" unsigned/ && cp "$caller" pkcs12/
  "$wine_run" "unsigned/$name" >"unsigned-$name.out" 2>&1 || fail "$name with the unsigned DLL exits $?"
  "$wine_run" "pkcs12/$name" >"signed-$name.out" 2>&1 || fail "$name with the signed DLL exits $?"
  cmp -s "unsigned-$name.out" "signed-$name.out" || fail "$name's output differs with the signed DLL"
done
"$wine_run" pkcs12/quvdb.exe --version >signed-tool.out 2>&1 || fail "the signed quvdb.exe --version exits $?"
"$wine_run" unsigned/quvdb.exe --version >unsigned-tool.out 2>&1 || fail "quvdb.exe --version exits $?"
cmp -s signed-tool.out unsigned-tool.out || fail "the signed quvdb.exe's output differs"
[ -s signed-tool.out ] || fail "the signed quvdb.exe printed nothing"
if [ $status = 0 ]; then echo "signed, verified, run and unsigned again: $(cat signed-tool.out)"; fi
exit $status
