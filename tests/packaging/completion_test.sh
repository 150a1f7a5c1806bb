#!/usr/bin/env bash
# Checks the bash completion against a table of command lines: each case is
# the words typed so far (the last one being completed) and the expected
# candidates, sorted and joined by spaces.
set -u
source "$(dirname "$0")/../../completion/issue-mirror.bash"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p mirror/sub music
touch mirror-notes.txt

failures=0
check() {
  local expected=$1
  shift
  COMP_WORDS=(issue-mirror "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _issue_mirror
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: issue-mirror $*| expected [$expected], got [$got]"
    failures=$((failures + 1))
  fi
}

check "-after -all-fields -attachments -before -comments -database -dry-run -events -gitlab-url -group -help -history -html -jobs -labels -links -merge-requests -n -offline -open-only -p -project -rate -restore -retries -search -sweep -token -token-file -version" -
check "0 10 3 5" -retries ""
check "1 16 2 4 8" -jobs ""
check "mirror music" -rate 600 ""
check "5" --retries 5
check "mirror music" -retries 5 ""
check "-p -project" -p
check "--open-only" --op
check "https://gitlab.com" -gitlab-url ""
check "" -p ""
check "" -group ""
check "" --token gl
check "mirror mirror-notes.txt" -token-file mir
check "mirror music" -token-file ./t ""
check "mirror music" -p group/x m
check "mirror music" -open-only ""
check "mirror music" -comments ""
check "mirror music" -after = 2024-01-01 ""
check "mirror music" -- ""
check "" -- -
check "" ./out -p
check "mirror music" -project -p ""
check "mirror/sub" -p x mirror/
check "" -search ""
check "mirror music" -search "crash*" -n 5 ""

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "all completion cases pass"
