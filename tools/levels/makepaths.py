#!/usr/bin/env python3
"""Writes the map folders of the level set: each map's curved paths as .obj
files, its rules file (name, number, paths and their hidden tunnel nodes) and
its interface file (the backdrop, the covers over hidden stretches and a
warning effect per path).

Each path is a Catmull-Rom curve through a few control points of the play
field (800 x 600, y downwards, the shooter's rail at y 560), sampled about
every STEP units. Path files store y upwards, so y is written negated. An
optional depth profile lowers a stretch of the path below the floor (z < 0)
where it runs through a tunnel.

    tools/levels/makepaths.py [LEVELS_DIR]     (default: data/levels)
"""
import math
import os

from mapset import MAPS, levels_dir_argument
from viewrule import PICTURE_SCALE, VIEW

STEP = 12.0
# The covers over a hidden stretch (its cover, mouths and lips) lie within
# this many picture pixels of it: the play field draws only the tiles that
# come this near.
COVER_PAD = 70
COVER_TILE = 32

def catmull_rom(points, samples_per_segment=40):
    """The centripetal Catmull-Rom curve through points: unlike the uniform
    one it never loops or overshoots where a short span follows a long run,
    as at a rounded corner."""
    pts = [points[0]] + list(points) + [points[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p = pts[i - 1:i + 3]
        # knots spaced by the square root of the chords (a zero chord, at the
        # doubled ends, gets a tiny one)
        t = [0.0]
        for a, b in zip(p, p[1:]):
            t.append(t[-1] + max(math.dist(a, b), 1e-6) ** 0.5)
        for k in range(samples_per_segment):
            u = t[1] + (t[2] - t[1]) * k / samples_per_segment

            def lerp(a, b, ta, tb):
                w = (u - ta) / (tb - ta)
                return (a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w)
            a1 = lerp(p[0], p[1], t[0], t[1])
            a2 = lerp(p[1], p[2], t[1], t[2])
            a3 = lerp(p[2], p[3], t[2], t[3])
            b1 = lerp(a1, a2, t[0], t[2])
            b2 = lerp(a2, a3, t[1], t[3])
            out.append(lerp(b1, b2, t[1], t[2]))
    out.append(tuple(points[-1]))
    return out


def resample(dense, step):
    """Points about step apart along the dense polyline, both ends kept."""
    out = [dense[0]]
    carried = 0.0
    for a, b in zip(dense, dense[1:]):
        seg = math.dist(a, b)
        pos = step - carried
        while pos < seg:
            t = pos / seg
            out.append((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
            pos += step
        carried = (carried + seg) % step
    if math.dist(out[-1], dense[-1]) > step * 0.25:
        out.append(dense[-1])
    else:
        out[-1] = dense[-1]
    return out


def picture_path(controls):
    """A path's points on the map's picture (laid out as the view), twice as
    dense as the path file's, and each one's fraction of the length."""
    pts = [(x * PICTURE_SCALE, y * PICTURE_SCALE) for x, y in resample(catmull_rom(controls), STEP / 2)]
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    return pts, [v / max(lengths[-1], 1e-6) for v in lengths]


def cover_boxes(m):
    """The boxes (x0, y0, x1, y1 in picture pixels) that hold a map's covers,
    none over another: the tiles of COVER_TILE pixels that come within
    COVER_PAD of a hidden stretch, joined along each row, and rows of one
    span joined down."""
    near = set()
    for _, _, controls, tunnel in m["paths"]:
        if not tunnel:
            continue
        pts, fractions = picture_path(controls)
        for (x, y), f in zip(pts, fractions):
            if not tunnel[0] <= f <= tunnel[1]:
                continue
            for i in range(int((x - COVER_PAD) // COVER_TILE), int((x + COVER_PAD) // COVER_TILE) + 1):
                for j in range(int((y - COVER_PAD) // COVER_TILE), int((y + COVER_PAD) // COVER_TILE) + 1):
                    dx = max(i * COVER_TILE - x, 0, x - (i + 1) * COVER_TILE)
                    dy = max(j * COVER_TILE - y, 0, y - (j + 1) * COVER_TILE)
                    if dx * dx + dy * dy <= COVER_PAD * COVER_PAD:
                        near.add((i, j))
    cols, rows = int(math.ceil(VIEW[0] / COVER_TILE)), int(math.ceil(VIEW[1] / COVER_TILE))
    spans = []  # [i0, i1, j0, j1) of tiles
    for j in range(rows):
        i = 0
        while i < cols:
            if (i, j) not in near:
                i += 1
                continue
            i0 = i
            while (i, j) in near:
                i += 1
            above = next((s for s in spans if s[0] == i0 and s[1] == i and s[3] == j), None)
            if above:
                above[3] = j + 1
            else:
                spans.append([i0, i, j, j + 1])
    return [(i0 * COVER_TILE, j0 * COVER_TILE, min(i1 * COVER_TILE, int(VIEW[0])), min(j1 * COVER_TILE, int(VIEW[1])))
            for i0, i1, j0, j1 in sorted(spans, key=lambda s: (s[2], s[0]))]


def depth(fraction, tunnel):
    """Below the floor inside the tunnel stretch, easing in and out."""
    if not tunnel:
        return 0.0
    a, b = tunnel
    if fraction <= a or fraction >= b:
        return 0.0
    return -20.0 * math.sin(math.pi * (fraction - a) / (b - a))


def write(path, comment, controls, tunnel):
    pts = resample(catmull_rom(controls), STEP)
    lengths = [0.0]
    for a, b in zip(pts, pts[1:]):
        lengths.append(lengths[-1] + math.dist(a, b))
    total = lengths[-1]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("# %s\n# Made by tools/levels/makepaths.py: %d nodes, %.0f units long.\n"
                % (comment, len(pts), total))
        for (x, y), s in zip(pts, lengths):
            f.write("v %.2f %.2f %.2f\n" % (x, -y, depth(s / total, tunnel)))
        f.write("l %s\n" % " ".join(str(i + 1) for i in range(len(pts))))
    hidden = [i for i, s in enumerate(lengths) if depth(s / total, tunnel) < 0]
    return len(pts), total, hidden


def rules(m, hidden):
    """The map's rules file: its name, number and paths."""
    names = ", ".join(f for f, _, _, _ in m["paths"])
    out = ["// %s (%s): %d path%s, %s." % (m["english"], m["theme"], len(m["paths"]),
                                            "" if len(m["paths"]) == 1 else "s", names),
           "// Generated by tools/levels/makepaths.py; edit the script, not this file.",
           'MapName = T( "%s" )' % m["key"], "MapId = %d" % m["id"],
           "MapReflections = %s" % ("true" if m["reflections"] else "false")]
    for n, (name, comment, _, _) in enumerate(m["paths"], 1):
        out += ["", "// " + comment.replace("\n# ", " "), "Path_%d" % n, "{", '\tFile = "%s"' % name,
                "\tMinScale = %.1f" % m["scale"][0], "\tMaxScale = %.1f" % m["scale"][1]]
        # The stretch under a bridge or through a tunnel is hidden.
        out += ["\tNode n%d 1 0" % i for i in hidden[n - 1]]
        out.append("}")
    return "\n".join(out) + "\n"


def _sprite(name, picture, indent="\t", frame=None, at=None):
    lines = ["uiSprite " + name, "{", "\tSprite = ~data/sprites/backgrounds/%s.spr" % picture,
             '\tAnim = "Background"', '\tSubAnim = "Background"']
    if frame is not None:
        lines.append("\tFrame = %d" % frame)
    lines.append("\tFPS = 0.0")
    if at is not None:
        lines.append("\tPosition = [ %.1f, %.1f, 0.0 ]" % at)
    return [indent + line for line in lines + ["}"]]


def interface(m):
    """The backdrop under the play field, the covers of a map whose paths go
    under (the play field draws them over the hidden balls, under the
    others), and the warning each path plays when its chain nears the end."""
    out = ["// %s: the backdrop under the play field, and the warning each path plays" % m["english"],
           "// when its chain nears the end. Generated by tools/levels/makepaths.py.",
           "uiFrame Map", "{", "\tWidth = 1024.0", "\tHeight = 768.0"] + _sprite("Backdrop", "bg_" + m["folder"])
    boxes = cover_boxes(m)
    if boxes:
        # Each box of the covers picture is a frame of its sprite, drawn
        # where it lies on the picture: the rest of the view shows nothing
        # of them and is not drawn.
        out += ["\tuiFrame Covers", "\t{", "\t\tWidth = %.1f" % VIEW[0], "\t\tHeight = %.1f" % VIEW[1]]
        for k, (x0, y0, _, _) in enumerate(boxes):
            out += _sprite("Piece_%d" % (k + 1), "bg_%s_covers" % m["folder"], "\t\t", k, (x0, y0))
        out.append("\t}")
    for n in range(1, len(m["paths"]) + 1):
        out += ["\tobjEffectMap Warning_%d" % n, "\t{", "\t\tEffect = ~data/scripts/game/warning.ofx", "\t}"]
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    root = levels_dir_argument(__doc__)
    for m in MAPS:
        folder = os.path.join(root, "maps", m["folder"])
        hidden = []
        for name, comment, controls, tunnel in m["paths"]:
            nodes, total, h = write(os.path.join(folder, name), comment, controls, tunnel)
            hidden.append(h)
            print("%s/%s: %d nodes, %.0f units" % (m["folder"], name, nodes, total))
        # A path the table no longer names would still be packed.
        for stale in sorted(set(f for f in os.listdir(folder) if f.endswith(".obj")) -
                            set(name for name, _, _, _ in m["paths"])):
            os.remove(os.path.join(folder, stale))
        for name, text in (("rules.gvf", rules(m, hidden)), ("map.ui", interface(m))):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)


if __name__ == "__main__":
    main()
