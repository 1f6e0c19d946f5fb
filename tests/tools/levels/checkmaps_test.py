"""The map check's rules on small made-up maps: stretches of a map's paths
that lie on each other in the open, and two maps of one shape."""

import math
import os
import sys
import unittest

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


if __name__ == "__main__":
    unittest.main()
