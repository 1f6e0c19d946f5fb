#!/usr/bin/env bash
# Plays the game headless under strace and tells what the main thread spends
# on writing files while a level is played (from its load to its result):
# its syncs, its writes of the save and of the player's file, the longest of
# them, and the order the files were put in place.
#   scripts/save-syncs.sh [ZARVO2] [FRAMES] [SCRIPT]
# ZARVO2 defaults to build/opt/game/zarvo2, FRAMES to 4200 (a minute of play
# after the menus), SCRIPT to the adventure's autoplay script.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh strace
ROOT=$(pwd)
GAME=$(realpath "${1:-build/opt/game/zarvo2}")
FRAMES=${2:-4200}
SCRIPT=$(realpath "${3:-data/scripts/autoplay/adventure.gvf}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/home"
(cd "$(dirname "$GAME")" &&
  ZARVO2_HOME="$WORK/home" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \
    strace -f -tt -T -s 200 -o "$WORK/trace" -e trace=openat,fsync,fdatasync,rename,write \
    "$GAME" -fixedstep -frames "$FRAMES" -autoplay-script "$SCRIPT" >"$WORK/log" 2>&1) || true
grep -h -e "autoplay:" -e "TIMER\] Save Game" "$WORK/log" || true
python3 - "$WORK/trace" "$WORK/home" <<'EOF'
import re, sys
from datetime import datetime

trace, home = sys.argv[1], sys.argv[2].rstrip('/') + '/'
line_re = re.compile(r'^(\d+)\s+(\d\d:\d\d:\d\d\.\d+) (.*)$')
duration_re = re.compile(r'<(\d+\.\d+)>$')
# The HTML log's line of a client state: "gameClientLocal_Zarvo: <FONT ...>State</FONT>".
state_re = re.compile(r'gameClientLocal_Zarvo: (?:<FONT[^>]*>)?(\w+)')

def seconds(stamp):
    t = datetime.strptime(stamp, '%H:%M:%S.%f')
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6

# Calls split by another thread's call come as "<unfinished ...>" and
# "<... name resumed>": joined here into one call at its start time.
calls, pending = [], {}
main = None
for raw in open(trace, errors='replace'):
    m = line_re.match(raw.rstrip('\n'))
    if not m:
        continue
    tid, start, text = int(m.group(1)), seconds(m.group(2)), m.group(3)
    main = main or tid
    if text.endswith('<unfinished ...>'):
        pending[tid] = (start, text[:-len('<unfinished ...>')])
        continue
    if text.startswith('<...'):
        if tid not in pending:
            continue
        start, head = pending.pop(tid)
        text = head + text.split('resumed>', 1)[1]
    d = duration_re.search(text)
    calls.append((tid, start, start + (float(d.group(1)) if d else 0.0), text))

def kind(path):
    rel = path[len(home):] if path.startswith(home) else path
    if rel.startswith('savegames/'):
        return 'save'
    if re.match(r'profiles/\d+\.gvf', rel):
        return "player's file"
    return rel

state = ''
last_log = ''
logs = []          # the main thread's log lines, in order
waiting = []       # writes waiting for the log line after them
playing = lambda: state == 'Client_Play'
# From a level's load to its result: the states a level is played in.
LEVEL_STATES = ('Client_LoadLevel', 'Client_LevelIntro', 'Client_Play', 'Client_LevelLost', 'Client_HideLevel',
                'Client_LevelComplete')
in_level = lambda: state in LEVEL_STATES
fsyncs = {'main': 0, 'main, in a level': 0, 'main, in play': 0, 'other threads': 0}
main_by_state = {}
writes = []        # (thread is main, kind, state, seconds)
open_write = {}    # tid -> (start, kind, state)
renamed = {}       # tid -> (start, kind, state) waiting for the folder's sync
for tid, start, end, text in calls:
    if text.startswith('write(') and tid == main:
        s = state_re.search(text)
        if s:
            state = s.group(1)
        if '<BR>' in text:
            last_log = re.sub(r'<[^>]*>|\\n', '', text.split('"', 1)[1].rsplit('"', 1)[0])
            for w in waiting:
                w.append(last_log)
            waiting = []
        continue
    if text.startswith('openat('):
        p = re.search(r'"([^"]+)\.tmp\.\d+\.\d+"', text)
        if p and 'O_WRONLY' in text and p.group(1).startswith(home):
            open_write[tid] = (start, kind(p.group(1)), state, last_log)
        continue
    if text.startswith('fsync(') or text.startswith('fdatasync('):
        if tid == main:
            fsyncs['main'] += 1
            fsyncs['main, in a level'] += in_level()
            fsyncs['main, in play'] += playing()
            main_by_state[state] = main_by_state.get(state, 0) + 1
        else:
            fsyncs['other threads'] += 1
        if tid in renamed:
            begun, what, at, after = renamed.pop(tid)
            writes.append([tid == main, what, at, end - begun, after])
            waiting.append(writes[-1])
        continue
    if text.startswith('rename(') and tid in open_write:
        renamed[tid] = open_write.pop(tid)

print('fsync calls: ' + ', '.join('%s %d' % kv for kv in fsyncs.items()))
print('    on the main thread, by client state: ' + ', '.join('%s %d' % kv for kv in sorted(main_by_state.items())))
# Each file's writes in the order the program made them: the save's and the
# player's file's renames, by thread.
order = [('main' if w[0] else 'writer') + ' ' + w[1] for w in writes if w[1] in ('save', "player's file")]
print('order of the writes put in place: ' + ', '.join(order))
for what in ('save', "player's file"):
    mine = [w for w in writes if w[1] == what]
    on_main = [w for w in mine if w[0]]
    in_play = [w for w in on_main if w[2] == 'Client_Play']
    longest = max((w[3] for w in on_main), default=0.0)
    longest_play = max((w[3] for w in in_play), default=0.0)
    print('%s: %d written, %d on the main thread (%d in play); longest on the main thread %.1f ms, in play %.1f ms'
          % (what, len(mine), len(on_main), len(in_play), longest * 1e3, longest_play * 1e3))
    states = {}
    for w in on_main:
        states[w[2]] = states.get(w[2], 0) + 1
    print('    on the main thread, by client state: ' + ', '.join('%s %d' % kv for kv in sorted(states.items())))
    for w in in_play:
        print('    in play, %.1f ms, between the log lines "%s" and "%s"'
              % (w[3] * 1e3, w[4].strip(), (w[5] if len(w) > 5 else '').strip()))
EOF
