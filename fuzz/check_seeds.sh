#!/bin/sh
# Writes the version fuzzer's seed modules with make_seeds into a scratch
# folder and compares each with the copy kept in the corpus, so a change in
# the PE writer that would give other seeds is seen (then the seeds are
# written again, into corpus/version).
# Usage: check_seeds.sh MAKE_SEEDS CORPUS_FOLDER
set -e
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quvdb-seeds-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$1" "$scratch"
count=0
status=0
for seed in "$scratch"/*; do
  count=$((count + 1))
  if ! cmp "$seed" "$2/$(basename "$seed")"; then
    status=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "make_seeds wrote no seed" >&2
  exit 1
fi
exit $status
