# Sourced by scripts/check: runs named stages and prints each one's time.
#   stage NAME COMMAND...   runs COMMAND, its output as it comes
#   start NAME COMMAND...   runs COMMAND in the background, its output kept
#   finish NAME             waits for a started stage and prints its output
# Every stage ends with "== NAME (N s)"; the first failure ends the script
# with its status, stopping what still runs in the background. At the end the
# times are listed again, in the order the stages ended.

stage_logs=$(mktemp -d)
stage_times=()
declare -A stage_pids=()

stage_ended() {
  stage_times+=("$(printf '%6d s  %s' "$2" "$1")")
  echo "== $1 ($2 s)"
}

stage() {
  local name=$1 begun=$SECONDS
  shift
  echo "== $name"
  "$@"
  stage_ended "$name" $((SECONDS - begun))
}

start() {
  local name=$1
  shift
  # Its own process group, so that a failure elsewhere stops all of it.
  set -m
  ( begun=$SECONDS; status=0
    "$@" >"$stage_logs/$name.log" 2>&1 || status=$?
    echo $((SECONDS - begun)) >"$stage_logs/$name.time"
    exit "$status" ) &
  stage_pids[$name]=$!
  set +m
}

finish() {
  local name=$1 status=0
  wait "${stage_pids[$name]}" || status=$?
  unset "stage_pids[$name]"
  echo "== $name"
  cat "$stage_logs/$name.log"
  [[ $status -eq 0 ]] || { echo "== $name failed (status $status)"; exit "$status"; }
  stage_ended "$name" "$(cat "$stage_logs/$name.time")"
}

stages_end() {
  local status=$?
  for pid in "${stage_pids[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
  if [[ $status -eq 0 ]]; then
    echo "== stage times"
    printf '%s\n' "${stage_times[@]}"
    printf '%6d s  in all\n' "$SECONDS"
  fi
  rm -rf "$stage_logs"
}
trap stages_end EXIT
