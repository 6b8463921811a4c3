# What the demos that play on an X server share; sourced, with $demo naming the script for its
# messages. It gives: demo_arguments, fail, need, say, a scratch folder, a list of started pids that
# are stopped (the last started first) and the scratch removed on every way out, await, and
# start_display.

# The demo's command line: --no-build sets build=0; --help prints the script's leading comment.
demo_arguments() {
  build=1
  local arg
  for arg in "$@"; do
    case "$arg" in
      --no-build) build=0 ;;
      -h|--help) sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
      *) echo "$demo: unknown argument $arg (try --help)" >&2; exit 2 ;;
    esac
  done
}

fail() { echo "$demo: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || fail "$1 is missing; run scripts/setup.sh (it installs $2)"; }

bold=$'\e[1m'; plain=$'\e[0m'
[[ -t 1 ]] || { bold=; plain=; }
say() { printf '%s== %s%s\n' "$bold" "$1" "$plain"; }

scratch=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $2 seconds for the file $1 to hold the text $3 (any line, when $3 is empty).
await() {
  local file=$1 seconds=$2 text=$3 waited=0
  until grep -qF -- "$text" "$file" 2>/dev/null; do
    ((waited < seconds * 10)) || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Without a DISPLAY, starts Xvfb (and openbox, when $1 is "openbox") and sets own_display; with
# one, plays on that desktop.
start_display() {
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "display $DISPLAY"
    return
  fi
  say "starting Xvfb${1:+ and $1} (no DISPLAY)"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  pids+=($!)
  await "$scratch/display" 30 "" ||
    fail "Xvfb did not start within 30 s; see its log:$(printf '\n'; cat "$scratch/xvfb.log")"
  export DISPLAY=":$(head -n1 "$scratch/display")"
  own_display=1
  if [[ "${1:-}" == openbox ]]; then
    openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    pids+=($!)
    local waited=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      ((waited < 300)) || fail "openbox did not start within 30 s: $(cat "$scratch/openbox.log")"
      sleep 0.1
      waited=$((waited + 1))
    done
  fi
  echo "display $DISPLAY"
}
