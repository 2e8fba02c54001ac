#!/usr/bin/env bash
# A planner's day with the built program on a virtual display, driven like a person would: the
# sample opens, a unit is placed, a phase line drawn, the phases stepped, the board saved to a
# file, a picture and GeoJSON exported, the program quit and the file opened again. The files it
# wrote are then checked with the command-line tool.
#   planner_day.sh CORVANE CORVANE-CLI
# Exit 77 (skipped) only when Xvfb or xdotool is not installed; an X server that does not start
# is a failure.
set -euo pipefail
corvane=$1
cli=$2
for tool in Xvfb xdotool node; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

root=$(mktemp -d)
xvfb=
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "${PLANNER_DAY_KEEP:-}" ] && cp -r "$root/work" "$PLANNER_DAY_KEEP" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
fail() {
    echo "planner's day: $*" >&2
    [ -f "$root/app.log" ] && sed 's/^/  corvane: /' "$root/app.log" >&2
    exit 1
}

# A display nobody else uses: the server picks a free number itself and tells it, so two
# scripts starting at once cannot take the same one.
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$root/display" >"$root/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$root/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
if [ -s "$root/display" ]; then
    export DISPLAY=":$(head -1 "$root/display")"
else
    xvfb=
fi
[ -n "$xvfb" ] || { echo "planner's day: Xvfb did not start: $(cat "$root/xvfb.log")" >&2; exit 1; }

mkdir -p "$root/home" "$root/tmp" "$root/run" "$root/work"
chmod 700 "$root/run"
export HOME="$root/home" TMPDIR="$root/tmp" XDG_RUNTIME_DIR="$root/run" QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
unset CORVANE_SELF_TEST
work="$root/work"

# Waits until a window's name matches; prints its id.
window() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    fail "no window named like \"$1\" ($(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' '|'))"
}
main=
focus() { xdotool windowfocus --sync "$main" 2>/dev/null || true; }
keys() { focus; xdotool key --delay 60 "$@"; sleep 0.4; }
click() { focus; xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.4; }
# A command through the palette, by words of its title.
command() { keys ctrl+k; xdotool type --delay 10 "$1"; sleep 0.3; xdotool key Return; sleep 0.5; }
# Answers the save dialog with a full path and waits for the file.
save_as() {
    local dialog
    dialog=$(window '^Save As$')
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
    for _ in $(seq 100); do [ -s "$1" ] && { sleep 0.3; return; }; sleep 0.1; done
    fail "nothing was written to $1"
}
start() {
    "$corvane" "$@" >>"$root/app.log" 2>&1 &
    app=$!
}

# The first start opens the sample board.
start
main=$(window ' · Corvane$')
title=$(xdotool getwindowname "$main")
[ "$title" != "Corvane" ] || fail "no board opened at the first start"
sleep 1
command "export board file"
save_as "$work/sample.darv"

# Place a unit (the tool's own symbol), draw a phase line, step to the next phase.
keys Escape u
click 620 230
keys Escape l
click 380 300
click 520 420
keys Return
sleep 0.5
keys Escape Escape
command "next phase"

keys ctrl+s
save_as "$work/day.darv"
window ' — day\.darv · Corvane$' >/dev/null
command "export picture"
save_as "$work/day.png"
command "export geojson"
save_as "$work/day.geojson"

command "exit"
status=0
wait "$app" || status=$?
app=
[ "$status" = 0 ] || fail "Exit ended the program with $status"

# Opened again from the file: the board comes back linked to it.
start "$work/day.darv"
main=$(window ' — day\.darv · Corvane$')
command "exit"
status=0
wait "$app" || status=$?
app=
[ "$status" = 0 ] || fail "the second Exit ended the program with $status"

# The files, read by the command-line tool.
"$cli" check "$work/day.darv" >/dev/null || fail "the saved board does not open"
"$cli" export geojson "$work/day.darv" "$work/phase1.geojson" --phase 1 >/dev/null
"$cli" export geojson "$work/day.darv" "$work/phase0.geojson" --phase 0 >/dev/null
file "$work/day.png" | grep -q 'PNG image data' || fail "the picture is not a PNG: $(file "$work/day.png")"
node - "$work" <<'JS' || fail "the files do not hold the day's work"
const fs = require('fs');
const dir = process.argv[2];
const read = (n) => JSON.parse(fs.readFileSync(dir + '/' + n, 'utf8'));
const count = (b, test) => b.items.filter(test).length;
const sample = read('sample.darv'), day = read('day.darv');
const problems = [];
const units = (b) => count(b, (i) => i.kind === 'unit');
const lines = (b) => count(b, (i) => i.kind === 'graphic' && i.type === 'phase-line');
if (units(day) !== units(sample) + 1) problems.push(`units: ${units(sample)} then ${units(day)}`);
if (lines(day) !== lines(sample) + 1) problems.push(`phase lines: ${lines(sample)} then ${lines(day)}`);
// The exported GeoJSON is the board in the phase stepped to (label places follow the view's
// scale, so they are left out of the comparison).
const plain = (g) => JSON.stringify(g.features.map((f) => { const p = { ...f.properties }; delete p.labels; return [p, f.geometry.type]; }));
const positions = (g) => JSON.stringify(g.features.filter((f) => f.properties.kind === 'unit').map((f) => f.geometry));
const gui = read('day.geojson'), one = read('phase1.geojson'), zero = read('phase0.geojson');
if (plain(gui) !== plain(one)) problems.push('the exported GeoJSON is not the saved board');
if (positions(gui) !== positions(one) || positions(gui) === positions(zero)) problems.push('the export is not of phase 1');
if (problems.length) { console.error(problems.join('\n')); process.exit(1); }
JS
echo "planner's day: ok"
