#!/usr/bin/env python3
"""Writes the curved paths of the shipped maps as .obj files.

Each path is a Catmull-Rom curve through a few control points of the play
field (800 x 600, y downwards, the shooter's rail at y 560), sampled about
every STEP units. Path files store y upwards, so y is written negated. An
optional depth profile lowers a stretch of the path below the floor (z < 0)
where it runs through a tunnel.

    tools/levels/makepaths.py [DATA_DIR]     (default: data/ of the checkout)
"""
import math
import os
import sys

STEP = 12.0

# name: (comment, control points (x, y), tunnel stretch as fractions or None)
PATHS = {
    "maps/temple/path1.obj": (
        "A serpentine from beyond the left edge in three sweeps down to the hole\n"
        "# left of the middle.",
        [(-60, 70), (120, 60), (400, 80), (680, 60), (740, 140), (690, 215),
         (400, 235), (120, 215), (60, 290), (120, 365), (380, 380), (560, 360),
         (600, 300), (540, 260), (430, 290)],
        None),
    "maps/cavern/left.obj": (
        "From the top left in a spiral round the left cave to its centre.",
        [(40, -40), (60, 120), (90, 330), (200, 440), (340, 420), (380, 290),
         (330, 150), (210, 130), (160, 230), (200, 320), (270, 320), (280, 250)],
        None),
    "maps/cavern/right.obj": (
        "From the top right in a spiral round the right cave, through a tunnel\n"
        "# on its way back up.",
        [(760, -40), (740, 120), (710, 330), (600, 440), (460, 420), (420, 290),
         (470, 150), (590, 130), (640, 230), (600, 320), (530, 320), (520, 250)],
        (0.52, 0.62)),
    "maps/lagoon/shore.obj": (
        "From beyond the top right edge round the lagoon's shore, under the\n"
        "# bridge, and in a last curl to the island in the middle.",
        [(860, 80), (700, 50), (420, 40), (150, 60), (60, 170), (80, 330), (200, 420),
         (420, 440), (640, 410), (730, 300), (690, 180), (520, 140), (330, 160),
         (250, 250), (320, 330), (470, 320), (500, 250)],
        (0.36, 0.44)),
    "maps/volcano/west.obj": (
        "From the lower left up the western slope in switchbacks to the crater.",
        [(-50, 470), (120, 440), (240, 390), (120, 320), (60, 240), (170, 170),
         (300, 200), (330, 110), (250, 50), (380, 30), (400, 120)],
        None),
    "maps/volcano/east.obj": (
        "From the lower right up the eastern slope in switchbacks to the crater.",
        [(850, 470), (680, 440), (560, 390), (680, 320), (740, 240), (630, 170),
         (500, 200), (470, 110), (550, 50), (420, 30), (400, 120)],
        None),
}


def catmull_rom(points, samples_per_segment=40):
    pts = [points[0]] + list(points) + [points[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        for k in range(samples_per_segment):
            t = k / samples_per_segment
            t2, t3 = t * t, t * t * t
            out.append(tuple(
                0.5 * ((2 * p1[c]) + (-p0[c] + p2[c]) * t +
                       (2 * p0[c] - 5 * p1[c] + 4 * p2[c] - p3[c]) * t2 +
                       (-p0[c] + 3 * p1[c] - 3 * p2[c] + p3[c]) * t3)
                for c in range(2)))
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
    return len(pts), total


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "levels")
    for name, (comment, controls, tunnel) in PATHS.items():
        nodes, total = write(os.path.join(root, name), comment, controls, tunnel)
        print("%s: %d nodes, %.0f units" % (name, nodes, total))


if __name__ == "__main__":
    main()
