#!/usr/bin/env bash
# Shows a marketing unit over the running game on a virtual display: starts
# Xvfb on DISPLAY_NUMBER (default 62), the stand-in service and the game
# (Release build) pointed at it, photographs the screen with the unit up,
# clicks the native close button and photographs the game again.
#   tools/marketingserver/demo.sh OUTDIR [DISPLAY_NUMBER]
set -euo pipefail
usage() { sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  -*|"") echo "demo.sh: ${1:+unknown option '$1'}${1:-an OUTDIR is needed}" >&2; usage >&2; exit 2 ;;
esac
[[ "${2:-62}" =~ ^[0-9]+$ ]] && [ $# -le 2 ] ||
  { echo "demo.sh: DISPLAY_NUMBER is a number, and nothing follows it" >&2; usage >&2; exit 2; }
out=$(realpath -m "$1")
number=${2:-62}
cd "$(dirname "$0")/../.."
port=$((8700 + number))
program=build/release/game/zarvo2
info=build/release/game/info.gvf
[ -x "$program" ] || { echo "build $program first (./run.sh -help)" >&2; exit 1; }
mkdir -p "$out"

pids=()
cleanup() {
    [ -f "$info.demo-kept" ] && mv "$info.demo-kept" "$info"
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
python3 tools/marketingserver/serve.py --port "$port" >"$out/server.log" 2>&1 &
pids+=($!)
sleep 2

# The service's keys and address in the program's identity file, for this run.
cp "$info" "$info.demo-kept"
sed -e "s|^QZ3_Marketing_Marquee_ApiToken = .*|QZ3_Marketing_Marquee_ApiToken = \"demo-token\"|" \
    -e "s|^QZ3_Marketing_Marquee_Secret = .*|QZ3_Marketing_Marquee_Secret = \"demo-secret\"|" \
    -e "s|^QZ3_Marketing_Marquee_URL = .*|QZ3_Marketing_Marquee_URL = \"http://127.0.0.1:$port\"|" \
    "$info.demo-kept" >"$info"

home=$(mktemp -d)
DISPLAY=":$number" ZARVO2_HOME="$home" "$program" >"$out/game.log" 2>&1 &
game=$!
pids+=($game)

shot() { ffmpeg -loglevel error -y -f x11grab -video_size 1280x1024 -i ":$number" -frames:v 1 "$out/$1"; }

# "Tap to start" on the title, then "More games" on the main menu asks for
# its unit; the close button shows 4 s after.
sleep "${DEMO_TITLE_WAIT:-10}"
shot title.png
window=$(DISPLAY=":$number" xdotool search --onlyvisible --name '^Zarvo 2' | head -1)
eval "$(DISPLAY=":$number" xdotool getwindowgeometry --shell "$window")"
GX=$X GY=$Y GW=$WIDTH GH=$HEIGHT
DISPLAY=":$number" xdotool mousemove $((GX + GW / 2)) $((GY + GH * 5 / 6)) click 1
sleep "${DEMO_MENU_WAIT:-6}"
shot menu.png
DISPLAY=":$number" xdotool mousemove $((GX + GW * 899 / 1024)) $((GY + GH * 729 / 768)) click 1
sleep "${DEMO_UNIT_WAIT:-12}"
shot unit_shown.png
DISPLAY=":$number" xwininfo -root -tree >"$out/windows.txt" 2>&1 || true
# The close button's window is named "Close"; a click in its middle.
button=$(DISPLAY=":$number" xdotool search --onlyvisible --name '^Close$' | head -1 || true)
echo "close button window: ${button:-none}" | tee "$out/button.txt"
if [ -n "$button" ]; then
    eval "$(DISPLAY=":$number" xdotool getwindowgeometry --shell "$button")"
    DISPLAY=":$number" xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
fi
sleep 2
shot unit_closed.png

# Again: a click into the page's field and typing reach the page, Escape
# typed there closes the unit.
more() { DISPLAY=":$number" xdotool mousemove $((GX + GW * 899 / 1024)) $((GY + GH * 729 / 768)) click 1; }
more
sleep "${DEMO_UNIT_WAIT:-12}"
DISPLAY=":$number" xdotool mousemove $((GX + GW * 538 / 1024)) $((GY + GH * 295 / 768)) click 1
sleep 1
DISPLAY=":$number" xdotool type --delay 100 "Ada"
sleep 1
shot page_typed.png
DISPLAY=":$number" xdotool key Escape
sleep 2
shot escape_in_page.png

# And once more with the keyboard left on the game: a click on the dimmed
# "Quit" stops at the overlay, and Escape typed to the game closes the unit.
more
sleep "${DEMO_UNIT_WAIT:-12}"
DISPLAY=":$number" xdotool mousemove $((GX + GW * 511 / 1024)) $((GY + GH * 679 / 768)) click 1
sleep 1
DISPLAY=":$number" xdotool key Escape
sleep 2
shot escape_in_game.png
kill -0 "$game" 2>/dev/null && echo "the game still runs" | tee "$out/still_running.txt"
kill "$game" 2>/dev/null || true
wait "$game" 2>/dev/null || true
grep -i "marketing\|content unit\|dismissed" "$home"/*.html 2>/dev/null | sed -e 's/<[^>]*>//g' | tail -20 >"$out/game_marketing_log.txt" || true
