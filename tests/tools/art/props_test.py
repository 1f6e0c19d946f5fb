"""Every map's props keep off the shooter, wherever it stands on its rail:
the spots the pictures' props are painted at, worked out as the painter
does."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "art"))
import backgrounds as B  # noqa: E402
import props  # noqa: E402
import terrain as T  # noqa: E402


class ShooterPlace(unittest.TestCase):
    def test_no_prop_of_any_map_stands_on_the_shooter(self):
        for name, (paint, options, _, items) in B.MAPS.items():
            with self.subTest(name):
                for kind, x, y, size, _ in props.spots(name, items):
                    self.assertFalse(T.on_shooter(x, y, size), "%s at (%.0f, %.0f)" % (kind, x, y))
                # the crystals growing from the cavern's walls
                if paint is B.cavern:
                    for cx, cy, _, sc in options.get("spots", B.CAVERN_SPOTS):
                        fx, fy = B._clear(name, cx, cy, 70 * sc)
                        self.assertFalse(T.on_shooter(fx * T.W, fy * T.H, 70 * sc), "crystal at (%.2f, %.2f)" % (fx, fy))

    def test_a_prop_asked_for_on_the_rail_stands_off_it(self):
        self.assertTrue(T.on_shooter(0.5 * T.W, 0.93 * T.H, 30))
        placed = props.spots("temple", [("rock", 0.5, 0.93, 30, {})])
        self.assertEqual(1, len(placed))
        _, x, y, size, _ = placed[0]
        self.assertFalse(T.on_shooter(x, y, size))
        # next to the shooter's reach, not far off
        self.assertLess(abs(x - 0.5 * T.W), 60)


if __name__ == "__main__":
    unittest.main()
