#!/usr/bin/env bash
# The sample server pages an incremental listing as it pages a full one: after
# its activity on 5,000 issues (100 changed, 50 new), an incremental run
# fetches all 150 over two pages.
#   page_server_test.sh PAGE_SERVER ISSUE_MIRROR
set -euo pipefail
server_bin=$1
tool=$2
scratch=$(mktemp -d)
mkfifo "$scratch/commands"
"$server_bin" 5000 <"$scratch/commands" >"$scratch/server.out" &
server=$!
exec 3>"$scratch/commands"
trap 'exec 3>&-; wait "$server" || true; rm -rf "$scratch"' EXIT
until grep -q '^port=' "$scratch/server.out"; do sleep 0.1; done
url="http://127.0.0.1:$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$scratch/server.out")"
run() { GITLAB_TOKEN=demo-token "$tool" --gitlab-url "$url" -p demo/sample "$scratch/dest"; }

run >"$scratch/first"
echo activity >&3
until grep -q '^activity' "$scratch/server.out"; do sleep 0.1; done
run >"$scratch/second"
grep -q '^activity changed=100 added=50$' "$scratch/server.out" &&
  grep -q 'Synced 150 issues (50 new, 100 updated, [0-9]* moved), 5050 total' "$scratch/second" ||
  { echo "FAIL: $(cat "$scratch/server.out" "$scratch/second")"; exit 1; }
echo PASS
