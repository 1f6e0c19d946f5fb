#!/usr/bin/env python3
"""Checks the maps of the level set against the map table in mapset.py:

- view: every ball of every path, once its chain has come into the field,
  lies whole on the screen and clear of the heads-up bar, in the tablet's
  and the phone's layout (the rule is in viewrule.txt); and no two
  stretches of a map's paths in the open (on the field, not hidden under a
  cover) come within a ball's width of each other, unless both end in one
  hole;
- covers: with --pictures, no map's covers (the layer drawn over its hidden
  balls) lie over a path in the open: not past a tunnel's mouth by more
  than PAST units, nor over another path;
- apart: the paths of every two maps lie at least APART field units apart
  (the mean distance from each sampled point of one map's paths to the
  nearest of the other's, taken both ways and averaged), on the field
  every layout shows;
- shape: no two maps have one shape as a player sees it: each map's paths
  on the field every layout shows, moved to their centre and scaled to one
  size, lie at least ALIKE apart from every other map's and from its mirror
  images; two maps of one theme whose pictures share a motif (a hidden
  stretch; a ring ending in the middle) at least ALIKE_MOTIF apart;
- table: every map has its own number, and the pictures, both languages'
  names, the statistics page and the reverb rooms name the same maps.

Prints the lengths, the distance table and every fault; exits 1 on a fault,
2 on bad arguments (writing nothing).
"""
import argparse
import ast
import importlib.util
import math
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mapset import MAPS  # noqa: E402
from viewrule import BALL_RADIUS, COMMON, ENTRY, FIELD, HUD_BAR, LAYOUTS, PICTURE_SCALE, VIEW  # noqa: E402,F401

APART = 29.0
# How far apart two maps' shapes lie, in spreads of a map, before a player
# tells them apart.
ALIKE = 0.25
# Two maps of one theme whose pictures show one motif round their paths (a
# tunnel or bridge over a hidden stretch; a ring round a lagoon ending on
# an island in the middle) are told apart by their shapes alone: they must
# lie further apart.
ALIKE_MOTIF = 0.5
SAMPLE = 4.0
# How far a cover may reach over the open path past its mouth (field units):
# the path's nodes place a mouth to within half a node's spacing.
PAST = 8.0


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
    (a ball's centre lies on them), with each node itself: their distances
    along the path, the points (n x 2) and the segment each ends (the first
    node: segment 0)."""
    nodes = np.asarray(nodes, dtype=float).reshape(-1, 2)
    seg = np.hypot(*np.diff(nodes, axis=0).T)
    count = np.maximum(1, np.ceil(seg / step).astype(int))
    which = np.repeat(np.arange(len(seg)), count)
    k = np.arange(len(which)) - np.repeat(np.cumsum(count) - count, count) + 1
    t = k / count[which]
    start = np.concatenate([[0.0], np.cumsum(seg)])
    pts = nodes[which] + (nodes[which + 1] - nodes[which]) * t[:, None]
    return (np.concatenate([[0.0], start[which] + seg[which] * t]), np.concatenate([nodes[:1], pts]),
            np.concatenate([[0], which]).astype(int))


def map_paths(levels, m):
    folder = os.path.join(levels, "maps", m["folder"])
    return [(name, read_obj(os.path.join(folder, name))) for name, _, _, _ in m["paths"]]


def view_faults(label, nodes, radius):
    """Where a ball of radius (field units) on the path, once in the field,
    leaves the screen or meets the bar, in each layout."""
    faults = []
    d, p, _ = along(nodes, 1.0)
    x, y = p[:, 0], p[:, 1]
    for layout, scale in LAYOUTS:
        w, h = VIEW[0] / scale, VIEW[1] / scale
        bar = [v / scale for v in HUD_BAR]
        whole = (radius <= x) & (x <= w - radius) & (radius <= y) & (y <= h - radius)
        dx = np.maximum(np.maximum(bar[0] - x, 0.0), x - bar[2])
        dy = np.maximum(np.maximum(bar[1] - y, 0.0), y - bar[3])
        clear = whole & (dx * dx + dy * dy >= radius * radius)
        if not clear.any():
            faults.append("%s (%s): its balls are never whole on the screen" % (label, layout))
            continue
        first = int(np.argmax(clear))
        on = (0.0 <= x) & (x <= w) & (0.0 <= y) & (y <= h)
        first_on = int(np.argmax(on))
        if d[first] - d[first_on] > ENTRY:
            faults.append("%s (%s): runs %.0f units on the screen before its balls are whole and clear "
                          "of the bar, at (%.0f, %.0f)" % (label, layout, d[first] - d[first_on], x[first], y[first]))
        out = ~clear[first:]
        if out.any():
            i = first + int(np.argmax(out))
            faults.append("%s (%s): a ball at %.0f units, centre (%.0f, %.0f), %s" % (
                label, layout, d[i], x[i], y[i], "leaves the screen" if not whole[i] else "meets the bar"))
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


def on_field(p, field=FIELD):
    """Which points lie on the field (by default the widest a layout shows)."""
    return (p[:, 0] >= 0.0) & (p[:, 0] <= field[0]) & (p[:, 1] >= 0.0) & (p[:, 1] <= field[1])


def open_along(nodes, under, step):
    """The path sampled every step units (distances, points) and which of
    the samples lie in the open: on a segment not hidden, or the node
    between a hidden segment and an open one."""
    d, p, which = along(nodes, step)
    under = np.array(sorted(under), dtype=int)
    segments = len(nodes) - 1
    hidden = np.isin(which, under)
    last = np.concatenate([which[1:] != which[:-1], [True]])
    last[0] = False
    next_open = (which + 1 < segments) & ~np.isin(which + 1, under)
    return d, p, ~hidden | (last & next_open)


def mouths(nodes, under):
    """The distances along the path where it goes under or comes out: halfway
    between the open node and the hidden one."""
    d = np.concatenate([[0.0], np.cumsum(np.hypot(*np.diff(np.asarray(nodes, float), axis=0).T))])
    return [(d[i - 1] + d[i]) / 2 for i in range(1, len(nodes) - 1) if (i in under) != (i - 1 in under)]


def heaps(label, paths, hidden, width):
    """Where two stretches of a map's paths in the open come within width
    (a ball's width) of each other, so balls would lie on balls. A path
    bends within a ball's width of itself: only stretches further apart
    along it than a half turn at that width count. Two paths that end in
    one hole meet there."""
    ends = np.array([nodes[-1] for _, nodes in paths], dtype=float)
    one_hole = np.hypot(*(ends[:, None, :] - ends[None, :, :]).transpose(2, 0, 1)) < width
    which, dist, pts = [], [], []
    for n, (_, nodes) in enumerate(paths):
        d, p, seen = open_along(nodes, hidden[n] if n < len(hidden) else (), SAMPLE)
        keep = seen & on_field(p)
        which.append(np.full(int(keep.sum()), n))
        dist.append(d[keep])
        pts.append(p[keep])
    if not pts:
        return []
    n, d, p = np.concatenate(which), np.concatenate(dist), np.concatenate(pts)
    gap = np.hypot(p[:, None, 0] - p[None, :, 0], p[:, None, 1] - p[None, :, 1])
    near_end = np.hypot(*(p - ends[n]).T) < 2 * width
    same = n[:, None] == n[None, :]
    bad = (gap < width) & np.triu(np.ones(gap.shape, bool), 1)
    bad &= ~(same & (np.abs(d[:, None] - d[None, :]) < math.pi / 2 * width))
    bad &= ~(~same & one_hole[n][:, n] & near_end[:, None] & near_end[None, :])
    worst = {}
    for k, j in zip(*np.nonzero(bad)):
        key = (min(n[k], n[j]), max(n[k], n[j]))
        if key not in worst or gap[k, j] < worst[key][0]:
            worst[key] = (gap[k, j], p[k], p[j])
    faults = []
    for (a, b), (g, q, r) in sorted(worst.items()):
        where = "within %.0f units of %s in the open, at (%.0f, %.0f) and (%.0f, %.0f), nearer than a ball's " \
                "width (%.0f)" % (g, "itself" if a == b else "each other", q[0], q[1], r[0], r[1], width)
        what = "path %d comes back" % (a + 1) if a == b else "paths %d and %d come" % (a + 1, b + 1)
        faults.append("%s: %s %s" % (label, what, where))
    return faults


def cover_faults(label, paths, hidden, alpha):
    """Where a map's covers (their opacity, 0..1, laid out as the view)
    lie over a path in the open: past the path's own mouth by more than
    PAST units, or anywhere else. Measured every unit along the path's
    centre, a run of covered open path at a time."""
    faults = []
    h, w = alpha.shape
    for n, (_, nodes) in enumerate(paths):
        under = hidden[n] if n < len(hidden) else set()
        d, p, seen = open_along(nodes, under, 1.0)
        px = np.floor(p * PICTURE_SCALE).astype(int)
        inside = (px[:, 0] >= 0) & (px[:, 0] < w) & (px[:, 1] >= 0) & (px[:, 1] < h)
        covered = np.zeros(len(d), bool)
        covered[inside] = alpha[px[inside, 1], px[inside, 0]] >= 0.5
        ends = mouths(nodes, under)
        to_mouth = np.min(np.abs(d[:, None] - np.array(ends)[None, :]), axis=1) if ends else np.full(len(d), np.inf)
        bad = covered & seen & (to_mouth > PAST)
        # each run of covered open path
        edges = np.flatnonzero(np.diff(np.concatenate([[0], bad.astype(int), [0]])))
        for a, b in zip(edges[::2], edges[1::2]):
            by_mouth = min(to_mouth[a], to_mouth[b - 1]) <= PAST + 1.5
            faults.append("%s: path %d runs %.0f units in the open under a cover%s, from (%.0f, %.0f)" % (
                label, n + 1, d[b - 1] - d[a] + 1.0, " past its mouth" if by_mouth else "", p[a, 0], p[a, 1]))
    return faults


def read_alpha(path):
    """A covers picture's opacity, 0..1, rows of the view only."""
    from PIL import Image
    with Image.open(path) as im:
        a = np.asarray(im.convert("RGBA"))[..., 3]
    return a[:int(VIEW[1])].astype(float) / 255.0


def check_view(levels):
    faults = []
    for m in MAPS:
        radius = BALL_RADIUS * max(1.0, *m["scale"])
        paths = map_paths(levels, m)
        for name, nodes in paths:
            faults += view_faults("%d %s/%s" % (m["id"], m["folder"], name), nodes, radius)
        faults += heaps("%d %s" % (m["id"], m["folder"]), paths, hidden_nodes(levels, m), 2 * radius)
    return faults


def check_covers(levels, pictures):
    """Each map with a hidden stretch against its covers picture."""
    faults = []
    for m in MAPS:
        hidden = hidden_nodes(levels, m)
        if not any(hidden):
            continue
        name = os.path.join(pictures, "bg_%s_covers.png" % m["folder"])
        if not os.path.exists(name):
            faults.append("%d %s hides a stretch, yet has no covers picture %s" % (m["id"], m["folder"], name))
            continue
        faults += cover_faults("%d %s" % (m["id"], m["folder"]), map_paths(levels, m), hidden, read_alpha(name))
    return faults


def visible_samples(paths):
    """Sampled points of a map's paths that lie on the field every layout shows."""
    pts = np.concatenate([along(nodes, SAMPLE)[1] for _, nodes in paths])
    return pts[on_field(pts, COMMON)]


def distances(levels):
    """The apart table: for every two maps the mean distance from each one's
    samples to the nearest of the other's, both ways, averaged."""
    ids = [m["id"] for m in MAPS]
    samples = [visible_samples(map_paths(levels, m)) for m in MAPS]
    allp = np.concatenate(samples).astype(np.float32)
    starts = np.cumsum([0] + [len(s) for s in samples[:-1]])
    sq = (allp ** 2).sum(axis=1)
    mean = np.zeros((len(ids), len(ids)))
    for i, s in enumerate(samples):
        s = s.astype(np.float32)
        total = np.zeros(len(ids))
        for c in range(0, len(s), 256):
            part = s[c:c + 256]
            d2 = (part ** 2).sum(axis=1)[:, None] + sq[None, :] - 2.0 * part @ allp.T
            total += np.sqrt(np.maximum(np.minimum.reduceat(d2, starts, axis=1), 0.0)).sum(axis=0)
        mean[i] = total / len(s)
    table = {}
    for i, a in enumerate(ids):
        for j in range(i + 1, len(ids)):
            table[(a, ids[j])] = table[(ids[j], a)] = (mean[i, j] + mean[j, i]) / 2
    return sorted(ids), table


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
    pts, angles = [], []
    for _, nodes in paths:
        line = along(nodes, SAMPLE)[1]
        a, b = line[:-1], line[1:]
        keep = on_field(a, COMMON) & np.any(a != b, axis=1)
        pts.append(a[keep])
        angles.append(np.arctan2(b[keep, 1] - a[keep, 1], b[keep, 0] - a[keep, 0]) % math.pi)
    pts, angles = np.concatenate(pts), np.concatenate(angles)
    centre = pts.mean(axis=0)
    spread = math.sqrt(((pts - centre) ** 2).sum() / len(pts) / 2) or 1.0
    return (pts - centre) / spread, angles


# Runs are told apart by the way they go: across, down or either diagonal.
WAYS = 4


def way(angle):
    return np.round(np.asarray(angle) / (math.pi / WAYS)).astype(int) % WAYS


class Field:
    """The distance from each cell of a square round the centre to the
    nearest point of an outline, by a two-pass chamfer sweep (a row at a
    time: along a row a sweep is a running minimum)."""
    HALF, CELLS = 3.2, 64

    def __init__(self, pts):
        n = self.CELLS
        d = np.full((n, n), np.inf)
        i, j = self.cells(np.asarray(pts, dtype=float).reshape(-1, 2))
        d[j, i] = 0.0
        step = 2 * self.HALF / n
        diag = step * math.sqrt(2)
        ramp = np.arange(n) * step
        big = np.full(1, np.inf)
        for j in range(n):
            u = d[j]
            if j:
                above = d[j - 1]
                u = np.minimum.reduce([u, above + step, np.concatenate([big, above[:-1] + diag]),
                                       np.concatenate([above[1:] + diag, big])])
            d[j] = np.minimum.accumulate(u - ramp) + ramp
        for j in reversed(range(n)):
            u = d[j]
            if j < n - 1:
                below = d[j + 1]
                u = np.minimum.reduce([u, below + step, np.concatenate([below[1:] + diag, big]),
                                       np.concatenate([big, below[:-1] + diag])])
            d[j] = np.minimum.accumulate((u + ramp)[::-1])[::-1] - ramp
        self.d = d

    def cells(self, p):
        n = self.CELLS
        c = np.clip(((p + self.HALF) / (2 * self.HALF) * n).astype(int), 0, n - 1)
        return c[:, 0], c[:, 1]

    def at(self, p):
        i, j = self.cells(p)
        return self.d[j, i]


class Shape:
    """A map's outline and, for each way a run can go, the distance to the
    nearest point of the outline that runs that way."""

    def __init__(self, paths):
        self.points, self.angles = outline(paths)
        ways = way(self.angles)
        self.fields = [Field(self.points[ways == k] if (ways == k).any() else [(9.0, 9.0)]) for k in range(WAYS)]

    def mean(self, other, fx, fy):
        """The mean distance from the other's points, mirrored by fx and fy,
        to runs of this outline going their way."""
        turned = other.angles if fx * fy > 0 else math.pi - other.angles
        ways = way(turned)
        pts = other.points * np.array([fx, fy])
        total = sum(self.fields[k].at(pts[ways == k]).sum() for k in range(WAYS))
        return total / len(other.points)


def alike(a, b):
    """How far apart two maps' shapes lie: the mean distance from each one's
    outline to the other's, both ways, the second taken as it is and
    mirrored across either axis or both, whichever lies nearest."""
    # mirroring is its own inverse: b mirrored seen from a is a mirrored
    # seen from b
    return min((a.mean(b, fx, fy) + b.mean(a, fx, fy)) / 2 for fx, fy in ((1, 1), (-1, 1), (1, -1), (-1, -1)))


def motifs(paths, hidden):
    """What a map's picture shows round its paths that a player takes in at
    a glance: "hidden stretch" (a tunnel or a bridge), "ring to the middle"
    (a path going most of a turn round its end, which lies in the middle of
    the map)."""
    out = set()
    if any(hidden):
        out.add("hidden stretch")
    pts = visible_samples(paths)
    centre = pts.mean(axis=0)
    spread = math.sqrt(((pts - centre) ** 2).sum() / len(pts) / 2) or 1.0
    for _, nodes in paths:
        p = np.asarray(nodes, dtype=float)
        end = p[-1]
        turn = np.unwrap(np.arctan2(p[:-3, 1] - end[1], p[:-3, 0] - end[0]))
        if np.hypot(*(end - centre)) < 0.6 * spread and abs(turn[-1] - turn[0]) > 0.7 * 2 * math.pi:
            out.add("ring to the middle")
    return out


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
    faults = ["maps %d %s and %d %s have one shape (%.2f apart moved, scaled and mirrored, alike under %.2f)" % (
        a, names[a], b, names[b], d, ALIKE) for d, a, b in pairs if d < ALIKE]
    by_id = {m["id"]: m for m in MAPS}
    shown = {m["id"]: motifs(map_paths(levels, m), hidden_nodes(levels, m)) for m in MAPS}
    for d, a, b in pairs:
        shared = shown[a] & shown[b]
        if ALIKE <= d < ALIKE_MOTIF and shared and by_id[a]["theme"] == by_id[b]["theme"]:
            faults.append("maps %d %s and %d %s show one motif (%s) in one theme with shapes %.2f apart, alike "
                          "under %.2f" % (a, names[a], b, names[b], ", ".join(sorted(shared)), d, ALIKE_MOTIF))
    return faults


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
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", default=os.path.join(here, "..", ".."), help="the source tree (default: this one)")
    parser.add_argument("--levels", help="the level set's folder (default: SOURCE/data/levels)")
    parser.add_argument("--only", choices=("view", "covers", "apart", "shape", "table"), help="one check only")
    parser.add_argument("--mapset", help="another map table to check")
    parser.add_argument("--pictures", help="the generated pictures (BUILD/data_gen/data/images): checks the covers")
    args = parser.parse_args()
    if args.only == "covers" and not args.pictures:
        parser.error("--only covers needs --pictures")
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
    if args.only in (None, "covers"):
        if args.pictures:
            faults += check_covers(levels, args.pictures)
        else:
            out.append("covers: not checked (no --pictures)")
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
