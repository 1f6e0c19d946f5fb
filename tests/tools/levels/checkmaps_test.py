"""The map check's rules on small made-up maps: stretches of a map's paths
that lie on each other in the open, covers over the open path, and two maps
of one shape."""

import math
import os
import sys
import subprocess
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "levels"))
import checkmaps as C  # noqa: E402

WIDTH = 2 * C.BALL_RADIUS


def line(*points, step=12.0):
    """Nodes about step apart through the points, as a path file holds them."""
    out = [points[0]]
    for a, b in zip(points, points[1:]):
        n = max(1, int(math.dist(a, b) // step))
        out += [(a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n) for k in range(1, n + 1)]
    return out


def ring(cx, cy, r, start, stop, n=36):
    return [(cx + r * math.cos(math.radians(start + (stop - start) * k / n)),
             cy + r * math.sin(math.radians(start + (stop - start) * k / n))) for k in range(n + 1)]


def under(nodes, x0, x1):
    """The indices of the segments that lie between x0 and x1: a cover there."""
    return {i for i, (a, b) in enumerate(zip(nodes, nodes[1:])) if x0 <= min(a[0], b[0]) and max(a[0], b[0]) <= x1}


class HeapTest(unittest.TestCase):
    def faults(self, *paths, hidden=()):
        return C.heaps("m", [("p%d" % n, nodes) for n, nodes in enumerate(paths)], list(hidden) or [set()] * len(paths),
                       WIDTH)

    def test_stretches_nearer_than_a_ball_are_found(self):
        cross = line((-60, 300), (400, 300), (400, 100), (300, 100), (300, 500))
        cases = [
            ("a path crossing itself", [cross], "path 1 comes back within 0 units"),
            ("a hairpin whose legs lie 20 apart", [line((-60, 300), (500, 300), (500, 320), (100, 320))],
             "path 1 comes back"),
            ("a zigzag of sharp teeth", [line((-60, 300), (100, 200), (140, 300), (180, 200), (220, 300))],
             "path 1 comes back"),
            ("two paths side by side 20 apart", [line((-60, 300), (500, 300)), line((860, 320), (300, 320))],
             "paths 1 and 2 come within 20 units"),
        ]
        for what, paths, fault in cases:
            with self.subTest(what):
                faults = self.faults(*paths)
                self.assertEqual(1, len(faults), faults)
                self.assertIn(fault, faults[0])

    def test_stretches_a_ball_apart_or_out_of_sight_pass(self):
        hairpin = line((-60, 300), (500, 300), (500, 340), (100, 340))
        cross = line((-60, 300), (400, 300), (400, 100), (300, 100), (300, 500))
        cases = [
            ("a hairpin whose legs lie a ball and a bit apart", [hairpin], []),
            ("a round turn", [line((-60, 300), (300, 300)) + ring(300, 400, 100, -90, 180)[1:]], []),
            ("a right-angled corner", [line((-60, 300), (400, 300), (400, 550))], []),
            ("a crossing under a cover", [cross], [under(cross, 290, 310)]),
            ("an overlap beyond the field", [line((-200, 300), (-20, 300), (-20, 320), (-180, 320), (-180, 500))], []),
        ]
        for what, paths, hidden in cases:
            with self.subTest(what):
                self.assertEqual([], self.faults(*paths, hidden=hidden))

    def test_paths_meet_only_at_a_shared_end_hole(self):
        west = line((-60, 400), (300, 400), (400, 300))
        east = line((860, 400), (500, 400), (400, 300))
        self.assertEqual([], self.faults(west, east))
        # the same two paths running on side by side before the hole
        west = line((-60, 400), (300, 400), (400, 300), (400, 200))
        east = line((860, 400), (500, 400), (420, 300), (420, 200))
        self.assertEqual(1, len(self.faults(west, east)))

    def test_paths_ending_in_neighbouring_holes_do_not_meet_there(self):
        # 1 and 2 end in one hole, 3 and 4 in another 40 units off; 1 and 3
        # cross between the two holes
        one = line((-60, 300), (400, 300))
        two = line((860, 200), (500, 200), (400, 300))
        three = line((365, -60), (365, 340), (400, 340))
        four = line((860, 340), (400, 340))
        cases = [("the four", [one, two, three, four]), ("the crossing pair alone", [one, three])]
        for what, paths in cases:
            with self.subTest(what):
                faults = self.faults(*paths)
                self.assertEqual(1, len(faults), faults)
                self.assertIn("paths 1 and %d come within" % len(paths[:3]), faults[0])


class CoverTest(unittest.TestCase):
    """A path along y 300, nodes 12 units apart, hidden from node x 300 to
    480 (its mouths at x 294 and 486, halfway to the open nodes), and
    another in the open along y 350."""
    HIDDEN = line((-60, 300), (900, 300))
    OPEN = line((-60, 350), (900, 350))

    def faults(self, *rects):
        """The faults of covers over the field rectangles (x0, y0, x1, y1)."""
        alpha = np.zeros((int(C.VIEW[1]), int(C.VIEW[0])))
        s = C.PICTURE_SCALE
        for x0, y0, x1, y1 in rects:
            alpha[int(y0 * s):int(y1 * s), int(x0 * s):int(x1 * s)] = 1.0
        paths = [("hidden", self.HIDDEN), ("open", self.OPEN)]
        return C.cover_faults("m", paths, [under(self.HIDDEN, 300, 492), set()], alpha)

    def test_a_cover_ending_at_its_mouths_and_clear_of_the_open_passes(self):
        self.assertEqual([], self.faults((294, 270, 486, 330)))
        self.assertEqual([], self.faults((289, 270, 493, 330)), "a few units past its mouths")

    def test_a_cover_over_the_open_path_is_found(self):
        cases = [
            ("past a mouth", [(294, 270, 530, 330)],
             ["path 1 runs 35 units in the open under a cover past its mouth, from (495, 300)"]),
            ("past both mouths", [(250, 270, 540, 330)],
             ["path 1 runs 36 units in the open under a cover past its mouth, from (250, 300)",
              "path 1 runs 45 units in the open under a cover past its mouth, from (495, 300)"]),
            ("beside another path", [(294, 270, 486, 360)],
             ["path 2 runs 192 units in the open under a cover, from (294, 350)"]),
            ("away from any tunnel", [(294, 270, 486, 330), (100, 340, 120, 360)],
             ["path 2 runs 20 units in the open under a cover, from (100, 350)"]),
        ]
        for what, rects, says in cases:
            with self.subTest(what):
                self.assertEqual(["m: " + text for text in says], self.faults(*rects))


def shape(*paths):
    return C.Shape([("p%d" % n, nodes) for n, nodes in enumerate(paths)])


class ShapeTest(unittest.TestCase):
    WAVE = line((-60, 120), (100, 120), (160, 450), (220, 120), (280, 450), (340, 120), (400, 450), (460, 120))

    def test_a_shape_moved_scaled_or_mirrored_is_alike(self):
        cases = [
            ("moved", [(x + 200, y + 30) for x, y in self.WAVE]),
            ("scaled", [(100 + x * 0.7, 80 + y * 0.7) for x, y in self.WAVE]),
            ("mirrored", [(800 - x, y) for x, y in self.WAVE]),
            ("upside down", [(x, 600 - y) for x, y in self.WAVE]),
        ]
        for what, other in cases:
            with self.subTest(what):
                self.assertLess(C.alike(shape(self.WAVE), shape(other)), C.ALIKE)

    def test_other_shapes_are_told_apart(self):
        spiral = [(400 + 250 * (1 - 0.7 * k / 60) * math.cos(k / 8), 300 + 200 * (1 - 0.7 * k / 60) * math.sin(k / 8))
                  for k in range(61)]
        cases = [
            ("a spiral", spiral),
            # the same teeth lying on their side run another way
            ("the wave turned a quarter", [(100 + y, 100 + x * 0.8) for x, y in self.WAVE]),
            ("a square spiral", line((-60, 100), (700, 100), (700, 500), (100, 500), (100, 200), (600, 200),
                                     (600, 400), (200, 400), (200, 300), (500, 300))),
        ]
        for what, other in cases:
            with self.subTest(what):
                self.assertGreater(C.alike(shape(self.WAVE), shape(other)), C.ALIKE)


class MotifTest(unittest.TestCase):
    def test_what_a_picture_shows_round_its_paths(self):
        ring = line((-60, 500), (100, 500)) + ring_nodes(400, 300, 300, 200, 180, 500)[1:]
        wave = ShapeTest.WAVE
        cases = [
            ("a ring round to the middle", [ring + [(360, 300)]], [set()], {"ring to the middle"}),
            ("a ring ending off to the side", [ring + [(650, 420)]], [set()], set()),
            ("a wave", [wave], [set()], set()),
            ("a wave going under", [wave], [under(wave, 150, 250)], {"hidden stretch"}),
        ]
        for what, paths, hidden, shown in cases:
            with self.subTest(what):
                self.assertEqual(shown, C.motifs([("p", nodes) for nodes in paths], hidden))


def ring_nodes(cx, cy, rx, ry, start, stop, n=40):
    return [(cx + rx * (1 - 0.6 * k / n) * math.cos(math.radians(start + (stop - start) * k / n)),
             cy + ry * (1 - 0.6 * k / n) * math.sin(math.radians(start + (stop - start) * k / n))) for k in range(n + 1)]


class CommandTest(unittest.TestCase):
    """The level and art scripts answer --help and refuse what they do not
    take, writing nothing either way."""

    def test_help_and_bad_arguments(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
        scripts = ["tools/levels/checkmaps.py", "tools/art/terrain.py", "tools/art/backgrounds.py"]
        for script in scripts:
            for args, status in ((["--help"], 0), (["--no-such-option"], 2)):
                with self.subTest(script=script, args=args), tempfile.TemporaryDirectory() as cwd:
                    run = subprocess.run([sys.executable, os.path.join(root, script)] + args, cwd=cwd,
                                         capture_output=True, text=True)
                    self.assertEqual(status, run.returncode, run.stdout + run.stderr)
                    self.assertIn("usage:", (run.stdout if status == 0 else run.stderr))
                    self.assertEqual([], os.listdir(cwd))


if __name__ == "__main__":
    unittest.main()
