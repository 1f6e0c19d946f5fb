#!/usr/bin/env python3
"""Checks the maps of the level set against the map table in mapset.py:

- view: every ball of every path, once its chain has come into the field,
  lies whole on the screen and clear of the heads-up bar, in the tablet's
  and the phone's layout (the rule is in viewrule.txt); and no two
  stretches of a map's paths in the open (on the field, not hidden under a
  cover) come within a ball's width of each other, unless both end in one
  hole;
- apart: the paths of every two maps lie at least APART field units apart
  (the mean distance from each sampled point of one map's paths to the
  nearest of the other's, taken both ways and averaged);
- shape: no two maps have one shape as a player sees it: each map's paths,
  moved to their centre and scaled to one size, lie at least ALIKE apart
  from every other map's and from its mirror images;
- table: every map has its own number, and the pictures, both languages'
  names, the statistics page and the reverb rooms name the same maps.

Prints the lengths, the distance table and every fault; exits 1 on a fault.

    tools/levels/checkmaps.py [--source DIR] [--levels DIR] [--only view|apart|shape|table] [--mapset FILE]
"""
import argparse
import ast
import importlib.util
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mapset import MAPS  # noqa: E402



def read_rule(path):
    """The view rule: the view's size, the layouts' piece scales, the bar,
    the ball's radius and the entry's length."""
    rule = {"layouts": []}
    with open(path) as f:
        for line in f:
            words = line.split("#")[0].split()
            if not words:
                continue
            if words[0] == "layout":
                rule["layouts"].append((words[1], float(words[2])))
            else:
                rule[words[0]] = tuple(float(v) for v in words[1:])
    return rule


_RULE = read_rule(os.path.join(os.path.dirname(os.path.abspath(__file__)), "viewrule.txt"))
VIEW = _RULE["view"]
LAYOUTS = tuple(_RULE["layouts"])
HUD_BAR = _RULE["bar"]
BALL_RADIUS = _RULE["ball"][0]
ENTRY = _RULE["entry"][0]
FIELD = (800.0, 600.0)
APART = 29.0
# How far apart two maps' shapes lie, in spreads of a map, before a player
# tells them apart.
ALIKE = 0.25
SAMPLE = 4.0


def read_obj(path):
    """The nodes of a path file as the game reads them: y negated, in the
    order of the last index list (reverse file order without one)."""
    verts, order = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("v") and not line.startswith("vn"):
                x, y, _z = (float(v) for v in line[2:].split()[:3])
                verts.append((x, -y))
            elif line[:1] in ("l", "f"):
                idx = [int(v) - 1 for v in line[2:].split()]
                order = idx if line[0] == "l" else list(reversed(idx))
    if order is None:
        order = list(reversed(range(len(verts))))
    return [verts[i] for i in order]


def along(nodes, step):
    """Points every step units along the straight segments between nodes
    (a ball's centre lies on them), with each node itself."""
    out = [(0.0, nodes[0])]
    dist = 0.0
    for a, b in zip(nodes, nodes[1:]):
        seg = math.dist(a, b)
        n = max(1, int(math.ceil(seg / step)))
        for k in range(1, n + 1):
            t = k / n
            out.append((dist + seg * t, (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)))
        dist += seg
    return out


def map_paths(levels, m):
    folder = os.path.join(levels, "maps", m["folder"])
    return [(name, read_obj(os.path.join(folder, name))) for name, _, _, _ in m["paths"]]


def view_faults(label, nodes, radius):
    """Where a ball of radius (field units) on the path, once in the field,
    leaves the screen or meets the bar, in each layout."""
    faults = []
    for layout, scale in LAYOUTS:
        w, h = VIEW[0] / scale, VIEW[1] / scale
        bar = [v / scale for v in HUD_BAR]

        def whole(p):
            return radius <= p[0] <= w - radius and radius <= p[1] <= h - radius

        def meets_bar(p):
            dx = max(bar[0] - p[0], 0.0, p[0] - bar[2])
            dy = max(bar[1] - p[1], 0.0, p[1] - bar[3])
            return dx * dx + dy * dy < radius * radius

        first_on, inside = None, False
        for d, p in along(nodes, 1.0):
            if first_on is None and 0.0 <= p[0] <= w and 0.0 <= p[1] <= h:
                first_on = d
            if not inside:
                if whole(p) and not meets_bar(p):
                    inside = True
                    if d - first_on > ENTRY:
                        faults.append("%s (%s): runs %.0f units on the screen before its balls are whole and clear "
                                      "of the bar, at (%.0f, %.0f)" % (label, layout, d - first_on, p[0], p[1]))
                continue
            if not whole(p) or meets_bar(p):
                faults.append("%s (%s): a ball at %.0f units, centre (%.0f, %.0f), %s" % (
                    label, layout, d, p[0], p[1], "leaves the screen" if not whole(p) else "meets the bar"))
                break
        if not inside:
            faults.append("%s (%s): its balls are never whole on the screen" % (label, layout))
    return faults


def hidden_nodes(levels, m):
    """Each path's hidden node indices, from the map's rules file."""
    out, current = [], None
    with open(os.path.join(levels, "maps", m["folder"], "rules.gvf")) as f:
        for line in f:
            line = line.strip()
            if line.startswith("Path_"):
                current = set()
                out.append(current)
            elif line.startswith("Node n") and current is not None:
                current.add(int(line.split()[1][1:]))
    return out


def open_samples(paths, hidden, step):
    """(path, distance along it, point) every step units of the stretches a
    player sees: on the field and not hidden under a cover."""
    out = []
    for n, (_, nodes) in enumerate(paths):
        under = hidden[n] if n < len(hidden) else ()
        d0 = 0.0
        for i, (a, b) in enumerate(zip(nodes, nodes[1:])):
            seg = math.dist(a, b)
            if i not in under:
                for d, p in along([a, b], step):
                    if 0.0 <= p[0] <= FIELD[0] and 0.0 <= p[1] <= FIELD[1]:
                        out.append((n, d0 + d, p))
            d0 += seg
    return out


def heaps(label, paths, hidden, width):
    """Where two stretches of a map's paths in the open come within width
    (a ball's width) of each other, so balls would lie on balls. A path
    bends within a ball's width of itself: only stretches further apart
    along it than a half turn at that width count. Paths that end in one
    hole meet there."""
    ends = [nodes[-1] for _, nodes in paths]
    shared = [any(k != n and math.dist(e, ends[k]) < width for k in range(len(ends))) for n, e in enumerate(ends)]
    samples = open_samples(paths, hidden, SAMPLE)
    cells = {}
    for k, (_, _, p) in enumerate(samples):
        cells.setdefault((int(p[0] // width), int(p[1] // width)), []).append(k)
    worst = {}
    for k, (n, d, p) in enumerate(samples):
        cx, cy = int(p[0] // width), int(p[1] // width)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for j in cells.get((cx + dx, cy + dy), ()):
                    m, e, q = samples[j]
                    if j <= k or (m == n and abs(e - d) < math.pi / 2 * width):
                        continue
                    gap = math.dist(p, q)
                    if gap >= width:
                        continue
                    if m != n and shared[n] and shared[m] and \
                            math.dist(p, ends[n]) < 2 * width and math.dist(q, ends[m]) < 2 * width:
                        continue
                    key = (min(n, m), max(n, m))
                    if key not in worst or gap < worst[key][0]:
                        worst[key] = (gap, p, q)
    faults = []
    for (n, m), (gap, p, q) in sorted(worst.items()):
        what = "path %d comes back" % (n + 1) if n == m else "paths %d and %d come" % (n + 1, m + 1)
        faults.append("%s: %s within %.0f units of itself in the open, at (%.0f, %.0f) and (%.0f, %.0f), "
                      "nearer than a ball's width (%.0f)" % (label, what, gap, p[0], p[1], q[0], q[1], width)
                      if n == m else
                      "%s: %s within %.0f units of each other in the open, at (%.0f, %.0f) and (%.0f, %.0f), "
                      "nearer than a ball's width (%.0f)" % (label, what, gap, p[0], p[1], q[0], q[1], width))
    return faults


def check_view(levels):
    faults = []
    for m in MAPS:
        radius = BALL_RADIUS * max(1.0, *m["scale"])
        paths = map_paths(levels, m)
        for name, nodes in paths:
            faults += view_faults("%d %s/%s" % (m["id"], m["folder"], name), nodes, radius)
        faults += heaps("%d %s" % (m["id"], m["folder"]), paths, hidden_nodes(levels, m), 2 * radius)
    return faults


class Grid:
    """Points bucketed by cell for nearest-point queries."""

    def __init__(self, points, cell=32.0):
        self.cell = cell
        self.cells = {}
        for p in points:
            self.cells.setdefault((int(p[0] // cell), int(p[1] // cell)), []).append(p)

    def _ring(self, cx, cy, ring):
        if ring == 0:
            yield cx, cy
            return
        for i in range(cx - ring, cx + ring + 1):
            yield i, cy - ring
            yield i, cy + ring
        for j in range(cy - ring + 1, cy + ring):
            yield cx - ring, j
            yield cx + ring, j

    def nearest(self, p):
        cx, cy = int(p[0] // self.cell), int(p[1] // self.cell)
        best = float("inf")
        ring = 0
        while True:
            for key in self._ring(cx, cy, ring):
                for q in self.cells.get(key, ()):
                    d = (p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2
                    if d < best:
                        best = d
            # Any point further out lies at least ring cells away.
            if best <= (ring * self.cell) ** 2 or ring > 64:
                return math.sqrt(best)
            ring += 1


def visible_samples(paths):
    """Sampled points of a map's paths that lie on the tablet's screen."""
    pts = []
    for _, nodes in paths:
        pts += [p for _, p in along(nodes, SAMPLE) if 0 <= p[0] <= 800 and 0 <= p[1] <= 600]
    return pts


def distances(levels):
    samples = {m["id"]: visible_samples(map_paths(levels, m)) for m in MAPS}
    grids = {k: Grid(v) for k, v in samples.items()}
    ids = sorted(samples)
    table = {}
    for i, a in enumerate(ids):
        for b in ids[i + 1:]:
            ab = sum(grids[b].nearest(p) for p in samples[a]) / len(samples[a])
            ba = sum(grids[a].nearest(p) for p in samples[b]) / len(samples[b])
            table[(a, b)] = table[(b, a)] = (ab + ba) / 2
    return ids, table


def check_apart(levels, out):
    ids, table = distances(levels)
    names = {m["id"]: m["folder"] for m in MAPS}
    out.append("map                 length  paths  nearest map (units)")
    for m in MAPS:
        length = sum(sum(math.dist(a, b) for a, b in zip(n, n[1:])) for _, n in map_paths(levels, m))
        near = min((table[(m["id"], o)], o) for o in ids if o != m["id"])
        out.append("%d %-17s %6.0f  %5d  %d %s (%.0f)" % (m["id"], m["folder"], length, len(m["paths"]),
                                                     near[1], names[near[1]], near[0]))
    pairs = sorted((d, a, b) for (a, b), d in table.items() if a < b)
    out.append("closest pairs: " + ", ".join("%d-%d %.0f" % (a, b, d) for d, a, b in pairs[:10]))
    return ["maps %d %s and %d %s lie %.1f units apart, closer than %.0f" % (a, names[a], b, names[b], d, APART)
            for d, a, b in pairs if d < APART]


def outline(paths):
    """A map's visible paths as a player takes in their shape: each sampled
    point with the way the path runs there (an angle in 0..pi), moved to
    their centre and scaled to a unit spread."""
    pts = []
    for _, nodes in paths:
        line = [p for _, p in along(nodes, SAMPLE)]
        for a, b in zip(line, line[1:]):
            if 0 <= a[0] <= FIELD[0] and 0 <= a[1] <= FIELD[1] and a != b:
                pts.append((a, math.atan2(b[1] - a[1], b[0] - a[0]) % math.pi))
    n = len(pts)
    cx, cy = sum(p[0] for p, _ in pts) / n, sum(p[1] for p, _ in pts) / n
    spread = math.sqrt(sum((p[0] - cx) ** 2 + (p[1] - cy) ** 2 for p, _ in pts) / n / 2) or 1.0
    return [(((p[0] - cx) / spread, (p[1] - cy) / spread), a) for p, a in pts]


# Runs are told apart by the way they go: across, down or either diagonal.
WAYS = 4


def way(angle):
    return int(round(angle / (math.pi / WAYS))) % WAYS


class Field:
    """The distance from each cell of a square round the centre to the
    nearest point of an outline, by a two-pass chamfer sweep."""
    HALF, CELLS = 3.2, 64

    def __init__(self, pts):
        n, big = self.CELLS, float("inf")
        d = [[big] * n for _ in range(n)]
        for p in pts:
            i, j = self.cell(p)
            d[j][i] = 0.0
        step = 2 * self.HALF / n
        diag = step * math.sqrt(2)
        for j in range(n):
            for i in range(n):
                v = d[j][i]
                if i:
                    v = min(v, d[j][i - 1] + step)
                if j:
                    v = min(v, d[j - 1][i] + step, d[j - 1][i - 1] + diag if i else big,
                            d[j - 1][i + 1] + diag if i < n - 1 else big)
                d[j][i] = v
        for j in reversed(range(n)):
            for i in reversed(range(n)):
                v = d[j][i]
                if i < n - 1:
                    v = min(v, d[j][i + 1] + step)
                if j < n - 1:
                    v = min(v, d[j + 1][i] + step, d[j + 1][i + 1] + diag if i < n - 1 else big,
                            d[j + 1][i - 1] + diag if i else big)
                d[j][i] = v
        self.d = d

    def cell(self, p):
        n = self.CELLS
        return tuple(min(n - 1, max(0, int((v + self.HALF) / (2 * self.HALF) * n))) for v in p)

    def at(self, p):
        i, j = self.cell(p)
        return self.d[j][i]


class Shape:
    """A map's outline and, for each way a run can go, the distance to the
    nearest point of the outline that runs that way."""

    def __init__(self, paths):
        self.points = outline(paths)
        self.fields = [Field([p for p, a in self.points if way(a) == k] or [(9.0, 9.0)]) for k in range(WAYS)]

    def mean(self, other, fx, fy):
        """The mean distance from the other's points, mirrored by fx and fy,
        to runs of this outline going their way."""
        total = 0.0
        for (x, y), a in other.points:
            turned = a if fx * fy > 0 else math.pi - a
            total += self.fields[way(turned)].at((x * fx, y * fy))
        return total / len(other.points)


def alike(a, b):
    """How far apart two maps' shapes lie: the mean distance from each one's
    outline to the other's, both ways, the second taken as it is and
    mirrored across either axis or both, whichever lies nearest."""
    # mirroring is its own inverse: b mirrored seen from a is a mirrored
    # seen from b
    return min((a.mean(b, fx, fy) + b.mean(a, fx, fy)) / 2 for fx, fy in ((1, 1), (-1, 1), (1, -1), (-1, -1)))


def shapes(levels):
    """How far apart the shapes of every two maps lie."""
    outlines = {m["id"]: Shape(map_paths(levels, m)) for m in MAPS}
    ids = sorted(outlines)
    return {(a, b): alike(outlines[a], outlines[b]) for i, a in enumerate(ids) for b in ids[i + 1:]}


def check_shape(levels, out):
    table = shapes(levels)
    names = {m["id"]: m["folder"] for m in MAPS}
    pairs = sorted((d, a, b) for (a, b), d in table.items())
    out.append("most alike shapes: " + ", ".join("%d-%d %.2f" % (a, b, d) for d, a, b in pairs[:10]))
    return ["maps %d %s and %d %s have one shape (%.2f apart moved, scaled and mirrored, alike under %.2f)" % (
        a, names[a], b, names[b], d, ALIKE) for d, a, b in pairs if d < ALIKE]


def gvf_strings(path):
    with open(path, encoding="utf-8") as f:
        return dict(re.findall(r'^String "([^"]+)" "((?:[^"\\]|\\.)*)"', f.read(), re.M))


def check_table(source):
    faults = []
    ids = [m.get("id") for m in MAPS]
    for m in MAPS:
        if not isinstance(m.get("id"), int):
            faults.append("map %s has no number" % m["folder"])
    for i in sorted(set(i for i in ids if ids.count(i) > 1 and i is not None)):
        faults.append("maps %s share the number %d" % (
            ", ".join(m["folder"] for m in MAPS if m.get("id") == i), i))
    folders = [m["folder"] for m in MAPS]
    if len(set(folders)) != len(folders):
        faults.append("two maps share a folder")

    def same(what, theirs):
        theirs = set(theirs)
        for f in sorted(set(folders) - theirs):
            faults.append("no %s in %s" % (f, what))
        for f in sorted(theirs - set(folders)):
            faults.append("%s: %s is not in the map table" % (what, f))

    # The pictures: the keys of backgrounds.py's MAPS, read without running it.
    with open(os.path.join(source, "tools", "art", "backgrounds.py")) as f:
        tree = ast.parse(f.read())
    pictures = []
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", None) == "MAPS" for t in node.targets):
            pictures = [k.value for k in node.value.keys]
    same("the pictures' table", pictures)

    for language, field in (("english", "english"), ("french", "french")):
        strings = gvf_strings(os.path.join(source, "data", "locale", language, "strings.gvf"))
        # Map names are the keys of the theme words; other texts start otherwise.
        same("the %s strings" % language, [k[4:].lower() for k in strings
                                            if re.fullmatch(r"MAP_(TEMPLE|CAVERN|LAGOON|VOLCANO)(_[A-Z]+)*", k)])
        for m in MAPS:
            if m["key"] in strings and strings[m["key"]] != m[field]:
                faults.append("the %s strings name %s \"%s\", the map table \"%s\"" % (
                    language, m["key"], strings[m["key"]], m[field]))

    with open(os.path.join(source, "data", "scripts", "interface", "profile_stats.ui"), encoding="utf-8") as f:
        rows = re.findall(r'uiFrame Map_(\d+)\s*\{\s*uiTextWidget Header\s*\{[^}]*Text = "([^"]+)"', f.read())
    by_id = {m["id"]: m for m in MAPS if isinstance(m.get("id"), int)}
    for number, key in rows:
        m = by_id.get(int(number))
        if not m:
            faults.append("the statistics page has a row for map %s, which the map table does not" % number)
        elif m["key"] != key:
            faults.append("the statistics page names map %s %s, the map table %s" % (number, key, m["key"]))
    for missing in sorted(set(by_id) - set(int(n) for n, _ in rows)):
        faults.append("the statistics page has no row for map %d" % missing)

    with open(os.path.join(source, "data", "sound", "environments.gvf"), encoding="utf-8") as f:
        rooms = re.findall(r"^([a-z_]+)\s*\n\s*\{", f.read(), re.M)
    same("the reverb rooms", rooms)
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.join(here, "..", ".."))
    parser.add_argument("--levels")
    parser.add_argument("--only", choices=("view", "apart", "shape", "table"))
    parser.add_argument("--mapset", help="another map table to check")
    args = parser.parse_args()
    if args.mapset:
        global MAPS
        spec = importlib.util.spec_from_file_location("other_mapset", args.mapset)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        MAPS = module.MAPS
    levels = args.levels or os.path.join(args.source, "data", "levels")
    out, faults = [], []
    if args.only in (None, "table"):
        faults += check_table(args.source)
    if args.only in (None, "view"):
        faults += check_view(levels)
    if args.only in (None, "apart"):
        faults += check_apart(levels, out)
    if args.only in (None, "shape"):
        faults += check_shape(levels, out)
    print("\n".join(out))
    for f in faults:
        print("FAULT: " + f)
    print("%d fault%s" % (len(faults), "" if len(faults) == 1 else "s"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
