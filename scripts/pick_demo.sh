#!/usr/bin/env bash
# The whole road of one pick, played on an X server: renderer-sim stands in for the renderer's
# window, plugin-sim for the plug-in (it starts view-picker and the query-worker, which runs d5-sim
# in place of the renderer's command-line tool), and xdotool for the user, who presses I in the
# render view and clicks into it. The combined timeline of all of them is printed as it happens.
#
#   scripts/pick_demo.sh [--no-build]
#
# Without a DISPLAY it starts its own Xvfb; with one it plays on that desktop (which then sees the
# pointer move and a key press). Everything it starts is stopped again on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."

demo=pick_demo
source scripts/desktop_demo.sh
demo_arguments "$@"

need xdotool xdotool
[[ -n "${DISPLAY:-}" ]] || need Xvfb xvfb

bin=$PWD/build/release
if ((build)); then
  say "building view-picker, renderer-sim, plugin-sim, query-worker and d5-sim (release)"
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target view-picker renderer-sim plugin-sim query-worker d5-sim
fi
picker=$bin/picker/view-picker
renderer=$bin/tools/renderer-sim/renderer-sim
plugin=$bin/tools/plugin-sim/plugin-sim
worker=$bin/worker/app/query-worker
cli=$bin/tools/d5-sim/d5-sim
for program in "$picker" "$renderer" "$plugin" "$worker" "$cli"; do
  [[ -x "$program" ]] || fail "$program is not built; run without --no-build"
done
cli=$(realpath "$cli")  # the worker runs only a CLI named by its canonical path

start_display

# The picker judges the render view by its accessible role, which it reads from the accessibility
# bus of the session. A desktop has one; on our own Xvfb we start a session bus and switch
# accessibility on, as a desktop's settings would.
if [[ -n "${own_display:-}" || -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  need dbus-daemon dbus-daemon
  need gdbus libglib2.0-bin
  say "starting a session bus with accessibility on"
  dbus-daemon --session --nofork --print-address=3 3>"$scratch/bus" >"$scratch/bus.log" 2>&1 &
  pids+=($!)
  await "$scratch/bus" 30 "" || fail "dbus-daemon did not start within 30 s: $(cat "$scratch/bus.log")"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus")
fi
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null ||
  fail "the accessibility bus cannot be switched on (is at-spi2-core installed?)"

say "starting renderer-sim (the renderer's render window)"
# renderer-sim ends when its input does: a pipe that this script holds open keeps it alive.
mkfifo "$scratch/renderer.in"
exec 7<>"$scratch/renderer.in"
"$renderer" --at 100,100 --size 960x640 <&7 >"$scratch/renderer.out" 2>"$scratch/renderer.err" &
pids+=($!)
await "$scratch/renderer.out" 30 "render " || fail "renderer-sim showed no window: $(cat "$scratch/renderer.err")"
window=$(sed -n 's/^render //p' "$scratch/renderer.out" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT of the render window
title=28  # the view-picker's client area starts this far below the window's top edge
client_w=$WIDTH
client_h=$((HEIGHT - title))
echo "render window $window at $X,$Y, client area ${client_w}x${client_h}"

say "plugin-sim: view-picker and the worker as its children; the timeline as it happens"
: >"$scratch/timeline.txt"
"$plugin" --follow --timeout 90 --picker "$picker" --owner-path "$(realpath "$renderer")" \
  --worker "$worker" --cli "$cli" --client-size "${client_w}x${client_h}" --tmpdir "$scratch" \
  >"$scratch/timeline.txt" 2>"$scratch/plugin-sim.err" &
plugin_pid=$!
pids+=("$plugin_pid")
tail -n +1 -f --pid="$plugin_pid" "$scratch/timeline.txt" &
pids+=($!)

await "$scratch/timeline.txt" 30 "picker     status" ||
  fail "the picker did not start: $(cat "$scratch/plugin-sim.err")"
# The user: the pointer rests on the render view, I is pressed, and once the picker is ready the
# click lands a third of the way across.
printf 'view\n' >&7
xdotool mousemove $((X + client_w / 2)) $((Y + title + client_h / 2))
sleep 1.5  # the picker's first reading of the focused element comes from the bus in the background
xdotool key i
await "$scratch/timeline.txt" 30 "picker     ready" || fail "the capture never became ready"
xdotool mousemove $((X + client_w / 3)) $((Y + title + client_h / 2)) click 1

status=0
wait "$plugin_pid" || status=$?
sleep 0.2  # the last lines of the tail
echo
if ((status == 0)); then
  say "the pick travelled the whole road: the click came back in result.json"
else
  say "the pick did not complete (plugin-sim exit status $status)"
  [[ -s "$scratch/plugin-sim.err" ]] && cat "$scratch/plugin-sim.err"
fi
exit "$status"
