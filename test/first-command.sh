#!/bin/sh
# README.md's first command as a new user meets it, on the release build that is already
# there (scripts/run.sh builds only what changed): without a display it runs a short burn in
# the terminal and prints its iteration and summary lines; `--screenshot FILE` renders the
# window to a PNG that shows something, once on an X server (an Xvfb of its own, on a free
# display) and once without any display.
# Usage: test/first-command.sh   (after scripts/build.sh release, or with time to build)
set -eu
cd "$(dirname "$0")/.."
fail() { echo "first-command: $*" >&2; exit 1; }
work=$(mktemp -d)
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
# $1: a name for the run, $2: the X display, empty for none; the rest: run.sh's arguments.
# Leaves the output in $work/<name>.out and .err; a run that hangs is stopped.
first_command() {
  name=$1; display=$2; shift 2
  code=0
  (
    unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
    if [ -n "$display" ]; then export DISPLAY="$display"; fi
    exec timeout 600 ./scripts/run.sh "$@"
  ) >"$work/$name.out" 2>"$work/$name.err" || code=$?
  [ "$code" -eq 0 ] || { cat "$work/$name.err" >&2; fail "$name: exit code $code"; }
}

# A PNG of a window's plausible size that is not one flat colour.
shows_something() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
from collections import Counter

def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path} is not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or interlace or colour not in (0, 2, 3, 4, 6):
        sys.exit(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}: not what Qt writes")
    bpp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw, stride, rows, prior = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a, b, c = (row[i - bpp], prior[i], prior[i - bpp]) if i >= bpp else (0, prior[i], 0)
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prior = row
    return width, height, Counter(r[i:i + bpp] for r in rows for i in range(0, stride, bpp))

width, height, colours = pixels(sys.argv[1])
commonest = colours.most_common(1)[0][1] / (width * height)
print(f"{sys.argv[1]}: {width} x {height}, {len(colours)} colours, the commonest on {commonest:.0%} of it")
if not (400 <= width <= 4096 and 250 <= height <= 4096):
    sys.exit("not the size of the window")
if len(colours) < 32 or commonest > 0.9:
    sys.exit("next to blank: the window drew nothing")
PY
}

echo "--- ./scripts/run.sh without a display: a short burn in the terminal"
first_command burn "" --iterations 3 --workload fibonacci --n 20
cat "$work/burn.out"
grep -q '^No display found' "$work/burn.err" || fail "run.sh did not say that it found no display"
# Nothing but the burn on standard output: three iterations in order, then the summary.
[ "$(wc -l <"$work/burn.out")" -eq 6 ] || fail "the burn's output is not six lines"
line=0
for pattern in '^1 [0-9]+\.[0-9]{9}$' '^2 [0-9]+\.[0-9]{9}$' '^3 [0-9]+\.[0-9]{9}$' \
  '^Total time [0-9.,]+ s$' '^Avg time: [0-9.,]+ s$' '^Max = [0-9.,]+ s, Min = [0-9.,]+ s$'; do
  line=$((line + 1))
  sed -n "${line}p" "$work/burn.out" | grep -Eq "$pattern" || fail "line $line of the burn is not $pattern"
done

echo "--- ./scripts/run.sh --screenshot on an X server"
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
xvfb=$!
tries=0
until grep -q '^[0-9][0-9]*$' "$work/display"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    cat "$work/xvfb.err" >&2
    fail "Xvfb did not start"
  fi
  sleep 0.1
done
display=":$(cat "$work/display")"
first_command x11 "$display" --screenshot "$work/x11.png"
shows_something "$work/x11.png"
kill "$xvfb"
xvfb=""

echo "--- ./scripts/run.sh --screenshot without a display"
first_command headless "" --screenshot "$work/headless.png"
shows_something "$work/headless.png"
echo "first-command: the burn ran in the terminal and the window rendered with and without a display"
