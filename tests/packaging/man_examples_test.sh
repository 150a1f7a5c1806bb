#!/usr/bin/env bash
# Runs the man page's examples that can run without a server, taken from the
# page itself so that they cannot drift: the crontab lines (with a stand-in
# issue-mirror that records its arguments), the jq filter over index.json on
# an empty mirror and on a small one, and the one over a comments file.
set -euo pipefail
page="$(dirname "$0")/../../docs/issue-mirror.1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Example text as it renders: groff's \- is a hyphen and \e a backslash.
unescape() { sed -e 's/\\-/-/g' -e 's/\\e/\\/g'; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The crontab entries, a group's and a project's, in the page's order: each one line, whose
# command cron's shell runs as written.
mkdir -p "$scratch/home/.config" "$scratch/bin"
printf 'secret\n' >"$scratch/home/.config/gitlab-token"
cat >"$scratch/bin/issue-mirror" <<'STANDIN'
#!/bin/sh
printf '%s|' "$GITLAB_TOKEN" "$@" >"$HOME/called"
STANDIN
chmod +x "$scratch/bin/issue-mirror"
expected=(
  "secret|-retries|5|-comments|-group|mygroup|$scratch/home/mirrors/mygroup|"
  "secret|-retries|5|-p|mygroup/myproject|$scratch/home/mirrors/myproject|"
)
mapfile -t entries < <(grep -E '^0 \* \* \* \* ' "$page" | unescape)
[[ ${#entries[@]} -eq ${#expected[@]} ]] || fail "crontab entries: ${#entries[@]}"
for i in "${!entries[@]}"; do
  entry=${entries[i]}
  [[ $entry != *'\' ]] || fail "crontab entry: $entry"
  HOME="$scratch/home" PATH="$scratch/bin:$PATH" sh -c "${entry#0 \* \* \* \* }"
  called=$(cat "$scratch/home/called")
  [[ $called == "${expected[i]}" ]] || fail "crontab command ran as: $called"
done

# The jq filter: the lines from "jq" to the file name.
filter=$(sed -n "/^jq \\\\-r '(/,/index.json\$/p" "$page" | unescape |
  sed -e "1s/^jq -r '//" -e "\$s/' issues\\/index.json\$//")
mkdir -p "$scratch/issues"
printf 'null' >"$scratch/issues/index.json"
out=$(jq -r "$filter" "$scratch/issues/index.json") || fail "jq on an empty mirror"
[[ -z $out ]] || fail "jq on an empty mirror printed: $out"
cat >"$scratch/issues/index.json" <<'JSON'
[
  {"iid": 3, "title": "Crash", "state": "opened", "labels": ["bug"]},
  {"iid": 2, "title": "Idea", "state": "opened", "labels": null},
  {"iid": 1, "title": "Old crash", "state": "closed", "labels": ["bug"]}
]
JSON
out=$(jq -r "$filter" "$scratch/issues/index.json") || fail "jq on a mirror"
[[ $out == $'3\tCrash' ]] || fail "jq printed: $out"

# The jq filter over a comments file, run on the stored form of a realistic
# page: the notes people wrote, the server's own left out.
filter=$(grep -E "^jq \\\\-r '\.\[\]\.notes" "$page" | unescape | sed -e "s/^jq -r '//" -e "s/' \\\\\$//")
out=$(jq -r "$filter" "$(dirname "$0")/../fixtures/issue-discussions-page.expected.json") ||
  fail "jq over a comments file"
[[ $(grep -c '^root: ' <<<"$out") -eq 1 && $(grep -c '^lennie: ' <<<"$out") -eq 2 &&
  $out != *"changed the description"* ]] || fail "jq over a comments file printed: $out"

if ((failures > 0)); then exit 1; fi
echo "the man page's examples run"
