"""Props the maps' pictures stand round their paths: each paints itself on
its bounding box, at (x, y) in picture pixels, about r pixels in radius."""

import math

import numpy as np

import artlib as A
import terrain as T


def _noise_colour(base, rng, spread=0.25):
    base = np.asarray(base, dtype=float)

    def colour(shape):
        tone = 1 - spread / 2 + spread * A.value_noise(shape, (max(1, shape[0] // 12), max(1, shape[1] // 12)), rng)
        return A.planes(base, tone)
    return colour


def _box(x, y, r):
    return (x - r, y - r, x + r, y + r)


def _blob(x, y, r, rng, corners, rough, squash):
    """A draw function for a rough round outline of corners points, each
    between rough and 1 of r from the centre, squashed in height."""
    pts = []
    for i in range(corners):
        a = i / corners * 2 * math.pi
        q = r * rng.uniform(rough, 1.0)
        pts.append((x + math.cos(a) * q, y + math.sin(a) * q * squash))

    def draw(d, ox, oy, k):
        d.polygon([((px - ox) * k, (py - oy) * k) for px, py in pts], fill=255)
    return draw


def _shadow(img, x, y, r, amount=0.35, dx=6, dy=8):
    """A soft shadow to the lower right, as the light comes from the upper left."""
    def draw(d, ox, oy, k):
        d.ellipse([(x + dx - r - ox) * k, (y + dy - r * 0.9 - oy) * k, (x + dx + r - ox) * k,
                   (y + dy + r * 0.9 - oy) * k], fill=255)
    T.shade(img, _box(x + dx, y + dy, r * 1.5), draw, amount, blur=r * 0.25)


# ---- temple


def column(img, x, y, r, rng, stone=(0.7, 0.6, 0.45)):
    """A round column seen from above: drum, capital ring and its shadow."""
    _shadow(img, x, y, r)
    def draw(d, ox, oy, k):
        d.ellipse([(x - r - ox) * k, (y - r - oy) * k, (x + r - ox) * k, (y + r - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r + 4), draw, _noise_colour(stone, rng), radius=r * 0.35, depth=2.5, spec=0.35)
    def inner(d, ox, oy, k):
        q = r * 0.62
        d.ellipse([(x - q - ox) * k, (y - q - oy) * k, (x + q - ox) * k, (y + q - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r), inner, np.asarray(stone) * 1.12, radius=2, depth=2, spec=0.5)


def stairs(img, x, y, r, rng, stone=(0.72, 0.58, 0.4), steps=6):
    """A flight of steps rising to the top: each narrower and lighter."""
    _shadow(img, x, y, r, 0.3)
    h = 2 * r / steps
    for i in range(steps):
        half = r * (1.0 - 0.08 * i)
        top = y + r - (i + 1) * h
        def draw(d, ox, oy, k, half=half, top=top):
            d.rectangle([(x - half - ox) * k, (top - oy) * k, (x + half - ox) * k, (top + h - oy) * k], fill=255)
        T.stamp(img, (x - half - 3, top - 3, x + half + 3, top + h + 3), draw,
                np.asarray(stone) * (0.8 + 0.05 * i), radius=1.5, depth=3, spec=0.2)


def gate(img, x, y, r, rng, stone=(0.68, 0.55, 0.42)):
    """A gate arch from above: two piers and the lintel between, its keystone gold."""
    _shadow(img, x, y, r * 0.9, 0.3)
    def draw(d, ox, oy, k):
        for sx in (-1, 1):
            d.rectangle([(x + sx * r * 0.75 - r * 0.22 - ox) * k, (y - r * 0.3 - oy) * k,
                         (x + sx * r * 0.75 + r * 0.22 - ox) * k, (y + r * 0.45 - oy) * k], fill=255)
        d.chord([(x - r - ox) * k, (y - r * 0.9 - oy) * k, (x + r - ox) * k, (y + r * 0.9 - oy) * k], 180, 360,
                fill=255)
        q = r * 0.62
        d.chord([(x - q - ox) * k, (y - q * 0.8 - oy) * k, (x + q - ox) * k, (y + q * 0.8 - oy) * k], 180, 360,
                fill=0)
    T.stamp(img, _box(x, y, r + 4), draw, _noise_colour(stone, rng), radius=3, depth=3, spec=0.25)
    def key(d, ox, oy, k):
        d.polygon([((x - r * 0.12 - ox) * k, (y - r * 0.92 - oy) * k), ((x + r * 0.12 - ox) * k, (y - r * 0.92 - oy) * k),
                   ((x + r * 0.08 - ox) * k, (y - r * 0.6 - oy) * k), ((x - r * 0.08 - ox) * k, (y - r * 0.6 - oy) * k)],
                  fill=255)
    T.stamp(img, _box(x, y, r), key, (0.95, 0.75, 0.3), radius=1.5, depth=3, spec=0.7)


def altar(img, x, y, r, rng):
    """A pale altar with a silver crescent, lit by the moon."""
    T.glow(img, x, y, r * 1.6, (0.55, 0.65, 1.0), 0.35)
    _shadow(img, x, y, r * 0.8, 0.35)
    def draw(d, ox, oy, k):
        d.rounded_rectangle([(x - r - ox) * k, (y - r * 0.6 - oy) * k, (x + r - ox) * k, (y + r * 0.6 - oy) * k],
                            radius=r * 0.15 * k, fill=255)
    T.stamp(img, _box(x, y, r + 4), draw, _noise_colour((0.78, 0.8, 0.86), rng, 0.15), radius=3, depth=3, spec=0.4)
    def moon(d, ox, oy, k):
        q = r * 0.4
        d.ellipse([(x - q - ox) * k, (y - q - oy) * k, (x + q - ox) * k, (y + q - oy) * k], fill=255)
        d.ellipse([(x - q * 0.55 - ox) * k, (y - q * 1.05 - oy) * k, (x + q * 1.3 - ox) * k, (y + q * 0.8 - oy) * k],
                  fill=0)
    T.stamp(img, _box(x, y, r), moon, (0.9, 0.93, 1.0), radius=1.2, depth=3, spec=0.9)


def _wander(d, ox, oy, k, rng, px, py, w, step, steps, turn):
    """A branch from (px, py) in a random direction, turning a little at each
    step and thinning as it goes (roots, coral fans)."""
    a = rng.uniform(0, 2 * math.pi)
    for _ in range(steps):
        a += rng.uniform(-turn, turn)
        nx, ny = px + math.cos(a) * step, py + math.sin(a) * step
        d.line([((px - ox) * k, (py - oy) * k), ((nx - ox) * k, (ny - oy) * k)], fill=255,
               width=max(1, int(w * k)), joint="curve")
        px, py, w = nx, ny, w * 0.85


def roots(img, x, y, r, rng):
    """Jungle roots creeping over the flags, with leaves."""
    def draw(d, ox, oy, k):
        for _ in range(5):
            _wander(d, ox, oy, k, rng, x, y, r * 0.16, r * 0.28, 7, 0.6)
    T.stamp(img, _box(x, y, r * 2.2), draw, _noise_colour((0.3, 0.2, 0.12), rng), radius=2, depth=3, spec=0.15)
    def leaves(d, ox, oy, k):
        for _ in range(9):
            a = rng.uniform(0, 2 * math.pi)
            dist = rng.uniform(0.3, 1.5) * r
            lx, ly = x + math.cos(a) * dist, y + math.sin(a) * dist
            s = r * rng.uniform(0.12, 0.22)
            d.ellipse([(lx - s - ox) * k, (ly - s * 0.55 - oy) * k, (lx + s - ox) * k, (ly + s * 0.55 - oy) * k],
                      fill=255)
    T.stamp(img, _box(x, y, r * 2.2), leaves, _noise_colour((0.22, 0.45, 0.15), rng), radius=1.5, depth=2,
            spec=0.3)


def brazier(img, x, y, r, rng):
    """A bronze fire bowl and its light."""
    T.glow(img, x, y, r * 3, (1.0, 0.6, 0.25), 0.3)
    _shadow(img, x, y, r, 0.3)
    def bowl(d, ox, oy, k):
        d.ellipse([(x - r - ox) * k, (y - r - oy) * k, (x + r - ox) * k, (y + r - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r + 3), bowl, (0.55, 0.38, 0.2), radius=r * 0.3, depth=-3, spec=0.5)
    T.glow(img, x, y, r * 0.55, (1.0, 0.85, 0.4), 0.9)


def statue(img, x, y, r, rng):
    """A round plinth with a guardian's head from above."""
    column(img, x, y, r, rng, stone=(0.6, 0.58, 0.55))
    def head(d, ox, oy, k):
        q = r * 0.38
        d.ellipse([(x - q - ox) * k, (y - q - oy) * k, (x + q - ox) * k, (y + q - oy) * k], fill=255)
        d.polygon([((x - q * 1.2 - ox) * k, (y - oy) * k), ((x - ox) * k, (y - q * 1.6 - oy) * k),
                   ((x + q * 1.2 - ox) * k, (y - oy) * k)], fill=255)
    T.stamp(img, _box(x, y, r), head, (0.85, 0.68, 0.3), radius=2, depth=3, spec=0.7)


# ---- cavern


def crystals(img, x, y, r, rng, colour=(0.3, 0.9, 1.0), count=6):
    """A cluster of bevelled crystal shards growing up from (x, y), and their light."""
    T.glow(img, x, y - r * 0.3, r * 1.6, colour, 0.3)
    scale = r / 100.0

    def draw(d, ox, oy, k):
        for _ in range(count):
            ang = -math.pi / 2 + rng.uniform(-0.9, 0.9)
            length = rng.uniform(40, 110) * scale
            wid = rng.uniform(10, 22) * scale
            bx, by = x + rng.uniform(-30, 30) * scale, y + rng.uniform(-10, 10) * scale
            tx, ty = bx + math.cos(ang) * length, by + math.sin(ang) * length
            nx, ny = -math.sin(ang) * wid / 2, math.cos(ang) * wid / 2
            mx, my = bx + math.cos(ang) * length * 0.75, by + math.sin(ang) * length * 0.75
            d.polygon([((px - ox) * k, (py - oy) * k) for px, py in
                       [(bx + nx, by + ny), (mx + nx, my + ny), (tx, ty), (mx - nx, my - ny), (bx - nx, by - ny)]],
                      fill=255)

    def shaded(shape):
        h, w = shape
        yy, xx = np.mgrid[0:h, 0:w]
        s = np.clip(0.6 + 0.6 * np.sin(xx / 25.6 + yy / 30.7), 0.3, 1.3)
        return np.clip(A.planes(colour, s), 0, 1)
    T.stamp(img, (x - r * 1.5, y - r * 1.3, x + r * 1.5, y + r * 0.4), draw, shaded, radius=3, depth=3, spec=0.9,
            shine=20, ambient=0.55)


def geode(img, x, y, r, rng, colour=(0.7, 0.35, 1.0)):
    """A split geode: a rough rock rind round a hollow of violet points."""
    T.glow(img, x, y, r * 1.8, colour, 0.25)
    _shadow(img, x, y, r, 0.4)
    rind = _blob(x, y, r * 1.05, rng, 18, 0.86, 0.85)
    T.stamp(img, _box(x, y, r + 4), rind, _noise_colour((0.35, 0.3, 0.3), rng), radius=3, depth=3, spec=0.2)
    def hollow(d, ox, oy, k):
        for i in range(22):
            a = i / 22 * 2 * math.pi
            q = r * 0.7
            bx, by = x + math.cos(a) * q, y + math.sin(a) * q * 0.85
            tx, ty = x + math.cos(a) * q * 0.15, y + math.sin(a) * q * 0.13
            na = a + math.pi / 2
            w = r * 0.1
            d.polygon([((bx + math.cos(na) * w - ox) * k, (by + math.sin(na) * w - oy) * k),
                       ((tx - ox) * k, (ty - oy) * k),
                       ((bx - math.cos(na) * w - ox) * k, (by - math.sin(na) * w - oy) * k)], fill=255)
    T.stamp(img, _box(x, y, r), hollow, np.asarray(colour), radius=1.2, depth=3, spec=0.9, shine=25, ambient=0.5)


def rails(img, x, y, r, rng, angle=0.0):
    """A stretch of mine track: sleepers and two iron rails."""
    ux, uy = math.cos(angle), math.sin(angle)
    def sleepers(d, ox, oy, k):
        for t in np.arange(-r, r + 1, r * 0.22):
            pts = T.rotated(x, y, ux, uy, [(t - 5, -r * 0.3), (t + 5, -r * 0.3), (t + 5, r * 0.3), (t - 5, r * 0.3)])
            d.polygon([((px - ox) * k, (py - oy) * k) for px, py in pts], fill=255)
    T.stamp(img, _box(x, y, r * 1.1), sleepers, _noise_colour((0.42, 0.3, 0.18), rng), radius=1.5, depth=3,
            spec=0.1)
    def irons(d, ox, oy, k):
        for side in (-0.18, 0.18):
            pts = T.rotated(x, y, ux, uy, [(-r, side * r - 2), (r, side * r - 2), (r, side * r + 2),
                                           (-r, side * r + 2)])
            d.polygon([((px - ox) * k, (py - oy) * k) for px, py in pts], fill=255)
    T.stamp(img, _box(x, y, r * 1.1), irons, (0.55, 0.55, 0.6), radius=1, depth=3, spec=0.8)


def timber(img, x, y, r, rng):
    """A mine's timber frame from above: two posts and the cap beam, and a lamp."""
    _shadow(img, x, y, r, 0.4)
    def draw(d, ox, oy, k):
        d.rectangle([(x - r - ox) * k, (y - r * 0.15 - oy) * k, (x + r - ox) * k, (y + r * 0.15 - oy) * k], fill=255)
        for sx in (-1, 1):
            d.rectangle([(x + sx * r * 0.8 - r * 0.2 - ox) * k, (y - r * 0.2 - oy) * k,
                         (x + sx * r * 0.8 + r * 0.2 - ox) * k, (y + r * 0.2 - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r + 3), draw, _noise_colour((0.5, 0.34, 0.18), rng), radius=2, depth=3, spec=0.15)
    T.glow(img, x, y + r * 0.35, r * 0.5, (1.0, 0.75, 0.35), 0.6)


def stalagmite(img, x, y, r, rng, tone=(0.45, 0.4, 0.38)):
    """A stalagmite from above: rings rising to a wet tip."""
    _shadow(img, x, y, r, 0.45, dx=r * 0.4, dy=r * 0.5)
    for i, q in enumerate((1.0, 0.7, 0.42, 0.2)):
        def draw(d, ox, oy, k, q=q):
            d.ellipse([(x - r * q - ox) * k, (y - r * q - oy) * k, (x + r * q - ox) * k, (y + r * q - oy) * k],
                      fill=255)
        T.stamp(img, _box(x, y, r + 3), draw, np.asarray(tone) * (0.85 + 0.12 * i), radius=1.5 + r * 0.05,
                depth=3, spec=0.2 + 0.2 * i)


def glowworms(img, x, y, r, rng, colour=(0.45, 1.0, 0.55)):
    """A hanging cloud of glowworm lights."""
    T.glow(img, x, y, r, colour, 0.22)
    for _ in range(40):
        a, q = rng.uniform(0, 2 * math.pi), r * math.sqrt(rng.uniform(0, 1))
        T.glow(img, x + math.cos(a) * q, y + math.sin(a) * q * 0.7, rng.uniform(1.2, 2.4), (0.8, 1.0, 0.8), 0.9)


def pool(img, x, y, r, rng, deep=(0.05, 0.25, 0.3), shallow=(0.2, 0.6, 0.65)):
    """A small still pool with a pale rim."""
    draw = _blob(x, y, r * 1.05, rng, 20, 0.81, 0.7)

    def colour(shape):
        h, w = shape
        yy, xx = np.mgrid[0:h, 0:w]
        t = np.clip(1 - np.hypot(xx - w / 2, (yy - h / 2) / 0.7) / (r * 1.05), 0, 1)
        return A.mix(np.asarray(shallow), np.asarray(deep), t[..., None])
    T.stamp(img, _box(x, y, r + 4), draw, colour, radius=2.5, depth=-3, spec=0.9, shine=30, ambient=0.7)


# ---- lagoon


def palm(img, x, y, r, rng):
    """A palm islet: a sandy mound and a crown of fronds from above."""
    def isle(d, ox, oy, k):
        q = r * 0.75
        d.ellipse([(x - q - ox) * k, (y - q * 0.8 - oy) * k, (x + q - ox) * k, (y + q * 0.8 - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r), isle, _noise_colour((0.9, 0.8, 0.55), rng, 0.15), radius=4, depth=2, spec=0.1)
    _shadow(img, x + r * 0.15, y + r * 0.1, r * 0.7, 0.35)
    def crown(d, ox, oy, k):
        for i in range(9):
            a = i / 9 * 2 * math.pi + rng.uniform(-0.2, 0.2)
            tx, ty = x + math.cos(a) * r, y + math.sin(a) * r
            na = a + math.pi / 2
            mx, my = x + math.cos(a) * r * 0.5, y + math.sin(a) * r * 0.5
            w = r * 0.16
            d.polygon([((x - ox) * k, (y - oy) * k), ((mx + math.cos(na) * w - ox) * k, (my + math.sin(na) * w - oy) * k),
                       ((tx - ox) * k, (ty - oy) * k), ((mx - math.cos(na) * w - ox) * k,
                                                        (my - math.sin(na) * w - oy) * k)], fill=255)
    T.stamp(img, _box(x, y, r + 3), crown, _noise_colour((0.2, 0.5, 0.15), rng), radius=2, depth=3, spec=0.3)


def coral(img, x, y, r, rng, colours=((0.98, 0.45, 0.45), (1.0, 0.65, 0.3), (0.85, 0.4, 0.75))):
    """A coral head: branching fans in a few colours."""
    for c in range(3):
        col = colours[c % len(colours)]
        cx, cy = x + rng.uniform(-0.5, 0.5) * r, y + rng.uniform(-0.4, 0.4) * r
        def draw(d, ox, oy, k, cx=cx, cy=cy):
            for _ in range(6):
                _wander(d, ox, oy, k, rng, cx, cy, r * 0.12, r * 0.2, 4, 0.5)
        T.stamp(img, _box(x, y, r * 1.6), draw, _noise_colour(col, rng), radius=1.5, depth=3, spec=0.4)


def pier(img, x, y, r, rng, angle=-math.pi / 2):
    """A wooden pier on posts running out over the water."""
    ux, uy = math.cos(angle), math.sin(angle)
    def posts(d, ox, oy, k):
        for t in np.linspace(-r, r, 5):
            for side in (-1, 1):
                px, py = T.rotated(x, y, ux, uy, [(t, side * r * 0.22)])[0]
                d.ellipse([(px - 4 - ox) * k, (py - 4 - oy) * k, (px + 4 - ox) * k, (py + 4 - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r * 1.1), posts, (0.3, 0.2, 0.12), radius=1, depth=3, spec=0.1)
    def planks(d, ox, oy, k):
        for t in np.arange(-r, r, 9):
            pts = T.rotated(x, y, ux, uy, [(t, -r * 0.2), (t + 7.5, -r * 0.2), (t + 7.5, r * 0.2), (t, r * 0.2)])
            d.polygon([((px - ox) * k, (py - oy) * k) for px, py in pts], fill=255)
    T.stamp(img, _box(x, y, r * 1.1), planks, _noise_colour((0.55, 0.36, 0.2), rng), radius=1, depth=3, spec=0.15)


def reeds(img, x, y, r, rng):
    """A bed of reeds from above: thin blades leaning in the wind."""
    def draw(d, ox, oy, k):
        for _ in range(40):
            bx, by = x + rng.uniform(-r, r), y + rng.uniform(-r * 0.6, r * 0.6)
            a = -math.pi / 2 + rng.uniform(-0.5, 0.3)
            q = rng.uniform(0.3, 0.6) * r
            d.line([((bx - ox) * k, (by - oy) * k), ((bx + math.cos(a) * q - ox) * k, (by + math.sin(a) * q - oy) * k)],
                   fill=255, width=max(1, int(2.2 * k)))
    T.stamp(img, (x - r * 1.3, y - r * 1.4, x + r * 1.3, y + r * 0.8), draw,
            _noise_colour((0.45, 0.55, 0.28), rng), radius=0.8, depth=3, spec=0.2)


def rock(img, x, y, r, rng, tone=(0.45, 0.42, 0.4)):
    """A weathered boulder with its shadow."""
    _shadow(img, x, y, r, 0.4)
    draw = _blob(x, y, r, rng, 12, 0.75, 0.8)
    T.stamp(img, _box(x, y, r + 3), draw, _noise_colour(tone, rng, 0.3), radius=r * 0.3, depth=2.5, spec=0.2)


def boat(img, x, y, r, rng, angle=0.3):
    """A small rowing boat from above."""
    ux, uy = math.cos(angle), math.sin(angle)
    _shadow(img, x, y, r * 0.6, 0.3)
    def hull(d, ox, oy, k):
        pts = T.rotated(x, y, ux, uy, [(-r, 0), (-r * 0.6, -r * 0.32), (r * 0.5, -r * 0.32), (r, 0),
                                       (r * 0.5, r * 0.32), (-r * 0.6, r * 0.32)])
        d.polygon([((px - ox) * k, (py - oy) * k) for px, py in pts], fill=255)
    T.stamp(img, _box(x, y, r + 3), hull, (0.6, 0.3, 0.18), radius=2, depth=3, spec=0.3)
    def inside(d, ox, oy, k):
        pts = T.rotated(x, y, ux, uy, [(-r * 0.75, 0), (-r * 0.5, -r * 0.22), (r * 0.4, -r * 0.22), (r * 0.75, 0),
                                       (r * 0.4, r * 0.22), (-r * 0.5, r * 0.22)])
        d.polygon([((px - ox) * k, (py - oy) * k) for px, py in pts], fill=255)
    T.stamp(img, _box(x, y, r + 3), inside, (0.72, 0.55, 0.35), radius=1.5, depth=-2, spec=0.1)


def moon_glint(img, x, y, r, rng):
    """The moon's path on the water: a column of glints."""
    for _ in range(30):
        gx, gy = x + rng.normal(0, r * 0.2), y + rng.uniform(-r, r)
        T.glow(img, gx, gy, rng.uniform(2, 5), (0.8, 0.85, 1.0), 0.5)
    T.glow(img, x, y - r * 0.8, r * 0.3, (0.9, 0.92, 1.0), 0.5)


# ---- volcano


def crater(img, x, y, r, rng, lava=((0.9, 0.25, 0.02), (1.0, 0.85, 0.3))):
    """A cinder cone: a dark rim round a glowing pit."""
    T.glow(img, x, y, r * 2, (1.0, 0.4, 0.08), 0.35)
    _shadow(img, x, y, r, 0.4)
    def rim(d, ox, oy, k):
        d.ellipse([(x - r - ox) * k, (y - r * 0.85 - oy) * k, (x + r - ox) * k, (y + r * 0.85 - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r + 4), rim, _noise_colour((0.3, 0.22, 0.2), rng, 0.35), radius=r * 0.3, depth=2.5,
            spec=0.2)
    def pit(d, ox, oy, k):
        q = r * 0.55
        d.ellipse([(x - q - ox) * k, (y - q * 0.85 - oy) * k, (x + q - ox) * k, (y + q * 0.85 - oy) * k], fill=255)

    def colour(shape):
        t = A.value_noise(shape, (3, 3), rng)
        return A.mix(np.asarray(lava[0]), np.asarray(lava[1]), t[..., None])
    T.stamp(img, _box(x, y, r), pit, colour, radius=2, depth=-2, spec=0.3, ambient=0.9)


def dead_tree(img, x, y, r, rng):
    """A burnt tree from above: charred branches splayed from the trunk."""
    _shadow(img, x, y, r * 0.5, 0.3, dx=r * 0.3, dy=r * 0.4)
    def draw(d, ox, oy, k):
        def branch(px, py, a, length, w, depth):
            nx, ny = px + math.cos(a) * length, py + math.sin(a) * length
            d.line([((px - ox) * k, (py - oy) * k), ((nx - ox) * k, (ny - oy) * k)], fill=255,
                   width=max(1, int(w * k)), joint="curve")
            if depth:
                for da in (-0.5, 0.45):
                    branch(nx, ny, a + da + rng.uniform(-0.2, 0.2), length * 0.7, w * 0.65, depth - 1)
        for i in range(4):
            branch(x, y, i * math.pi / 2 + rng.uniform(-0.4, 0.4), r * 0.4, r * 0.12, 3)
        q = r * 0.14
        d.ellipse([(x - q - ox) * k, (y - q - oy) * k, (x + q - ox) * k, (y + q - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r * 1.3), draw, (0.12, 0.1, 0.09), radius=1, depth=3, spec=0.15)


def obsidian(img, x, y, r, rng):
    """Black glass shards catching the fire's light."""
    crystals(img, x, y, r, rng, colour=(0.22, 0.2, 0.3), count=7)


def bonfire(img, x, y, r, rng):
    """A fire in a ring of stones: flames and a wide warm light."""
    T.glow(img, x, y, r * 4, (1.0, 0.5, 0.15), 0.35)
    def stones(d, ox, oy, k):
        for i in range(9):
            a = i / 9 * 2 * math.pi
            sx, sy = x + math.cos(a) * r, y + math.sin(a) * r * 0.85
            q = r * 0.22
            d.ellipse([(sx - q - ox) * k, (sy - q - oy) * k, (sx + q - ox) * k, (sy + q - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r * 1.3), stones, (0.35, 0.32, 0.3), radius=1.5, depth=3, spec=0.2)
    def flames(d, ox, oy, k):
        for _ in range(7):
            a = rng.uniform(0, 2 * math.pi)
            q = r * rng.uniform(0.3, 0.7)
            tx, ty = x + math.cos(a) * q, y + math.sin(a) * q
            na = a + math.pi / 2
            w = r * 0.2
            d.polygon([((x + math.cos(na) * w - ox) * k, (y + math.sin(na) * w - oy) * k), ((tx - ox) * k, (ty - oy) * k),
                       ((x - math.cos(na) * w - ox) * k, (y - math.sin(na) * w - oy) * k)], fill=255)
    T.stamp(img, _box(x, y, r), flames, (1.0, 0.7, 0.2), radius=1.5, depth=2, spec=0.8, ambient=0.9)
    T.glow(img, x, y, r * 0.4, (1.0, 0.95, 0.6), 0.8)


def vent(img, x, y, r, rng):
    """A fumarole: a small glowing crack with yellow sulphur round it."""
    def sulphur(d, ox, oy, k):
        for _ in range(10):
            sx, sy = x + rng.normal(0, r * 0.4), y + rng.normal(0, r * 0.3)
            q = r * rng.uniform(0.15, 0.3)
            d.ellipse([(sx - q - ox) * k, (sy - q - oy) * k, (sx + q - ox) * k, (sy + q - oy) * k], fill=255)
    T.stamp(img, _box(x, y, r * 1.6), sulphur, (0.85, 0.78, 0.25), radius=2, depth=2, spec=0.2, alpha=0.8)
    T.glow(img, x, y, r * 0.35, (1.0, 0.5, 0.1), 0.9)


KINDS = {f.__name__: f for f in (column, stairs, gate, altar, roots, brazier, statue, crystals, geode, rails, timber,
                                 stalagmite, glowworms, pool, palm, coral, pier, reeds, rock, boat, moon_glint,
                                 crater, dead_tree, obsidian, bonfire, vent)}


def spots(folder, items):
    """Where each (kind, x, y, radius, options) stands: the free spot
    nearest (x, y) in 0..1 of the picture, smaller where the paths leave
    less room; props that find none are left out. → [(kind, x, y, size,
    options)] in picture pixels."""
    taken, out = [], []
    for kind, fx, fy, r, opts in items:
        for size in (r, r * 0.75, r * 0.55):
            spot = T.free_spot(folder, (fx * T.W, fy * T.H), size, keep_out=36, taken=taken)
            if spot is not None:
                taken.append((spot[0], spot[1], size))
                out.append((kind, spot[0], spot[1], size, opts))
                break
    return out


def place(img, folder, items, rng):
    """Paints each prop at its spot."""
    for kind, x, y, size, opts in spots(folder, items):
        KINDS[kind](img, x, y, size, rng, **opts)
