#!/usr/bin/env bash
# Builds the benchmarks optimised (the test build's sanitizers would distort
# every figure), runs them all, and prints our figures against their peers'
# and against the speed targets.
#   [JOBS=n] [REPETITIONS=n] scripts/bench.sh [--benchmark_filter=REGEX ...]
# Figures are medians of the repetitions (3 unless set); on a shared machine
# the in-process ones are processor time, so other load distorts them less.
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

python3 - "$OUT" <<'PY'
import glob, json, sys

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
ratio("GVF text parse / RapidJSON", "BM_GvfParseText", "BM_GvfPeerRapidJsonParse", 3.0)
ratio("GVF 50,000 groups / 25,000", "BM_GvfParseGroups/50000", "BM_GvfParseGroups/25000", 2.2)
ratio("Packed archive read / liblzma", "BM_ArchivePackedReadEach", "BM_ArchivePeerLzmaDecodeEach", 1.3)

header = ("measure", "ours", "peer", "ratio", "target", "met")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
print()
for r in [header] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)))
PY
