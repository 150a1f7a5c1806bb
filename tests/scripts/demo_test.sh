#!/usr/bin/env bash
# scripts/demo removes only what an earlier demo made: a destination that
# holds anything else is refused with one line, before anything is built or
# removed.
set -euo pipefail
demo="$(dirname "$0")/../../scripts/demo"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/notes"
echo notes >"$scratch/notes/notes.txt"
echo notes >"$scratch/file"
for dest in "$scratch/notes" "$scratch/file"; do
  status=0
  "$demo" "$dest" >"$scratch/out" 2>"$scratch/err" || status=$?
  if [[ $status -ne 1 || -s "$scratch/out" || $(wc -l <"$scratch/err") -ne 1 ]] ||
     ! grep -q "was not made by the demo" "$scratch/err"; then
    echo "FAIL: $dest: status $status, output: $(cat "$scratch/out" "$scratch/err")"
    exit 1
  fi
done
[[ $(cat "$scratch/notes/notes.txt") == notes && $(cat "$scratch/file") == notes ]] ||
  { echo "FAIL: the demo removed what it did not make"; exit 1; }
echo "PASS"
