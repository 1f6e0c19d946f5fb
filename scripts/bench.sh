#!/usr/bin/env bash
# Builds the benchmarks optimised (the test build's sanitizers would distort
# every figure), runs them all, and prints our figures against their peers'
# and against the speed and memory targets.
#   [JOBS=n] [REPETITIONS=n] [FRAMES=n] [TRACKER_RUNS=n] scripts/bench.sh [--benchmark_filter=REGEX ...]
# Figures are medians of the repetitions (3 unless set); on a shared machine
# the in-process ones are processor time, so other load distorts them less.
# Besides the benchmark programs it times the tracker renderer against
# openmpt123 (tools/modrender/bench.sh, TRACKER_RUNS runs a file, 0 skips
# it) and runs the program headless on one core for FRAMES frames (12000
# unless set, 0 skips it): processor time a frame, peak resident memory,
# allocations still live at exit and whether WebKitGTK is linked. A peer
# that is not installed leaves its rows "not run".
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

# The program: a headless autoplay run on one core.
if [ "${FRAMES:-12000}" != 0 ] && [ -x "$BUILD/game/zarvo2" ] && [ -x /usr/bin/time ]; then
  echo "== zarvo2 -autoplay -fixedstep -frames ${FRAMES:-12000} (headless, one core)"
  HOME_DIR="$OUT/home"
  mkdir -p "$HOME_DIR"
  PIN=()
  command -v taskset >/dev/null && PIN=(taskset -c 0)
  ldd "$BUILD/game/zarvo2" > "$OUT/program_ldd.txt" || true
  (cd "$BUILD/game" && env -u DISPLAY -u WAYLAND_DISPLAY ZARVO2_HOME="$HOME_DIR" \
     "${PIN[@]}" /usr/bin/time -v -o "$OUT/program_time.txt" \
     ./zarvo2 -autoplay -fixedstep -frames "${FRAMES:-12000}" > "$OUT/program_out.txt" 2> "$OUT/program_err.txt") || true
  echo "frames ${FRAMES:-12000}" > "$OUT/program_frames.txt"
  tail -1 "$OUT/program_out.txt" || true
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

# The program's run: CPU a frame, peak memory, live allocations at exit.
timing = read("program_time.txt")
frames = read("program_frames.txt")
if timing and frames:
    def field(name):
        m = re.search(re.escape(name) + r": ([\d.]+)", timing)
        return float(m.group(1)) if m else None
    n = int(frames.split()[1])
    cpu = (field("User time (seconds)") or 0) + (field("System time (seconds)") or 0)
    frame_ms = cpu * 1000 / n
    rows.append(("Program frame, headless tablet, one core", "%.2f ms" % frame_ms, "", "", "<= 5 ms",
                 "yes" if frame_ms <= 5 else "NO"))
    rss = field("Maximum resident set size (kbytes)")
    if rss is not None:
        rows.append(("Program peak resident memory, %d frames" % n, "%.0f MB" % (rss / 1024), "", "", "<= 150 MB",
                     "yes" if rss <= 150 * 1024 else "NO"))
    err = read("program_err.txt") or ""
    live = err.count("[LEAK]")
    rows.append(("Allocations live at exit", str(live), "", "", "0", "yes" if live == 0 else "NO"))
    linked = "webkit" in (read("program_ldd.txt") or "").lower()
    rows.append(("WebKitGTK linked at start-up", "yes" if linked else "no", "", "", "no", "NO" if linked else "yes"))
else:
    for label in ("Program frame, headless tablet, one core", "Program peak resident memory"):
        rows.append((label, "-", "", "", "", "not run"))

header = ("measure", "ours", "peer", "ratio", "target", "met")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
print()
for r in [header] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
PY
