#!/bin/sh
# A stand-in view-picker for plugin-sim's tests: called as "fake_picker.sh --config PATH", it plays
# one capture by the control file, the way the real picker does after the user's key and click.
#   FAKE_PICKER_MODE=pick|replace     the mode of the capture (default pick)
#   FAKE_PICKER_REASON=TEXT           how the capture closes (default "captured", with a click)
#   FAKE_PICKER_EXIT=N                end with status N right after the first line
# It keeps running after the capture until its host stops it, as the real picker does.
config=$2
nonce=$(sed -n 's/.*"nonce":"\([^"]*\)".*/\1/p' "$config")
control=$(sed -n 's/.*"control":"\([^"]*\)".*/\1/p' "$config")
mode=${FAKE_PICKER_MODE:-pick}
reason=${FAKE_PICKER_REASON:-captured}
emit() { printf '{"kind":"%s","nonce":"%s","uptime":1.5%s}\n' "$1" "$nonce" "$2"; }
# Waits up to 60 s for the control file to hold the text.
await() {
  i=0
  until grep -q "$1" "$control" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 3000 ]; then echo "fake picker: no $1 in the control file" >&2; exit 3; fi
    sleep 0.02
  done
}
emit status ',"accessibility":true,"keyboardMonitor":true'
if [ -n "${FAKE_PICKER_EXIT:-}" ]; then exit "$FAKE_PICKER_EXIT"; fi
emit activate ',"mode":"'"$mode"'","ownerPid":4242,"windowId":77'
await '"armed":true'
emit begin ',"mode":"'"$mode"'","capture":"CAP-1","windowId":77,"ownerPid":4242'
await '"ready":true'
emit ready ',"capture":"CAP-1","renderRect":{"x":0,"y":0,"width":800,"height":450}'
if [ "$reason" = captured ]; then
  emit click ',"capture":"CAP-1","click":{"ok":true,"windowId":77,"ownerPid":4242,"ownerPath":"/opt/d5","qaCursorException":false,"point":{"x":12.5,"y":30.0},"clientSize":{"width":800.0,"height":450.0}}'
  emit capture_closed ',"capture":"CAP-1","reason":"captured","visible":false,"clickThrough":true,"alpha":0.0'
else
  emit capture_closed ',"capture":"CAP-1","reason":"'"$reason"'","visible":false,"clickThrough":true,"alpha":0.0'
  emit cancel ',"capture":"CAP-1","reason":"'"$reason"'"'
fi
exec sleep 600
