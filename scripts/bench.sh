#!/usr/bin/env bash
# Builds the benchmarks optimised (the test build's sanitizers would distort
# every figure), runs them all, and prints our figures against their peers'
# and against the speed and memory targets.
#   [JOBS=n] [REPETITIONS=n] [FRAMES=n] [WINDOW_FRAMES=n] [TRACKER_RUNS=n] scripts/bench.sh [--benchmark_filter=REGEX ...]
# Figures are medians of the repetitions (3 unless set); on a shared machine
# the in-process ones are processor time, so other load distorts them less.
# Besides the benchmark programs it times the tracker renderer against
# openmpt123 (tools/modrender/bench.sh, TRACKER_RUNS runs a file, 0 skips
# it), runs the program headless on one core twice with the same autoplay
# command for FRAMES frames (12000 unless set, 0 skips it): processor time a
# frame, peak resident memory, allocations still live at exit, whether
# WebKitGTK is linked, and whether both runs end with the same summary; a
# third run on every core gives the peak memory unpinned. A
# frame's steady cost headless and on the title in a window comes from
# tools/framebench when it is there; without it the title is timed under
# Xvfb from two runs WINDOW_FRAMES frames apart (1200 unless set; 0 skips
# both). A peer or tool that is not installed leaves its rows "not run".
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZARVO_TESTS=OFF -DZARVO_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
for program in $(find "$BUILD/benchmarks" -type f -name 'bench_*' -perm -u+x | sort); do
  echo "== ${program#"$BUILD"/}"
  "$program" --benchmark_out="$OUT/$(basename "$program").json" --benchmark_out_format=json \
    --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_report_aggregates_only=true "$@"
done

# Tracker modules against openmpt123 --quiet, per format.
if [ "${TRACKER_RUNS:-3}" != 0 ] && command -v openmpt123 >/dev/null && [ -x tools/modrender/bench.sh ]; then
  echo "== tools/modrender/bench.sh"
  tools/modrender/bench.sh "$BUILD/tools/modrender/modrender" "${TRACKER_RUNS:-3}" | tee "$OUT/trackers.txt" || true
fi

# The program, on one core. Headless: the same autoplay command twice, each
# giving processor time a frame, peak resident memory and the allocations
# still live at exit; the two summary lines must match (the run replays).
PIN=()
command -v taskset >/dev/null && PIN=(taskset -c 0)
program() {  # NAME ARGS...: one run in a documents folder of its own, pinned unless PIN=() is set
  local name=$1
  shift
  mkdir -p "$OUT/$name.home"
  (cd "$BUILD/game" && ZARVO2_HOME="$OUT/$name.home" ${PIN[@]+"${PIN[@]}"} /usr/bin/time -v -o "$OUT/$name.time" \
     ./zarvo2 "$@" > "$OUT/$name.out" 2> "$OUT/$name.err") || true
}
FRAMES=${FRAMES:-12000}
if [ "$FRAMES" != 0 ] && [ -x "$BUILD/game/zarvo2" ] && [ -x /usr/bin/time ]; then
  ldd "$BUILD/game/zarvo2" > "$OUT/program_ldd.txt" || true
  echo "$FRAMES" > "$OUT/program_frames.txt"
  for run in replay1 replay2; do
    echo "== zarvo2 -autoplay -fixedstep -seed 1 -frames $FRAMES (headless, one core, $run)"
    (unset DISPLAY WAYLAND_DISPLAY; program "$run" -autoplay -fixedstep -seed 1 -frames "$FRAMES")
    tail -1 "$OUT/$run.out" || true
  done
  echo "== zarvo2 -autoplay -fixedstep -seed 1 -frames $FRAMES (headless, every core)"
  (unset DISPLAY WAYLAND_DISPLAY; PIN=(); program unpinned -autoplay -fixedstep -seed 1 -frames "$FRAMES")
  tail -1 "$OUT/unpinned.out" || true
fi
# A frame's processor time, steady state: tools/framebench (paired short and
# long runs) when it is there, else the title from two runs of our own.
WINDOW_FRAMES=${WINDOW_FRAMES:-1200}
if [ -x tools/framebench/framebench.sh ] && [ -x "$BUILD/game/zarvo2" ] && [ "$WINDOW_FRAMES" != 0 ]; then
  echo "== tools/framebench/framebench.sh"
  (unset FRAMES TITLE_FRAMES; tools/framebench/framebench.sh "$BUILD/game/zarvo2") | tee "$OUT/framebench.txt" || true
elif [ "$WINDOW_FRAMES" != 0 ] && [ -x "$BUILD/game/zarvo2" ] && [ -x /usr/bin/time ] && command -v Xvfb >/dev/null; then
  echo "== zarvo2 -fixedstep, the title in a window (Xvfb, one core, 300 and $((300 + WINDOW_FRAMES)) frames)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$OUT/xvfb.display" > "$OUT/xvfb.log" 2>&1 &
  XVFB=$!
  trap 'kill "$XVFB" 2>/dev/null; rm -rf "$OUT"' EXIT
  for _ in $(seq 100); do [ -s "$OUT/xvfb.display" ] && break; sleep 0.1; done
  if [ -s "$OUT/xvfb.display" ]; then
    echo "$WINDOW_FRAMES" > "$OUT/title_frames.txt"
    (export DISPLAY=":$(head -1 "$OUT/xvfb.display")" SDL_VIDEODRIVER=x11
     unset WAYLAND_DISPLAY
     program title_short -fixedstep -frames 300
     program title_long -fixedstep -frames "$((300 + WINDOW_FRAMES))")
  fi
  kill "$XVFB" 2>/dev/null || true
  wait "$XVFB" 2>/dev/null || true
fi

python3 - "$OUT" <<'PY'
import glob, json, os, re, sys

# Processor time per iteration in nanoseconds; the MPEG figures are the
# decoding processes' own processor time, reported as manual time.
# With repetitions the median stands for a benchmark, else its one run.
times = {}
pair_ratios = {}
medians = set()
def runs(path):
    # A program whose benchmarks the filter left out writes nothing.
    try:
        return json.load(open(path)).get("benchmarks", [])
    except ValueError:
        return []

for path in glob.glob(sys.argv[1] + "/*.json"):
    for b in runs(path):
        if b.get("error_occurred"):
            continue
        aggregate = b.get("aggregate_name")
        if aggregate not in (None, "median"):
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        name = name.split("/iterations:")[0].replace("/manual_time", "")
        if name in medians:
            continue
        if aggregate == "median":
            medians.add(name)
        key = "real_time" if "manual_time" in b["name"] else "cpu_time"
        times[name] = b[key] * scale
        # The MPEG decodes run mpg123 in pairs with ours and carry its figure
        # (seconds) and the median of the pairs' ratios.
        if "mpg123_s" in b:
            times[name.replace("BM_MpegDecode", "BM_MpegPeerMpg123")] = b["mpg123_s"] * 1e9
            pair_ratios[name] = b["ratio"]

def fmt(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return "%.3g %s" % (ns / size, unit)
    return "%.3g ns" % ns

rows = []
def ratio(label, ours, peer, target):
    if ours in times and peer in times:
        r = times[ours] / times[peer]
        rows.append((label, fmt(times[ours]), fmt(times[peer]), "%.2f" % r, "<= %.2g" % target,
                     "yes" if r <= target else "NO"))
    else:
        rows.append((label, "-", "-", "-", "<= %.2g" % target, "not run"))

def absolute(label, ours, limit_ns, shown):
    if ours in times:
        rows.append((label, fmt(times[ours]), "", "", shown, "yes" if times[ours] <= limit_ns else "NO"))
    else:
        rows.append((label, "-", "", "", shown, "not run"))

for kind in ("Cbr128", "Cbr320", "Vbr"):
    ratio("MPEG decode %s / mpg123 -w" % kind, "BM_MpegDecode" + kind, "BM_MpegPeerMpg123" + kind, 1.2)
    if "BM_MpegDecode" + kind in pair_ratios:
        # The median of the paired runs' own ratios, beside the ratio of medians.
        r = pair_ratios["BM_MpegDecode" + kind]
        rows.append(("  paired runs' median ratio", "", "", "%.2f" % r, "<= 1.2", "yes" if r <= 1.2 else "NO"))
absolute("Resolver step, 500 bodies", "BM_ResolverStep500Movers20Paths", 0.5e6, "<= 0.5 ms")
absolute("Path lookup, 2000 segments", "BM_PathLocate2000Segments", 300, "< 0.3 us")
ratio("GVF text parse 1 MB / RapidJSON", "BM_GvfParseText/1", "BM_GvfPeerRapidJsonParse/1", 1.5)
ratio("GVF text parse 10 MB / RapidJSON", "BM_GvfParseText/10", "BM_GvfPeerRapidJsonParse/10", 1.5)
# The first parse of a process (every parse at the game's start), each in a
# process of its own.
ratio("GVF text parse 1 MB cold / RapidJSON cold", "BM_GvfParseTextCold/1", "BM_GvfPeerRapidJsonParseCold/1", 2.0)
ratio("GVF text parse 10 MB cold / RapidJSON cold", "BM_GvfParseTextCold/10", "BM_GvfPeerRapidJsonParseCold/10", 2.0)
ratio("GVF 50,000 groups / 25,000", "BM_GvfParseGroups/50000", "BM_GvfParseGroups/25000", 2.2)
ratio("Packed archive read / liblzma", "BM_ArchivePackedReadEach", "BM_ArchivePeerLzmaDecodeEach", 1.3)

def read(name):
    try:
        return open(os.path.join(sys.argv[1], name)).read()
    except OSError:
        return None

# Tracker rendering, CPU seconds per format summed over its files' medians.
trackers = read("trackers.txt")
found = {}
for m in re.finditer(r"^(\w+)\s+ratio ([\d.]+) \(modrender ([\d.]+) s, openmpt123 ([\d.]+) s\)", trackers or "", re.M):
    found[m.group(1)] = (float(m.group(3)), float(m.group(4)))
for kind in ("MOD", "S3M", "XM", "IT"):
    label = "Tracker %s render / openmpt123 --quiet" % kind
    if kind in found:
        o, r = found[kind]
        rows.append((label, "%.3g s" % o, "%.3g s" % r, "%.2f" % (o / r), "<= 1.3", "yes" if o <= 1.3 * r else "NO"))
    else:
        rows.append((label, "-", "-", "-", "<= 1.3", "not run"))

# The program's runs: CPU a frame, peak memory, live allocations at exit, replay.
def field(text, name):
    m = re.search(re.escape(name) + r": ([\d.]+)", text or "")
    return float(m.group(1)) if m else None

def cpu_seconds(run):
    timing = read(run + ".time")
    if not timing:
        return None
    return (field(timing, "User time (seconds)") or 0) + (field(timing, "System time (seconds)") or 0)

frames = read("program_frames.txt")
runs = [r for r in ("replay1", "replay2") if read(r + ".time")]
if frames and runs:
    n = int(frames)
    per_frame = [cpu_seconds(r) * 1000 / n for r in runs]
    frame_ms = sum(per_frame) / len(per_frame)
    rows.append(("Program frame, headless tablet, one core", "%.2f ms" % frame_ms, "", "", "<= 5 ms",
                 "yes" if frame_ms <= 5 else "NO"))
    peaks = [field(read(r + ".time"), "Maximum resident set size (kbytes)") for r in runs]
    peaks = [p for p in peaks if p is not None]
    if peaks:
        rss = max(peaks)
        rows.append(("Program peak resident memory, %d frames, one core" % n, "%.0f MB" % (rss / 1024), "", "",
                     "<= 150 MB", "yes" if rss <= 150 * 1024 else "NO"))
    unpinned = field(read("unpinned.time"), "Maximum resident set size (kbytes)")
    if unpinned is not None:
        rows.append(("Program peak resident memory, %d frames, every core" % n, "%.0f MB" % (unpinned / 1024), "",
                     "", "<= 150 MB", "yes" if unpinned <= 150 * 1024 else "NO"))
    # The engine's report at exit counts every allocation and every free.
    live = []
    for r in runs + [r for r in ("unpinned",) if read(r + ".time")]:
        m = re.search(r"Total Memory Allocs\[(\d+)\] Frees:\[(\d+)\]", read(r + ".err") or "")
        live.append(int(m.group(1)) - int(m.group(2)) if m else None)
    shown = "no report" if None in live else str(max(live))
    rows.append(("Allocations live at exit", shown, "", "", "0", "yes" if shown == "0" else "NO"))
    linked = "webkit" in (read("program_ldd.txt") or "").lower()
    rows.append(("WebKitGTK linked at start-up", "yes" if linked else "no", "", "", "no", "NO" if linked else "yes"))
    summaries = [((read(r + ".out") or "").strip().splitlines() or [""])[-1] for r in runs]
    same = len(summaries) == 2 and summaries[0].startswith("autoplay:") and summaries[0] == summaries[1]
    rows.append(("Replay: two runs' autoplay summaries", "same" if same else "differ", "", "", "same",
                 "yes" if same else "NO"))
else:
    for label in ("Program frame, headless tablet, one core", "Program peak resident memory", "Replay"):
        rows.append((label, "-", "", "", "", "not run"))

frames_bench = read("framebench.txt") or ""
steady = re.search(r"^headless autoplay .*?: ([\d.]+) ms/frame", frames_bench, re.M)
if steady:
    ms = float(steady.group(1))
    rows.append(("Program frame, headless, steady (framebench)", "%.2f ms" % ms, "", "", "<= 5 ms",
                 "yes" if ms <= 5 else "NO"))
title = read("title_frames.txt")
short, long_ = cpu_seconds("title_short"), cpu_seconds("title_long")
window = re.search(r"^title in a window .*?: ([\d.]+) ms/frame", frames_bench, re.M)
if window:
    ms = float(window.group(1))
elif title and short is not None and long_ is not None:
    ms = (long_ - short) * 1000 / int(title)
else:
    ms = None
if ms is not None:
    rows.append(("Program frame, title in a window, one core", "%.2f ms" % ms, "", "", "<= 4 ms",
                 "yes" if ms <= 4 else "NO"))
else:
    rows.append(("Program frame, title in a window, one core", "-", "", "", "<= 4 ms", "not run"))

header = ("measure", "ours", "peer", "ratio", "target", "met")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
print()
for r in [header] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
PY
