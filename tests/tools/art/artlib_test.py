"""The art helpers' fast paths must paint exactly what the plain versions
paint: each is checked against a straightforward whole-frame version here."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "art"))
import artlib as A  # noqa: E402
import terrain as T  # noqa: E402


def plain_value_noise(shape, cells, rng, wrap=False):
    """Blends the four grid corners of every pixel."""
    g, y0, x0, fy, fx = A._noise_grid(shape, cells, rng, wrap)
    a = g[y0][:, x0]
    b = g[y0][:, x0 + 1]
    c = g[y0 + 1][:, x0]
    d = g[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def _three_passes(arr, radius, window_means):
    """Three box passes per axis of window_means(frame, axis, k)."""
    if radius <= 0:
        return arr
    k = A._box_half_width(radius)
    out = np.asarray(arr, dtype=float)
    for axis in (0, 1):
        for _ in range(3):
            out = window_means(out, axis, k)
    return out


def _direct_means(out, axis, k):
    pad = [(0, 0)] * out.ndim
    pad[axis] = (k, k)
    p = np.pad(out, pad, mode="edge")
    n = out.shape[axis]
    return sum(np.take(p, np.arange(i, i + n), axis=axis) for i in range(2 * k + 1)) / (2 * k + 1)


def _cumsum_means(out, axis, k):
    pad = [(0, 0)] * out.ndim
    pad[axis] = (k + 1, k)
    c = np.cumsum(np.pad(out, pad, mode="edge"), axis=axis)
    n = c.shape[axis]
    return (np.take(c, np.arange(2 * k + 1, n), axis=axis) - np.take(c, np.arange(n - 2 * k - 1), axis=axis)) \
        / (2 * k + 1)


def plain_blur(arr, radius):
    """Each pixel sums its window directly."""
    return _three_passes(arr, radius, _direct_means)


def cumsum_blur(arr, radius):
    """Each pass from the running sums np.cumsum gives along its axis."""
    return _three_passes(arr, radius, _cumsum_means)


def plain_bevel(mask, colour, radius=6.0, depth=3.0, spec=0.6, shine=40, ambient=0.35, blur=A.blur_float):
    """Lights every pixel of the frame."""
    h = blur(mask, radius) if radius > 0 else mask
    lit, shine_term = A._bevel_terms(h, depth, radius, spec, shine, ambient)
    col = np.asarray(colour, dtype=float)
    if col.ndim == 1:
        col = np.broadcast_to(col, mask.shape + (3,))
    rgb = col * lit[..., None] + shine_term[..., None]
    out = np.zeros(mask.shape + (4,))
    out[..., :3] = np.clip(rgb, 0, 1)
    out[..., 3] = mask
    return out


def plain_bleed_edges(img):
    """Blurs each band on its own, at every radius."""
    arr = np.asarray(img, dtype=float) / 255.0
    alpha = arr[..., 3]
    rgb = arr[..., :3]
    acc = np.zeros_like(rgb)
    wsum = np.zeros_like(alpha)
    for radius in (1, 3, 8):
        pa = np.stack([A.blur_alpha(rgb[..., i] * alpha, radius) for i in range(3)], axis=2)
        pw = A.blur_alpha(alpha, radius)
        take = (wsum < 1e-4) & (pw > 1e-4)
        acc[take] = pa[take] / pw[take][:, None]
        wsum[take] = 1
    clear = alpha < 1.0 / 255
    rgb = np.where(clear[..., None] & (wsum[..., None] > 0), acc, rgb)
    out = np.concatenate([rgb, alpha[..., None]], axis=2)
    return np.clip(out * 255 + 0.5, 0, 255).astype(np.uint8)


def disc(h, w, cy, cx, r):
    y, x = np.mgrid[0:h, 0:w]
    return np.clip(r - np.sqrt((y - cy) ** 2 + (x - cx) ** 2), 0, 1)


class ValueNoise(unittest.TestCase):
    def test_matches_the_four_corner_blend_bit_for_bit(self):
        for shape, cells, wrap in [((37, 53), (3, 4), False), ((37, 53), (3, 4), True), ((1, 40), (1, 12), False),
                                   ((20, 20), (1, 1), False), ((64, 48), (40, 52), False), ((5, 7), (9, 11), True)]:
            with self.subTest(shape=shape, cells=cells, wrap=wrap):
                got = A.value_noise(shape, cells, np.random.default_rng(9), wrap=wrap)
                want = plain_value_noise(shape, cells, np.random.default_rng(9), wrap=wrap)
                self.assertEqual(got.shape, shape)
                self.assertTrue(np.array_equal(got, want))

    def test_fbm_draws_the_same_numbers(self):
        # A noise that drew a different count from the generator would shift
        # every picture painted after it.
        a, b = np.random.default_rng(4), np.random.default_rng(4)
        A.fbm((30, 40), (3, 4), 4, a)
        for o in range(4):
            plain_value_noise((30, 40), (3 * 2 ** o, 4 * 2 ** o), b)
        self.assertEqual(a.random(), b.random())


class Blur(unittest.TestCase):
    def test_running_sums_match_direct_window_sums(self):
        rng = np.random.default_rng(1)
        for radius in (0.6, 1.5, 3, 6):
            with self.subTest(radius=radius):
                img = rng.random((23, 31))
                self.assertTrue(np.allclose(A.blur_float(img, radius), plain_blur(img, radius), rtol=0, atol=1e-12))
        colour = rng.random((12, 9, 3))
        self.assertTrue(np.allclose(A.blur_float(colour, 2), plain_blur(colour, 2), rtol=0, atol=1e-12))

    def test_row_by_row_sums_round_as_cumsum_does(self):
        # Frames large enough for the row-by-row passes and the transposing
        # in strips, small ones, thin strips, colour, and sparse masks like
        # a trail's: bit for bit.
        rng = np.random.default_rng(6)
        for shape in [(70, 90), (300, 250), (9, 700), (700, 9), (40, 60, 3), (23, 31), (1, 5000)]:
            img = rng.random(shape) * (rng.random(shape) > 0.8)
            for radius in (0.6, 2, 5):
                with self.subTest(shape=shape, radius=radius):
                    got = A.blur_float(img, radius)
                    self.assertEqual(got.shape, img.shape)
                    self.assertTrue(np.array_equal(got, cumsum_blur(img, radius)))


class Planes(unittest.TestCase):
    def test_colour_pictures_kept_a_plane_at_a_time_hold_the_same_values(self):
        rng = np.random.default_rng(8)
        field = rng.random((17, 23))
        a, b = np.array([0.1, 0.52, 0.9]), np.array([0.73, 0.2, 0.41])
        got = A.planes(b, field)
        self.assertEqual(got.shape, (17, 23, 3))
        self.assertTrue(np.array_equal(got, b * field[..., None]))
        # mixing two colours over a field, and a mean over the colours of the result
        mixed = A.mix(a, b, field[..., None])
        self.assertTrue(np.array_equal(mixed, a + (b - a) * field[..., None]))
        self.assertTrue(np.array_equal(mixed.mean(axis=2), np.array(mixed, order="C").mean(axis=2)))


class Bevel(unittest.TestCase):
    CASES = [
        ("middle", disc(60, 80, 30, 40, 9), {}),
        ("touching the left and top", disc(60, 80, 3, 2, 10), {}),
        ("bottom right corner", disc(60, 80, 58, 79, 12), dict(radius=3, depth=-3)),
        ("two apart", disc(60, 80, 10, 10, 5) + disc(60, 80, 50, 70, 5), dict(radius=1.5)),
        ("sharp, unblurred", (disc(40, 40, 20, 20, 6) > 0.5).astype(float), dict(radius=0)),
        ("empty", np.zeros((30, 30)), {}),
        ("everywhere", np.full((20, 24), 0.5), dict(radius=2)),
        ("wide blur, small frame", disc(20, 20, 10, 10, 3), dict(radius=8)),
    ]

    def test_the_shape_box_lights_like_the_whole_frame(self):
        rng = np.random.default_rng(3)
        for name, mask, opts in self.CASES:
            for colour in ((0.8, 0.6, 0.2), rng.random(mask.shape + (3,))):
                with self.subTest(name, per_pixel_colour=np.ndim(colour) == 3):
                    got = A.bevel(mask, colour, **opts)
                    want = plain_bevel(mask, colour, **opts)
                    self.assertEqual(got.shape, mask.shape + (4,))
                    self.assertTrue(np.array_equal(got, want), "largest difference %g" % np.abs(got - want).max())

    def test_the_shape_is_lit_not_flat(self):
        # Guards the reference above: a bevel that lit nothing would match a
        # broken reference just as well.
        got = A.bevel(disc(60, 80, 30, 40, 9), (0.5, 0.5, 0.5))
        self.assertGreater(got[30, 32, 0], got[30, 48, 0] + 0.05)  # the lit left flank, the shaded right one
        self.assertTrue(np.array_equal(got[0, 0], got[59, 79]))

    def test_matches_the_direct_blur_too(self):
        mask = disc(40, 50, 20, 25, 8)
        got = A.bevel(mask, (0.3, 0.7, 0.9), radius=3)
        want = plain_bevel(mask, (0.3, 0.7, 0.9), radius=3, blur=plain_blur)
        self.assertTrue(np.allclose(got, want, rtol=0, atol=1e-9))


class Clearance(unittest.TestCase):
    def test_skipping_far_path_points_finds_the_same_nearest_distances(self):
        ys, xs = np.mgrid[6:T.H:12, 6:T.W:12]
        gx, gy = xs.ravel().astype(float), ys.ravel().astype(float)
        for folder in ("temple", "cavern_twin", "lagoon_isles"):
            with self.subTest(folder):
                want = np.full(gx.shape, 1e9)
                for p in T.paths(folder):
                    d = np.hypot(gx[:, None] - p.points[None, :, 0], gy[:, None] - p.points[None, :, 1])
                    want = np.minimum(want, d.min(axis=1))
                got = T._clearance(folder)
                self.assertTrue(np.array_equal(got[0], gx) and np.array_equal(got[1], gy))
                self.assertLess(want.max(), 1e9)  # the map has paths
                self.assertTrue(np.array_equal(got[2], want))


class BleedEdges(unittest.TestCase):
    def test_matches_blurring_each_band_at_every_radius(self):
        rng = np.random.default_rng(5)
        for name, alpha in [("small dot, far corners", disc(40, 40, 20, 20, 4)),
                            ("dot at the edge", disc(30, 50, 2, 48, 6)),
                            ("large disc", disc(44, 44, 22, 22, 20)),
                            ("faint wide wash", disc(30, 30, 15, 15, 30) * 0.02)]:
            with self.subTest(name):
                rgba = np.concatenate([rng.random(alpha.shape + (3,)), alpha[..., None]], axis=2)
                img = A.to_image(rgba)
                got = np.asarray(A.bleed_edges(img))
                self.assertTrue(np.array_equal(got, plain_bleed_edges(img)))
                self.assertTrue(np.array_equal(got[..., 3], np.asarray(img)[..., 3]))


if __name__ == "__main__":
    unittest.main()
