#!/usr/bin/env bash
# The panel kept in front on an X server: host-sim stands in for the modelling host and loads the
# shipped frontkeeper library as the plug-in does, renderer-sim stands in for the renderer, a second
# renderer-sim for another application, and xdotool for the user, who switches between them. After
# each switch the panel's level, visibility and place in the stacking order are printed. Then the
# panel as a web page with a colour input, and swatchward loaded: the user clicks the input while
# the guard holds (the colour dialog stays away) and after it ends (the dialog comes, and works).
#
#   scripts/panel_demo.sh [--no-build]
#
# Without a DISPLAY it starts its own Xvfb with openbox; with one it plays on that desktop (which
# then sees the pointer move and click). Everything it starts is stopped again on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=panel_demo
source scripts/desktop_demo.sh
demo_arguments "$@"

need xdotool xdotool
need xprop x11-utils
need xwininfo x11-utils
need jq jq
[[ -n "${DISPLAY:-}" ]] || { need Xvfb xvfb; need openbox openbox; }

bin=$PWD/build/release
if ((build)); then
  say "building host-sim, renderer-sim, frontkeeper and swatchward (release)"
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target host-sim renderer-sim frontkeeper swatchward
fi
host=$bin/tools/host-sim/host-sim
renderer=$bin/tools/renderer-sim/renderer-sim
library=$bin/native/frontkeeper/libfrontkeeper.so
guard=$bin/native/swatchward/libswatchward.so
for program in "$host" "$renderer" "$library" "$guard"; do
  [[ -e "$program" ]] || fail "$program is not built; run without --no-build"
done

start_display openbox

# Each renderer-sim ends when its input does: pipes that this script holds open keep them alive.
start_renderer() {
  local name=$1 fd=$2
  shift 2
  mkfifo "$scratch/$name.in"
  eval "exec $fd<>\"$scratch/$name.in\""
  "$renderer" "$@" <&"$fd" >"$scratch/$name.out" 2>"$scratch/$name.err" &
  pids+=($!)
  await "$scratch/$name.out" 30 "render " || fail "renderer-sim showed no window: $(cat "$scratch/$name.err")"
}
say "starting renderer-sim (the renderer) and another application"
start_renderer renderer 7 --at 60,60 --size 960x600
renderer_pid=${pids[-1]}
start_renderer other 8 --at 1040,440 --size 220x300 --title Other

say "starting host-sim with frontkeeper loaded"
mkfifo "$scratch/host.in" "$scratch/host.out"
exec 5<>"$scratch/host.in" 6<>"$scratch/host.out"
"$host" --main-at 1040,40 --main-size 220x360 --panel-at 700,200 --panel-size 300x400 "$library" \
  <&5 >&6 2>"$scratch/host.err" &
pids+=($!)
panel=
while read -r -t 30 line <&6; do
  if [[ $(jq -r '.event // empty' <<<"$line") == ready ]]; then
    panel=$(jq -r '.windows[] | select(.name == "panel") | .xid' <<<"$line")
    break
  fi
done
[[ -n "$panel" ]] || fail "host-sim did not come up: $(cat "$scratch/host.err")"

ask() {
  local answer
  printf '%s\n' "$1" >&5
  read -r -t 10 answer <&6 || fail "host-sim did not answer $1"
  printf '%s\n' "$answer"
}
call() { ask "$1" | jq -c '.result'; }

start=$(date +%s%N)
# One line of the timeline: what the user did, then the panel as the desktop shows it.
show() {
  sleep 0.5  # the window manager and the library settle
  local d level visible hides front stack place above
  d=$(call zq_pin_diagnostics)
  level=$(jq -r .level <<<"$d"); visible=$(jq -r .visible <<<"$d"); hides=$(jq -r .hides <<<"$d")
  front=$(jq -r .renderer_front <<<"$d")
  stack=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  place=$(awk -v w="$(printf '0x%x' "$panel")" '{ for (i = 1; i <= NF; i++) if ($i == w) { print i "/" NF; exit } } END {}' <<<"$stack")
  above=$(xprop -id "$panel" _NET_WM_STATE | grep -q ABOVE && echo yes || echo no)
  printf '%6.2fs  %-34s level %-2s visible %-5s hides %-5s kept above %-3s stacking %s (of the clients, from the bottom)  renderer front %s\n' \
    "$(awk -v now="$(date +%s%N)" -v start="$start" 'BEGIN { print (now - start) / 1e9 }')" "$1" "$level" "$visible" "$hides" "$above" "${place:-absent}" "$front"
}
click() { xdotool mousemove "$1" "$2" click 1; }

say "the timeline: the user switches between the renderer, the host and another application"
printf '        %-34s %s\n' "bind" "$(call 'zq_pin_bind Tavisk')"
printf '        %-34s %s\n' "renderer scope" "$(call "zq_pin_renderer_scope $renderer_pid $renderer")"
show "bound, nothing engaged"
click 1150 200; show "the host in front"
printf '        %-34s %s\n' "pin" "$(call 'zq_pin_set 1')"
show "pinned, the host in front"
for round in 1 2; do
  click 200 400; show "the renderer in front"
  click 1150 200; show "the host in front"
  click 1150 600; show "another application in front"
done
click 200 400; show "the renderer in front again"
printf '        %-34s %s\n' "unpin" "$(call 'zq_pin_set 0')"
show "unpinned, the renderer in front"
printf '        %-34s %s\n' "release" "$(call zq_pin_release)"
show "released"
ask quit >/dev/null
say "the panel stayed above the renderer whenever the renderer was in front, and hid with the host otherwise"

say "starting host-sim with a web panel and swatchward loaded"
mkfifo "$scratch/web.in" "$scratch/web.out"
exec 5<>"$scratch/web.in" 6<>"$scratch/web.out"
"$host" --main-at 1040,40 --main-size 220x360 --panel-at 700,200 --panel-size 300x400 --panel-content web "$guard" \
  <&5 >&6 2>"$scratch/web.err" &
pids+=($!)
while read -r -t 30 line <&6; do
  [[ $(jq -r '.event // empty' <<<"$line") == ready ]] && break
done
input=
for _ in $(seq 150); do
  web=$(ask web)
  if [[ $(jq -r '.loaded and (.input != null) and (.value != "")' <<<"$web") == true ]]; then
    input=$(jq -r '"\(.input.x + .input.width / 2 | floor) \(.input.y + .input.height / 2 | floor)"' <<<"$web")
    break
  fi
  sleep 0.2
done
[[ -n "$input" ]] || fail "the web panel did not load: $(cat "$scratch/web.err")"

# One line of the colour timeline: the guard, what it held back, and the dialog as the X server shows it.
colour() {
  sleep 1  # the web view hands the click to the host; the host and the X server settle
  ask settle >/dev/null
  local active count value mapped=no xid
  active=$(call zq_guard_active); count=$(call zq_guard_blocked_count); value=$(ask web | jq -r .value)
  for xid in $(ask colour_dialogs | jq -r '.dialogs[] | select(.xid != 0) | .xid'); do
    xwininfo -id "$xid" 2>/dev/null | grep -q IsViewable && mapped=yes
  done
  printf '%6.2fs  %-44s guard active %-2s held back %-2s colour dialog on screen %-4s input %s\n' \
    "$(awk -v now="$(date +%s%N)" -v start="$start" 'BEGIN { print (now - start) / 1e9 }')" "$1" "$active" "$count" "$mapped" "$value"
}
dialog_point() { ask colour_dialogs | jq -r "[.dialogs[] | select(.visible)][0].$1 | \"\\(.x) \\(.y)\""; }

say "the colour timeline: the user clicks the panel's colour input while the guard holds, then after it ends"
start=$(date +%s%N)
colour "web panel up"
printf '        %-44s %s\n' "hold the guard" "$(call 'zq_guard_hold 1')"
click $input; colour "clicked the colour input while held"
click $input; colour "clicked it again while held"
printf '        %-44s %s\n' "end the guard" "$(call zq_guard_end)"
click $input; colour "clicked the colour input after the guard"
click $(dialog_point swatch); click $(dialog_point select); colour "picked a colour of the palette"
ask quit >/dev/null
say "while the guard held, the colour dialog never came on screen and each attempt was counted; after it, the dialog came and set the input"
