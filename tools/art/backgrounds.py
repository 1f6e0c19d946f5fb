"""Backgrounds: the 25 maps, variants of four themes (temple, cavern, lagoon,
volcano), and the menu backdrop, painted from noise and shapes at 1024×768."""

import functools
import math
import os

import numpy as np
from PIL import Image

import artlib as A
import props
import terrain as T

import makepaths  # noqa: E402  (terrain puts tools/levels on the path)
import mapset  # noqa: E402
import viewrule  # noqa: E402

W, H = 1024, 768


@functools.lru_cache(maxsize=None)
def _coords():
    """The picture's x and y in 0..1, built once; read-only."""
    x, y = np.meshgrid(np.arange(W) / W, np.arange(H) / H)
    x.setflags(write=False)
    y.setflags(write=False)
    return x, y


@functools.lru_cache(maxsize=None)
def _pixels():
    """The picture's pixel columns and rows, built once; read-only."""
    px, py = np.meshgrid(np.arange(W), np.arange(H))
    px.setflags(write=False)
    py.setflags(write=False)
    return px, py


@functools.lru_cache(maxsize=None)
def vignette(strength=0.55):
    """Built once for each strength; read-only."""
    d = _radius(0.5, 0.5, 0.62, 0.6)
    v = 1 - strength * A.smoothstep(0.45, 1.25, d)
    v.setflags(write=False)
    return v


@functools.lru_cache(maxsize=None)
def _axes():
    """The picture's x as a row and y as a column, in 0..1: the same values
    as _coords() gives, for sums that change along one axis only."""
    x, y = np.arange(W) / W, (np.arange(H) / H)[:, None]
    x.setflags(write=False)
    y.setflags(write=False)
    return x, y


def _radius(cx, cy, sx, sy):
    """The distance from (cx, cy) in 0..1 with the axes scaled by sx and sy;
    each square worked out on a row or a column, then added on the frame."""
    x, y = _axes()
    d = ((x - cx) / sx) ** 2 + ((y - cy) / sy) ** 2
    return np.sqrt(d, out=d)


def glow_at(px, py, radius):
    x, y = _axes()
    d = (x - px) ** 2 + ((y - py) * H / W) ** 2
    np.sqrt(d, out=d)
    d /= radius
    np.square(d, out=d)
    np.negative(d, out=d)
    return np.exp(d, out=d)


def _lit(height, strength):
    """Light from the top left on a height field."""
    gy, gx = np.gradient(height)
    return np.clip(1.0 + (gx * 0.55 + gy * 0.8) * -strength, 0.35, 1.6)


def _pebbles(rng, count, area, size_range, colour):
    """Small bevelled stones scattered over the area mask; → RGBA layer."""
    def draw(d, u):
        placed = 0
        while placed < count:
            x, y = rng.uniform(0, W), rng.uniform(0, H)
            if area[int(y), int(x)] < 0.5:
                continue
            r = rng.uniform(*size_range)
            e = rng.uniform(0.6, 1.0)
            d.ellipse([(x - r) * 2, (y - r * e) * 2, (x + r) * 2, (y + r * e) * 2], fill=255)
            placed += 1

    mask = A.shape((W, H), draw, factor=2)
    tone = 0.8 + 0.4 * A.value_noise((H, W), (60, 80), rng)
    return A.bevel(mask, A.planes(colour, tone), radius=1.5, depth=3, spec=0.25)


def _clear(folder, fx, fy, r):
    """(fx, fy) in 0..1 when a prop of radius r there keeps off the paths,
    else the nearest spot that does."""
    if not folder:
        return fx, fy
    spot = T.free_spot(folder, (fx * W, fy * H), r, keep_out=20)
    if spot is None or math.hypot(spot[0] - fx * W, spot[1] - fy * H) < 13:
        return fx, fy
    return spot[0] / W, spot[1] / H


def _edges(folder, width, soft):
    """The trail's mask, blurred by soft."""
    return A.blur_float(T.trail(folder, width), soft)


@functools.lru_cache(maxsize=None)
def _joints():
    """The darker joints between the walkway's slabs, as a factor on the
    frame; the same on every temple map: built once, read-only."""
    px, py = _pixels()
    joint = ((px % 26) < 2) | (((py + (px // 26 % 2) * 13) % 26) < 2)
    f = 1 - 0.35 * joint[..., None]
    f.setflags(write=False)
    return f


def _temple_trail(img, folder, subtle, paving, trim, fine):
    """A paved walkway sunk into the floor with a bright trim along its
    edges; on the first map only a worn, smoother track."""
    t = _edges(folder, 60, 2.0)
    light = _lit(-t, 60 if subtle else 110)
    if subtle:
        worn = A.planes((1.08, 1.0, 0.9), img.mean(axis=2))
        img = A.mix(img, worn * 1.05, (t * 0.45)[..., None]) * A.mix(1.0, light, t)[..., None]
        return img
    slabs = A.planes(paving, 0.85 + 0.3 * fine) * _joints()
    img = A.mix(img, slabs, t[..., None]) * A.mix(1.0, light, np.clip(t * 2, 0, 1))[..., None]
    band = np.clip(T.trail(folder, 70) - T.trail(folder, 62), 0, 1)
    return A.mix(img, A.planes(trim, 0.8 + 0.3 * fine), (A.blur_float(band, 0.7) * 0.85)[..., None])


def _cavern_trail(img, folder, subtle):
    """A worn trail of pale packed earth along a ledge, its far edge in shadow."""
    t = _edges(folder, 64, 3.0)
    light = _lit(t, 70 if subtle else 130)
    packed = A.planes((1.25, 1.12, 0.95), img.mean(axis=2)) + 0.05
    img = A.mix(img, packed, (t * (0.35 if subtle else 0.6))[..., None])
    ring = np.clip(A.blur_float(T.trail(folder, 92), 4) - t, 0, 1)
    img *= (1 - (0.25 if subtle else 0.45) * ring)[..., None]
    return img * A.mix(1.0, light, np.clip(ring + t, 0, 1))[..., None]


def _lagoon_trail(img, folder, subtle, walk, lake):
    """Damp firm sand where the chain rolls, darker where the sandbar crosses
    the water."""
    t = A.blur_float(walk, 2.5)
    damp = img * np.array([0.86, 0.82, 0.78]) if subtle else img * np.array([0.8, 0.74, 0.66])
    img = A.mix(img, damp, (t * (0.6 + 0.3 * lake))[..., None])
    return img * A.mix(1.0, _lit(t, 45), t)[..., None]


def _volcano_trail(img, folder, subtle, fine, ember):
    """A causeway of cooled basalt slabs, their cracks still glowing."""
    t = _edges(folder, 62, 2.0)
    veins = A.fbm((H, W), (12, 16), 3, np.random.default_rng(9))
    crack = A.smoothstep(0.03, 0.0, np.abs(veins - 0.5)) * t
    basalt = A.planes((0.2, 0.18, 0.18), 0.8 + 0.45 * fine)
    img = A.mix(img, basalt, (t * (0.55 if subtle else 0.9))[..., None])
    img += A.planes(ember, crack * (0.25 if subtle else 0.45))
    rim = np.clip(A.blur_float(T.trail(folder, 74), 2) - t, 0, 1)
    img += A.planes(ember, rim * (0.08 if subtle else 0.16))
    return img * A.mix(1.0, _lit(t, 90), t)[..., None]


# The heads-up bar's bottom edge on the picture, which is laid out as the view.
BAR_BOTTOM = viewrule.HUD_BAR[3]
BALL_RADIUS = viewrule.BALL_RADIUS

COVERS = {
    # rock over the stretch, the mouths' rims and the dark inside
    "cavern": ((0.34, 0.3, 0.3), (0.42, 0.38, 0.36), (0.02, 0.02, 0.03)),
    "temple": ((0.6, 0.5, 0.38), (0.85, 0.68, 0.32), (0.06, 0.04, 0.03)),
    "lagoon": ((0.5, 0.32, 0.17), (0.36, 0.24, 0.14), (0.03, 0.12, 0.16)),
    "volcano": ((0.16, 0.14, 0.15), (0.3, 0.24, 0.22), (0.25, 0.05, 0.0)),
}


def _tunnels(img, folder, theme, rng):
    """Where a path goes under: the cover over the hidden stretch (rock, or
    a bridge's deck on the lagoon) and a mouth at each end, turned along
    the path. The ground and the dark inside the mouths go on img; what
    lies over a hidden ball (the cover, the arches over the mouths) comes
    back as an RGBA layer, None for a map without hidden stretches."""
    pieces = T.cover_pieces(folder)
    if not pieces:
        return None
    cover, rim, dark = COVERS[theme]
    # The whole picture as it was painted before (cover, hole, arch) is
    # painted on top; the covers' alpha is where it shows over img.
    top = img.copy()
    alpha = np.zeros((H, W, 1))

    def over(mask_box):
        mask, box = mask_box
        if mask is not None:
            x0, y0, x1, y1 = box
            a = alpha[y0:y1, x0:x1, 0]
            a[...] = 1 - (1 - a) * (1 - mask)

    for stretch, mouths in pieces:
        box = T.bbox(stretch, makepaths.COVER_PAD)
        if theme == "lagoon":
            _deck(top, stretch, box, rng, cover, over)
            # what shows between the boards is under the deck too: no ball
            # shows through the gaps
            def footprint(d, ox, oy, k):
                d.line([((x - ox) * k, (y - oy) * k) for x, y in stretch], fill=255, width=int(84 * k), joint="curve")
            T.shade(alpha, box, footprint, 1.0, colour=(1.0,))
        else:
            def body(d, ox, oy, k):
                pts = [((x - ox) * k, (y - oy) * k) for x, y in stretch]
                d.line(pts, fill=255, width=int(96 * k), joint="curve")
                for x, y in pts[::6]:
                    q = rng.uniform(44, 56) * k
                    d.ellipse([x - q, y - q, x + q, y + q], fill=255)
            over(T.stamp(top, box, body, props._noise_colour(cover, rng, 0.4), radius=10, depth=2.5, spec=0.2))
        for (mx, my), (ox_, oy_) in mouths:
            # the dark inside lies under a ball going in: cut out of the cover
            _mouth(top, (mx, my), (-ox_, -oy_), rim, dark, rng, under=(img,), cut=alpha, over=over)
    layer = _layer(top, img, alpha)
    # The cover ends at its mouths and keeps off the paths in the open: a
    # ball there rolls on the ground, not over rock.
    scale = max(1.0, *mapset.BY_FOLDER[folder]["scale"])
    layer[..., 3] *= 1 - T.open_ground(folder, BALL_RADIUS * scale * T.SCALE)
    return layer


def _mouth(img, at, into, rim, dark, rng, under=(), cut=None, over=None):
    """A hole at a path's mouth, opening into the direction into, with a
    lip round it: the dark inside on img and the canvases under, cut out
    of the cut layer; over takes the lip's mask and box."""
    (mx, my), (ux, uy) = at, into
    near = (mx - 60, my - 60, mx + 60, my + 60)

    def half_ring(r_out, r_in):
        def draw(d, ox, oy, k):
            pts = T.arc_points(mx, my, ux, uy, r_out, r_in, steps=16)
            d.polygon([((x - ox) * k, (y - oy) * k) for x, y in pts], fill=255)
        return draw
    hole = half_ring(34, 0.1)
    for canvas in (img,) + tuple(under):
        T.shade(canvas, near, hole, 0.85, blur=2, colour=dark)
    if cut is not None:
        T.shade(cut, near, hole, 1.0, blur=2, colour=(0.0,))
    lip = T.stamp(img, near, half_ring(48, 33), props._noise_colour(rim, rng, 0.3), radius=3, depth=3.5, spec=0.35)
    if over is not None:
        over(lip)


def _entry_mouths(img, folder, theme):
    """Where a chain comes in from behind the heads-up bar at the top edge: a
    vent below the bar, opening the way the chain rolls, that it comes out
    of. Its own random numbers, so the rest of the picture stays as it was."""
    rng = np.random.default_rng(7)
    _, rim, dark = COVERS[theme]
    for p in T.paths(folder):
        if p.points[0][1] >= 0:
            continue
        below = np.nonzero(p.points[:, 1] >= BAR_BOTTOM)[0]
        if not len(below):
            continue
        i = int(below[0])
        d = p.points[min(i + 1, len(p.points) - 1)] - p.points[max(i - 1, 0)]
        # the chain comes out of the vent: it opens the way the chain rolls
        _mouth(img, p.points[i], d / max(np.hypot(*d), 1e-6), rim, dark, rng)


def _layer(top, under, alpha):
    """The colour that, drawn with alpha over under, gives top → RGBA. Away
    from the layer it is under's, so filtering its edge blends to what lies
    beneath rather than to black."""
    shown = alpha[..., 0] > 1 / 512
    colour = under.copy()
    colour[shown] = np.clip((top[shown] - under[shown] * (1 - alpha[shown])) / alpha[shown], 0, 1)
    return np.concatenate([colour, alpha], axis=2)


def _deck(img, stretch, box, rng, wood, over):
    """A plank deck over the stretch, boards across it, posts at its sides;
    over takes each stamp's mask and box."""
    pts = np.asarray(stretch)
    def planks(d, ox, oy, k):
        for i in range(0, len(pts) - 1):
            (x0, y0), (x1, y1) = pts[i], pts[i + 1]
            ux, uy = x1 - x0, y1 - y0
            n = math.hypot(ux, uy) or 1
            ux, uy = ux / n, uy / n
            if i % 1 == 0:
                quad = T.rotated(x0, y0, ux, uy, [(0, -42), (n * 0.8, -42), (n * 0.8, 42), (0, 42)])
                d.polygon([((x - ox) * k, (y - oy) * k) for x, y in quad], fill=255)
    over(T.stamp(img, box, planks, props._noise_colour(wood, rng, 0.35), radius=1.2, depth=3, spec=0.15))
    def rails(d, ox, oy, k):
        for side in (-44, 44):
            line = []
            for i in range(len(pts) - 1):
                (x0, y0), (x1, y1) = pts[i], pts[i + 1]
                n = math.hypot(x1 - x0, y1 - y0) or 1
                line.append((x0 - (y1 - y0) / n * side, y0 + (x1 - x0) / n * side))
            d.line([((x - ox) * k, (y - oy) * k) for x, y in line], fill=255, width=int(7 * k), joint="curve")
            for x, y in line[::5]:
                d.ellipse([(x - 6 - ox) * k, (y - 6 - oy) * k, (x + 6 - ox) * k, (y + 6 - oy) * k], fill=255)
    over(T.stamp(img, box, rails, (0.32, 0.2, 0.1), radius=1.5, depth=3, spec=0.2))


CAVERN_SPOTS = [(0.1, 0.22, (0.3, 0.9, 1.0), 1.3), (0.9, 0.3, (0.75, 0.4, 1.0), 1.2),
                (0.86, 0.86, (0.3, 0.9, 1.0), 1.4), (0.5, 0.09, (0.75, 0.4, 1.0), 0.9),
                (0.3, 0.93, (0.95, 0.55, 1.0), 0.8)]


def cavern(seed=2024, pool=(0.13, 0.8), spots=CAVERN_SPOTS, floor=((0.36, 0.27, 0.2), (0.5, 0.4, 0.3)),
           shaft=(0.5, 0.45), folder=None, subtle=False):
    rng = np.random.default_rng(seed)
    big = A.fbm((H, W), (3, 4), 5, rng)
    ridged = 1 - np.abs(A.fbm((H, W), (6, 8), 5, rng) * 2 - 1)
    fine = A.fbm((H, W), (48, 64), 3, rng)
    # irregular cave walls round a wide floor
    d = _radius(0.5, 0.52, 0.56, 0.56)
    wall = A.smoothstep(0.78, 0.9, d + (big - 0.5) * 0.45)
    height = wall * (0.6 + 0.6 * ridged ** 2) + (1 - wall) * fine * 0.025
    light = _lit(A.blur_float(np.clip(height, 0, 1), 2.0), 260)
    rock = A.mix(np.array([0.07, 0.06, 0.09]), np.array([0.26, 0.22, 0.24]), (ridged ** 2)[..., None])
    earth = A.mix(np.array(floor[0]), np.array(floor[1]), fine[..., None])
    earth = earth * (0.9 + 0.2 * big[..., None])
    img = A.mix(earth, rock, wall[..., None]) * light[..., None]
    # damp darker patches and a few cracks in the floor
    damp = np.clip((A.fbm((H, W), (5, 7), 3, rng) - 0.55) * 3, 0, 1) * (1 - wall)
    img *= (1 - 0.25 * damp[..., None])
    crack = (np.abs(A.fbm((H, W), (7, 9), 4, rng) - 0.5) < 0.005) * (1 - wall)
    img *= (1 - 0.45 * A.blur_alpha(crack.astype(float), 0.6)[..., None])
    walk = T.trail(folder, 70) if folder else np.zeros((H, W))
    # the chain's floor is worn clear of pebbles
    peb = _pebbles(rng, 260, ((wall < 0.2) & (walk < 0.1)).astype(float), (2.0, 5.5), (0.5, 0.45, 0.42))
    img = img * (1 - peb[..., 3:4]) + peb[..., :3] * peb[..., 3:4]
    # an underground pool at the lower left
    pool_d = _radius(pool[0], pool[1], 0.14, 0.11) + (fine - 0.5) * 0.25
    pool = A.smoothstep(1.0, 0.9, pool_d) * (1 - A.blur_float(walk, 4))
    water = A.mix(np.array([0.05, 0.25, 0.3]), np.array([0.15, 0.55, 0.6]), np.clip(1 - pool_d, 0, 1)[..., None])
    ripple = (np.sin(pool_d * 40) * 0.5 + 0.5) ** 12 * 0.15
    water = water + A.planes((0.6, 0.9, 1.0), ripple)
    rim = np.exp(-((pool_d - 0.95) / 0.04) ** 2) * 0.5 * (1 - walk)
    img = A.mix(img, water, pool[..., None]) + (rim * 0.25)[..., None]
    # crystal clusters growing from the walls light the floor round them
    spots = [(*_clear(folder, cx, cy, 70 * sc), col, sc) for (cx, cy, col, sc) in spots]
    for (cx, cy, col, sc) in spots:
        img += A.planes(col, glow_at(cx, cy - 0.04, 0.12 * sc)) * 0.3
    for (cx, cy, col, sc) in spots:
        props.crystals(img, cx * W, cy * H, 100 * sc * 0.8, rng, colour=col)
    if folder:
        img = _cavern_trail(img, folder, subtle)
    # a shaft of light from a crack in the roof
    img *= (0.75 + 0.45 * glow_at(shaft[0], shaft[1], 0.45))[..., None]
    img *= vignette(0.55)[..., None]
    return np.clip(img, 0, 1)


def temple(seed=77, sun=(0.5, 0.47), block=(64, 128), stone=(0.62, 0.5, 0.35), inlay=(0.95, 0.72, 0.28),
           moss_level=0.55, folder=None, subtle=False, paving=(0.5, 0.45, 0.42)):
    rng = np.random.default_rng(seed)
    px, py = _pixels()
    # staggered sandstone blocks: what changes down the picture worked out
    # on a column, what changes across it on a row for the even block rows
    # and one for the odd, and the two put together on the frame
    bh, bw = block
    row = np.arange(H)[:, None] // bh
    odd = (row % 2) == 1
    fy = (np.arange(H)[:, None] % bh) / bh
    even, shifted = np.arange(W), np.arange(W) + bw // 2

    def across(f):
        """f of each pixel's column, shifted on the odd block rows, on the frame."""
        return np.where(odd, f(shifted)[None, :], f(even)[None, :])
    col = across(lambda x: x // bw)
    tint = rng.uniform(0.82, 1.12, size=(H // bh + 2, W // bw + 3))
    tone = tint[row, col]
    fine = A.fbm((H, W), (40, 52), 4, rng)
    big = A.fbm((H, W), (3, 4), 4, rng)
    edge = np.minimum(across(lambda x: np.minimum(x % bw / bw, 1 - x % bw / bw) * bw), np.minimum(fy, 1 - fy) * bh)
    mortar = A.smoothstep(2.5, 1.0, edge)
    top_lit = A.smoothstep(5, 0, fy * bh) + across(lambda x: A.smoothstep(5, 0, x % bw / bw * bw))
    bottom_dark = A.smoothstep(5, 0, (1 - fy) * bh) + across(lambda x: A.smoothstep(5, 0, (1 - x % bw / bw) * bw))
    sandstone = A.planes(stone, 0.78 + 0.35 * fine) * (0.85 + 0.3 * big[..., None])
    img = sandstone * (tone * (1 + 0.22 * top_lit - 0.3 * bottom_dark))[..., None]
    mortar_col = np.array([0.2, 0.15, 0.1])
    img = A.mix(img, mortar_col, mortar[..., None])
    moss = np.clip((A.fbm((H, W), (10, 13), 3, rng) - moss_level) * 5, 0, 1) * A.smoothstep(8, 0, edge)
    img = A.mix(img, np.array([0.2, 0.32, 0.1]), (moss * 0.7)[..., None])
    crack = np.abs(A.fbm((H, W), (9, 12), 4, rng) - 0.5) < 0.004
    img *= (1 - 0.4 * A.blur_alpha(crack.astype(float), 0.6)[..., None])
    # a gold sun inlaid in a ring of dark stone in the middle, painted on
    # the box that holds the dais: beyond it both leave the floor as it is
    cx, cy = sun[0] * W, sun[1] * H
    box = (slice(max(int(cy) - 176, 0), min(int(cy) + 177, H)), slice(max(int(cx) - 176, 0), min(int(cx) + 177, W)))
    bx, by = px[box], py[box]
    r = np.sqrt((bx - cx) ** 2 + (by - cy) ** 2)
    ang = np.arctan2(by - cy, bx - cx)
    dais = A.smoothstep(175, 170, r)
    part = A.mix(img[box], A.planes((0.22, 0.2, 0.22), 0.8 + 0.4 * fine[box]), (dais * 0.85)[..., None])
    ring = (np.abs(r - 158) < 6) | (np.abs(r - 128) < 3)
    rays = (r > 40) & (r < 120) & (np.cos(ang * 12) > 0.8 - 0.4 * (r < 60))
    glyphs = (r > 134) & (r < 152) & (np.cos(ang * 24) > 0.6)
    inlay_mask = A.blur_alpha((ring | rays | (r < 34) | glyphs).astype(float), 0.8)
    gold = A.bevel(inlay_mask, A.planes(inlay, 0.85 + 0.25 * fine[box]), radius=1.5, depth=3, spec=0.6)
    img[box] = part * (1 - gold[..., 3:4]) + gold[..., :3] * gold[..., 3:4]
    # carved frieze round the edge, with square pillars at the corners
    lit, shine, trim = _frieze()
    for band in FRIEZE:
        frieze = A.planes((0.4, 0.3, 0.2), 0.75 + 0.3 * fine[band])
        img[band] = np.clip(frieze * lit[band][..., None] + shine[band][..., None], 0, 1)
    img = A.mix(img, np.array([0.9, 0.72, 0.32]), trim[..., None])
    if folder:
        img = _temple_trail(img, folder, subtle, np.array(paving), np.array(inlay), fine)
    # the corner pillars stand where no chain rolls
    walk = T.trail(folder, 70) if folder else np.zeros((H, W))
    corners = [(cx_, cy_) for (cx_, cy_) in [(56, 56), (W - 56, 56), (56, H - 56), (W - 56, H - 56)]
               if walk[cy_ - 40:cy_ + 40, cx_ - 40:cx_ + 40].max() < 0.3]
    for box, a, lit, shine in _pillars(tuple(corners)):
        pl = np.clip(A.planes((0.55, 0.45, 0.32), 0.8 + 0.3 * fine[box]) * lit[..., None] + shine[..., None], 0, 1)
        img[box] = img[box] * (1 - a[..., None]) + pl * a[..., None]
    # fire bowls on the pillars light the floor
    for (cx_, cy_) in corners:
        g = glow_at(cx_ / W, cy_ / H, 0.28)
        img = img * (1 + 0.35 * g)[..., None] + A.planes((1.0, 0.7, 0.3), glow_at(cx_ / W, cy_ / H, 0.03) * 0.9)
    img *= vignette(0.6)[..., None]
    return np.clip(img, 0, 1)


# The frieze's strips along the four edges.
FRIEZE = [(slice(0, 44), slice(0, W)), (slice(H - 43, H), slice(0, W)), (slice(44, H - 43), slice(0, 44)),
          (slice(44, H - 43), slice(W - 43, W))]


@functools.lru_cache(maxsize=None)
def _frieze():
    """The carved frieze's light and the gold trim inside it, the same on
    every temple map: built once, read-only."""
    px, py = _pixels()
    motif = ((np.cos(px / 44.0 * 2 * math.pi) * np.cos(py / 44.0 * 2 * math.pi)) > 0.3).astype(float)
    lit, shine = A.bevel_light(A.blur_alpha(motif, 1.0), radius=2, depth=-3, spec=0.1, ambient=0.8)
    trim = ((np.abs(py - 44) < 3) | (np.abs(py - (H - 44)) < 3) | (np.abs(px - 44) < 3)
            | (np.abs(px - (W - 44)) < 3)) & ~((py < 41) | (py > H - 41) | (px < 41) | (px > W - 41))
    trim = A.blur_alpha(trim.astype(float), 0.8)
    for a in (lit, shine, trim):
        a.setflags(write=False)
    return lit, shine, trim


@functools.lru_cache(maxsize=None)
def _pillars(corners):
    """The corner pillars' shape and light, on a box round each pillar
    (beyond them the shape is empty): [(box, mask, lit, shine)], read-only.
    The light is worked out on the whole frame, as the pillars' blur sees
    them all."""
    def pillars(d, u):
        for (cx_, cy_) in corners:
            d.rounded_rectangle([(cx_ - 40) * 2, (cy_ - 40) * 2, (cx_ + 40) * 2, (cy_ + 40) * 2], radius=12, fill=255)
    mask = A.shape((W, H), pillars, factor=2)
    lit, shine = A.bevel_light(mask, radius=5, depth=4, spec=0.2)
    out = []
    for (cx_, cy_) in corners:
        box = (slice(cy_ - 50, cy_ + 50), slice(cx_ - 50, cx_ + 50))
        parts = [np.array(a[box]) for a in (mask, lit, shine)]
        for a in parts:
            a.setflags(write=False)
        out.append((box,) + tuple(parts))
    return out


def menu():
    rng = np.random.default_rng(5)
    x, y = _coords()
    sky = A.mix(np.array([0.16, 0.1, 0.35]), np.array([0.98, 0.55, 0.3]), (y ** 1.3)[..., None])
    sun = glow_at(0.5, 0.62, 0.12)
    sky = sky + A.planes((1.0, 0.85, 0.5), sun) + A.planes((1.0, 0.6, 0.3), glow_at(0.5, 0.62, 0.4) * 0.25)
    ang = np.arctan2(y - 0.62, x - 0.5)
    rays = (np.cos(ang * 18) * 0.5 + 0.5) ** 6 * np.exp(-np.sqrt((x - 0.5) ** 2 + (y - 0.62) ** 2) / 0.4) * 0.25
    sky = sky + A.planes((1.0, 0.8, 0.5), rays)
    clouds = np.clip((A.fbm((H, W), (3, 8), 5, rng) - 0.5) * 3, 0, 1) * A.smoothstep(0.6, 0.1, y)
    sky = A.mix(sky, np.array([1.0, 0.7, 0.6]), (clouds * 0.35)[..., None])
    # stars in the high sky
    stars = (rng.random((H, W)) > 0.9985) * A.smoothstep(0.35, 0.0, y)
    sky = sky + A.blur_alpha(stars.astype(float), 0.6)[..., None] * 0.9
    img = sky
    # layered jungle hills
    for depth, (base, amp, col) in enumerate([(0.66, 0.06, (0.35, 0.2, 0.35)), (0.72, 0.07, (0.2, 0.12, 0.22)),
                                             (0.8, 0.08, (0.08, 0.06, 0.1))]):
        ridge = base - amp * A.value_noise((1, W), (1, 12 + depth * 8), rng)[0] \
            - 0.02 * A.value_noise((1, W), (1, 80), rng)[0]
        if depth == 1:
            # the stepped pyramid stands on the middle ridge
            xs = np.arange(W) / W
            steps = np.floor(np.clip(0.22 - np.abs(xs - 0.5), 0, 1) / 0.025) * 0.028
            ridge = np.minimum(ridge, 0.7 - steps)
            top = np.abs(xs - 0.5) < 0.022
            ridge = np.where(top, np.minimum(ridge, 0.7 - steps.max() - 0.05), ridge)
        mask = A.blur_alpha((y > ridge[None, :]).astype(float), 0.7)
        haze = A.mix(np.asarray(col), np.array([0.95, 0.55, 0.4]), 0.25 * (2 - depth) / 2)
        img = A.mix(img, haze, mask[..., None])
    # foreground leaves at the corners
    def leaves(d, u):
        for (bx, by, a0) in [(0, 768, -0.3), (1024, 768, math.pi + 0.3), (0, 700, -0.7), (1024, 680, math.pi + 0.8)]:
            for k in range(5):
                ang = a0 - 0.35 * k + rng.uniform(-0.1, 0.1)
                length = rng.uniform(180, 300)
                tx, ty = bx + math.cos(ang) * length, by + math.sin(ang) * length
                nx, ny = -math.sin(ang) * 26, math.cos(ang) * 26
                mx, my = (bx + tx) / 2, (by + ty) / 2
                d.polygon([(bx * 2, by * 2), ((mx + nx) * 2, (my + ny) * 2), (tx * 2, ty * 2),
                           ((mx - nx) * 2, (my - ny) * 2)], fill=255)

    leaf = A.shape((W, H), leaves, factor=2)
    img = A.mix(img, np.array([0.03, 0.08, 0.04]), leaf[..., None])
    img *= vignette(0.45)[..., None]
    return np.clip(img, 0, 1)


def lagoon(seed=314, centre=(0.5, 0.46), size=(0.33, 0.3), island=(0.62, 0.42),
           sea=((0.35, 0.8, 0.75), (0.03, 0.32, 0.45)), coral=0, folder=None, subtle=False, fronds=True):
    rng = np.random.default_rng(seed)
    x, y = _coords()
    fine = A.fbm((H, W), (40, 52), 4, rng)
    big = A.fbm((H, W), (4, 5), 4, rng)
    # warm sand with wind ripples
    ripple = (np.sin((x * 90 + y * 30) + big * 8) * 0.5 + 0.5) ** 3
    sand = A.mix(np.array([0.78, 0.66, 0.45]), np.array([0.93, 0.84, 0.62]), fine[..., None])
    img = sand * (0.9 + 0.08 * ripple[..., None] + 0.1 * big[..., None])
    # the lagoon in the middle, deep in the centre, shallow at the rim
    d = _radius(centre[0], centre[1], size[0], size[1]) + (big - 0.5) * 0.35
    water = A.smoothstep(1.0, 0.93, d)
    # the chain rolls on a sandbar: no water under it
    walk = T.trail(folder, 66) if folder else np.zeros((H, W))
    bar = A.blur_float(T.trail(folder, 96), 5) if folder else walk
    lake = water
    water = water * (1 - bar)
    depth = np.clip(1 - d, 0, 1)
    sea = A.mix(np.array(sea[0]), np.array(sea[1]), (depth ** 0.6)[..., None])
    caustic = (np.abs(A.fbm((H, W), (14, 18), 3, rng) - 0.5) < 0.02) * 0.25
    sea = sea + A.planes((0.8, 1.0, 1.0), A.blur_alpha(caustic.astype(float), 0.8)) * 0.5
    foam = np.exp(-((d - 0.97) / 0.025) ** 2) * 0.6 * (1 - bar)
    if folder:
        # surf along the sandbar's edge where it meets the water
        foam = foam + np.exp(-((bar - 0.25) / 0.12) ** 2) * lake * 0.35
    if coral:
        # coral heads in the shallows
        reef = np.clip((A.fbm((H, W), (12, 16), 3, rng) - 0.6) * 6, 0, 1) * A.smoothstep(0.45, 0.75, d) * water
        sea = A.mix(sea, A.planes((0.95, 0.45, 0.45), 0.8 + 0.4 * fine), (reef * coral)[..., None])
    img = A.mix(img, sea, water[..., None]) + foam[..., None]
    # the island with its grass and a ring of pebbles
    di = _radius(island[0], island[1], 0.08, 0.08) + (fine - 0.5) * 0.3
    isle = A.smoothstep(1.0, 0.9, di)
    grass = A.mix(np.array([0.2, 0.45, 0.15]), np.array([0.38, 0.6, 0.2]), fine[..., None])
    img = A.mix(img, A.mix(sand, grass, A.smoothstep(0.85, 0.6, di)[..., None]), isle[..., None])
    if folder:
        img = _lagoon_trail(img, folder, subtle, walk, lake)
    # palm fronds casting shade from the corners
    def frond_shapes(d_, u):
        for (bx, by) in [(0, 0), (W, 0), (W, H), (0, H)]:
            for k in range(7):
                ang = math.atan2(H / 2 - by, W / 2 - bx) + rng.uniform(-0.9, 0.9)
                length = rng.uniform(140, 230)
                tx, ty = bx + math.cos(ang) * length, by + math.sin(ang) * length
                nx, ny = -math.sin(ang) * 18, math.cos(ang) * 18
                mx, my = (bx + tx) / 2, (by + ty) / 2
                d_.polygon([(bx * 2, by * 2), ((mx + nx) * 2, (my + ny) * 2), (tx * 2, ty * 2),
                            ((mx - nx) * 2, (my - ny) * 2)], fill=255)
    if fronds:
        leaf = A.shape((W, H), frond_shapes, factor=2)
        img = A.mix(img, A.planes((0.08, 0.25, 0.1), 0.7 + 0.5 * fine), (leaf * 0.9)[..., None])
    img *= (0.85 + 0.3 * glow_at(0.35, 0.2, 0.6))[..., None]
    img *= vignette(0.45)[..., None]
    return np.clip(img, 0, 1)


def volcano(seed=666, crater=(0.5, 0.14), rock_tones=((0.12, 0.1, 0.1), (0.32, 0.27, 0.25)),
            lava_tones=((0.9, 0.25, 0.02), (1.0, 0.85, 0.3)), ash_amount=0.45, folder=None, subtle=False,
            flow_width=0.018):
    rng = np.random.default_rng(seed)
    y = _coords()[1]
    big = A.fbm((H, W), (3, 4), 5, rng)
    ridged = 1 - np.abs(A.fbm((H, W), (8, 10), 5, rng) * 2 - 1)
    fine = A.fbm((H, W), (50, 64), 3, rng)
    # basalt slopes rising to the crater at the top
    dc = ((_axes()[0] - crater[0]) / 0.5) ** 2 + ((_axes()[1] - crater[1] - 0.02) / 0.45) ** 2
    np.sqrt(dc, out=dc)
    height = np.clip(1.1 - dc, 0, 1) * 0.8 + ridged * 0.25 + fine * 0.05
    light = _lit(A.blur_float(height, 2.0), 220)
    rock = A.mix(np.array(rock_tones[0]), np.array(rock_tones[1]), (ridged ** 1.5)[..., None])
    img = rock * (0.8 + 0.3 * big[..., None]) * light[..., None]
    # ash drifts in the hollows
    ash = np.clip((A.fbm((H, W), (6, 8), 4, rng) - 0.5) * 4, 0, 1) * (1 - ridged)
    img = A.mix(img, np.array([0.45, 0.43, 0.42]), (ash * ash_amount)[..., None])
    # lava rivers down the slopes and a glowing crater
    flow = np.abs(A.fbm((H, W), (5, 6), 4, rng) - 0.5) < flow_width + 0.02 * (1 - y)
    river = A.blur_alpha(flow.astype(float), 1.2) * A.smoothstep(0.95, 0.3, y)
    # the lava keeps clear of the chain's causeway
    clear = 1 - A.blur_float(T.trail(folder, 120), 6) if folder else 1.0
    river = river * clear
    lava = A.mix(np.array(lava_tones[0]), np.array(lava_tones[1]), fine[..., None])
    img = A.mix(img, lava, river[..., None])
    img += A.planes((1.0, 0.35, 0.05), A.blur_alpha(river, 6.0) * 0.35)
    pit = A.smoothstep(0.3, 0.18, _radius(crater[0], crater[1], 0.14, 0.1) * 0.3)
    img = A.mix(img, lava * 1.1, (pit * clear)[..., None])
    img += A.planes((0.9, 0.35, 0.05), glow_at(crater[0], crater[1], 0.22)) * 0.6
    if folder:
        img = _volcano_trail(img, folder, subtle, fine, np.array(lava_tones[0]))
    # embers in the air
    embers = (rng.random((H, W)) > 0.9992) * A.smoothstep(0.9, 0.2, y)
    img += A.planes((1.0, 0.6, 0.2), A.blur_alpha(embers.astype(float), 0.8))
    img *= vignette(0.55)[..., None]
    return np.clip(img, 0, 1)


def time_of_day(img, when):
    """Grades a day-lit picture to another time: the colour of the light and
    a glow low in the sky at one side. The field stays bright enough for the
    balls to stand out."""
    if when == "day":
        return img
    tint, glow, side = {"dusk": ((1.05, 0.78, 0.62), (1.0, 0.45, 0.15), 0.95),
                        "night": ((0.5, 0.6, 0.95), (0.35, 0.45, 0.9), 0.2),
                        "dawn": ((1.0, 0.86, 0.9), (1.0, 0.6, 0.7), 0.05)}[when]
    img = img * np.array(tint) + A.planes(glow, glow_at(side, 0.0, 0.7)) * 0.25
    if when == "night":
        # moonlight from above keeps the middle readable
        img *= (0.85 + 0.35 * glow_at(0.5, 0.35, 0.6))[..., None]
    return np.clip(img, 0, 1)


AMETHYST = [(0.15, 0.25, (0.7, 0.35, 1.0), 1.2), (0.88, 0.22, (0.85, 0.5, 1.0), 1.3),
            (0.82, 0.88, (0.6, 0.3, 0.95), 1.2), (0.45, 0.08, (0.9, 0.6, 1.0), 1.0),
            (0.12, 0.9, (0.7, 0.35, 1.0), 0.9)]
GLOWWORMS = [(0.2, 0.08, (0.4, 1.0, 0.5), 1.0), (0.5, 0.06, (0.5, 1.0, 0.6), 1.1),
             (0.8, 0.08, (0.4, 1.0, 0.5), 1.0), (0.05, 0.6, (0.3, 0.9, 0.7), 0.9),
             (0.95, 0.6, (0.3, 0.9, 0.7), 0.9)]
SPRING = [(0.08, 0.15, (0.3, 0.9, 1.0), 1.1), (0.92, 0.15, (0.3, 0.9, 1.0), 1.1),
          (0.5, 0.92, (0.5, 0.95, 1.0), 1.3), (0.1, 0.9, (0.95, 0.55, 1.0), 0.8)]

def _props(*items):
    """(kind, x, y in 0..1, radius in pixels[, options])."""
    return [(i[0], i[1], i[2], i[3], i[4] if len(i) > 4 else {}) for i in items]


COURT = _props(*[("column", x, y, 30) for x, y in [(0.1, 0.12), (0.9, 0.12), (0.1, 0.5), (0.9, 0.5), (0.1, 0.88),
                                                  (0.9, 0.88), (0.35, 0.12), (0.65, 0.12)]],
               ("statue", 0.5, 0.55, 48))
SHRINE = _props(("statue", 0.5, 0.4, 56), ("brazier", 0.08, 0.1, 22), ("brazier", 0.92, 0.1, 22),
                ("brazier", 0.08, 0.9, 22), ("brazier", 0.92, 0.9, 22), ("roots", 0.85, 0.5, 40))
# The altar stands between the crescent's horns, below the heads-up bar.
MOON = _props(("altar", 0.76, 0.3, 70), ("moon_glint", 0.5, 0.5, 60), ("column", 0.2, 0.12, 28),
              ("column", 0.8, 0.12, 28), ("column", 0.2, 0.85, 28), ("column", 0.8, 0.85, 28))
STAIR = _props(("stairs", 0.5, 0.1, 70), ("stairs", 0.5, 0.55, 60), ("statue", 0.12, 0.88, 40),
               ("statue", 0.88, 0.88, 40), ("brazier", 0.5, 0.88, 24))
JUNGLE = _props(("roots", 0.1, 0.15, 60), ("roots", 0.9, 0.2, 55), ("roots", 0.5, 0.5, 55), ("roots", 0.15, 0.85, 50),
                ("roots", 0.85, 0.85, 60), ("column", 0.3, 0.3, 26), ("column", 0.7, 0.6, 26))
DAWN = _props(("gate", 0.5, 0.3, 95), ("brazier", 0.25, 0.1, 22), ("brazier", 0.75, 0.1, 22),
              ("stairs", 0.5, 0.85, 45), ("column", 0.1, 0.5, 26), ("column", 0.9, 0.5, 26))
TWIN = _props(("pool", 0.27, 0.4, 60), ("pool", 0.73, 0.4, 60), ("stalagmite", 0.5, 0.15, 34),
              ("stalagmite", 0.5, 0.5, 38), ("stalagmite", 0.1, 0.6, 30), ("stalagmite", 0.9, 0.6, 30))
GEODES = _props(("geode", 0.5, 0.3, 60), ("geode", 0.15, 0.6, 48), ("geode", 0.85, 0.6, 48),
                ("geode", 0.5, 0.85, 40), ("stalagmite", 0.3, 0.15, 26))
SPRING_PROPS = _props(("pool", 0.5, 0.42, 100), ("pool", 0.2, 0.75, 45), ("stalagmite", 0.12, 0.3, 30),
                      ("stalagmite", 0.88, 0.3, 30), ("stalagmite", 0.8, 0.75, 28))
MINE = _props(("rails", 0.5, 0.12, 120), ("rails", 0.5, 0.6, 90, dict(angle=0.5)), ("timber", 0.2, 0.35, 44),
              ("timber", 0.8, 0.35, 44), ("timber", 0.2, 0.8, 44), ("timber", 0.8, 0.8, 44),
              ("stalagmite", 0.5, 0.35, 24))
GLOW = _props(*[("glowworms", x, y, 70) for x, y in [(0.15, 0.15), (0.5, 0.1), (0.85, 0.15), (0.3, 0.5),
                                                     (0.7, 0.5)]],
              ("pool", 0.5, 0.82, 55), ("stalagmite", 0.1, 0.75, 28), ("stalagmite", 0.9, 0.75, 28))
REEF = _props(*[("coral", x, y, 42) for x, y in [(0.15, 0.2), (0.85, 0.2), (0.5, 0.45), (0.2, 0.7), (0.8, 0.7),
                                                 (0.35, 0.1), (0.65, 0.1)]],
              ("rock", 0.5, 0.85, 26))
SUNSET = _props(("pier", 0.5, 0.88, 90, dict(angle=-math.pi / 2)), ("boat", 0.25, 0.55, 40),
                ("boat", 0.75, 0.45, 36, dict(angle=-0.4)), ("palm", 0.9, 0.1, 55), ("rock", 0.1, 0.1, 30))
COVE = _props(("moon_glint", 0.5, 0.4, 80), ("boat", 0.5, 0.8, 36, dict(angle=0.1)), ("rock", 0.15, 0.12, 34),
              ("rock", 0.85, 0.12, 34), ("rock", 0.1, 0.8, 30), ("rock", 0.9, 0.8, 30), ("palm", 0.5, 0.1, 45))
ISLES = _props(*[("palm", x, y, 52) for x, y in [(0.2, 0.5), (0.5, 0.5), (0.8, 0.5), (0.35, 0.15), (0.65, 0.15),
                                                 (0.1, 0.85), (0.9, 0.85)]],
               ("boat", 0.5, 0.85, 34))
MIST = _props(*[("reeds", x, y, 55) for x, y in [(0.1, 0.15), (0.9, 0.15), (0.3, 0.5), (0.7, 0.5), (0.1, 0.85),
                                                 (0.9, 0.85)]],
              ("rock", 0.5, 0.2, 28), ("boat", 0.5, 0.85, 34, dict(angle=-0.2)))
CRATERS = _props(("crater", 0.29, 0.4, 75), ("crater", 0.71, 0.4, 75), ("vent", 0.5, 0.6, 30),
                 ("vent", 0.1, 0.8, 26), ("vent", 0.9, 0.8, 26), ("rock", 0.5, 0.1, 28))
ASH = _props(*[("dead_tree", x, y, 48) for x, y in [(0.1, 0.15), (0.9, 0.15), (0.3, 0.45), (0.7, 0.45),
                                                    (0.12, 0.8), (0.88, 0.8), (0.5, 0.15)]],
             ("rock", 0.5, 0.7, 26), ("vent", 0.3, 0.8, 22))
NIGHT = _props(("bonfire", 0.5, 0.45, 40), ("bonfire", 0.15, 0.15, 30), ("bonfire", 0.85, 0.15, 30),
               ("rock", 0.1, 0.7, 30), ("rock", 0.9, 0.7, 30), ("dead_tree", 0.5, 0.1, 40))
OBSIDIAN = _props(*[("obsidian", x, y, 80) for x, y in [(0.1, 0.3), (0.9, 0.3), (0.5, 0.25), (0.3, 0.7),
                                                        (0.7, 0.7), (0.5, 0.6)]])
SUMMIT = _props(("crater", 0.5, 0.35, 110), ("vent", 0.15, 0.2, 28), ("vent", 0.85, 0.2, 28),
                ("vent", 0.15, 0.75, 28), ("vent", 0.85, 0.75, 28), ("obsidian", 0.3, 0.85, 60),
                ("obsidian", 0.7, 0.85, 60))

# Each map's picture: the theme's painter, what it varies, the time of day
# and the props it stands round the paths.
MAPS = {
    "temple": (temple, {}, "day", []),
    "cavern": (cavern, {}, "day", []),
    "lagoon": (lagoon, {}, "day", []),
    "volcano": (volcano, {}, "day", []),
    "temple_court": (temple, dict(seed=78, sun=(0.5, 0.62), block=(48, 96), stone=(0.7, 0.6, 0.45),
                                  paving=(0.58, 0.55, 0.5)), "day", COURT),
    "temple_dusk": (temple, dict(seed=79, sun=(0.5, 0.6), stone=(0.6, 0.45, 0.35), paving=(0.42, 0.3, 0.26)), "dusk",
                    SHRINE),
    "temple_moon": (temple, dict(seed=80, sun=(0.5, 0.3), block=(64, 96), stone=(0.5, 0.52, 0.58),
                                 inlay=(0.85, 0.88, 0.95), paving=(0.3, 0.32, 0.4)), "night", MOON),
    "temple_stair": (temple, dict(seed=81, sun=(0.5, 0.35), block=(32, 128), stone=(0.62, 0.4, 0.3),
                                  paving=(0.8, 0.66, 0.4)), "day", STAIR),
    "temple_jungle": (temple, dict(seed=82, sun=(0.3, 0.7), stone=(0.5, 0.48, 0.36), moss_level=0.42,
                                   paving=(0.46, 0.4, 0.3)), "day", JUNGLE),
    "temple_dawn": (temple, dict(seed=83, sun=(0.55, 0.42), block=(80, 160), stone=(0.68, 0.5, 0.45),
                                 paving=(0.66, 0.58, 0.55)), "dawn", DAWN),
    "cavern_twin": (cavern, dict(seed=2025, pool=(0.5, 0.85), shaft=(0.5, 0.3)), "day", TWIN),
    "cavern_amethyst": (cavern, dict(seed=2026, pool=(0.85, 0.15), spots=AMETHYST,
                                     floor=((0.3, 0.24, 0.3), (0.45, 0.36, 0.42))), "day", GEODES),
    "cavern_deep": (cavern, dict(seed=2027, pool=(0.5, 0.2), floor=((0.28, 0.24, 0.2), (0.4, 0.34, 0.26)), spots=[]),
                    "night", MINE),
    "cavern_spring": (cavern, dict(seed=2028, pool=(0.52, 0.55), spots=SPRING,
                                   floor=((0.34, 0.3, 0.24), (0.48, 0.44, 0.36))), "day", SPRING_PROPS),
    "cavern_glow": (cavern, dict(seed=2029, pool=(0.8, 0.82), spots=GLOWWORMS, shaft=(0.3, 0.6)), "dusk", GLOW),
    "lagoon_reef": (lagoon, dict(seed=315, centre=(0.5, 0.42), size=(0.4, 0.34), island=(0.5, 0.64), coral=1.0,
                                 sea=((0.3, 0.85, 0.85), (0.02, 0.35, 0.55))), "day", REEF),
    "lagoon_sunset": (lagoon, dict(seed=316, centre=(0.5, 0.38), size=(0.42, 0.28), island=(0.75, 0.3),
                                   fronds=False), "dusk", SUNSET),
    "lagoon_moon": (lagoon, dict(seed=317, centre=(0.5, 0.45), size=(0.3, 0.34), island=(0.5, 0.2)), "night", COVE),
    "lagoon_isles": (lagoon, dict(seed=318, centre=(0.5, 0.4), size=(0.44, 0.36), island=(0.3, 0.55), coral=0.5,
                                  fronds=False), "day", ISLES),
    "lagoon_mist": (lagoon, dict(seed=319, centre=(0.45, 0.5), size=(0.38, 0.3), island=(0.7, 0.62),
                                 sea=((0.55, 0.8, 0.75), (0.2, 0.45, 0.5))), "dawn", MIST),
    "volcano_twin": (volcano, dict(seed=667, crater=(0.3, 0.2)), "day", CRATERS),
    "volcano_ash": (volcano, dict(seed=668, crater=(0.75, 0.12), ash_amount=0.9,
                                  rock_tones=((0.22, 0.2, 0.2), (0.45, 0.42, 0.4))), "day", ASH),
    "volcano_night": (volcano, dict(seed=669, crater=(0.5, 0.4), flow_width=0.01), "night", NIGHT),
    "volcano_obsidian": (volcano, dict(seed=670, crater=(0.5, 0.1), rock_tones=((0.05, 0.05, 0.08), (0.2, 0.2, 0.28)),
                                       lava_tones=((0.95, 0.4, 0.05), (1.0, 0.9, 0.4))), "dusk", OBSIDIAN),
    "volcano_summit": (volcano, dict(seed=671, crater=(0.25, 0.12), ash_amount=0.2, flow_width=0.028,
                                     lava_tones=((1.0, 0.3, 0.0), (1.0, 0.95, 0.5))), "dawn", SUMMIT),
}
THEMES = {temple: "temple", cavern: "cavern", lagoon: "lagoon", volcano: "volcano"}
# The stage map shows each adventure stage by its theme's first map.
STAGE_PICTURES = ["temple", "cavern", "lagoon", "volcano"]
NAMES = ["menu"] + list(MAPS)
PARTS = len(NAMES)


def _sprite(out, name, image, h, w, rects=None):
    """The sprite of a picture in the top h rows of a w-wide square texture:
    one frame of it all, or one frame for each rect (x0, y0, x1, y1 in
    pixels)."""
    rects = rects or [(0, 0, w, h)]
    frames = "".join("\t\tFrame\n\t\t{\n\t\t\tMaterial = 0\n\t\t\tRect = [ %g, %g, %g, %g ]\n\t\t}\n"
                     % tuple(v / w for v in r) for r in rects)
    text = ("// Generated by tools/art; do not edit.\nFilter = true\nMipmap = false\n"
            "Material_0 = ~data/images/%s\nAnim Background\n{\n\tSubAnim Background\n\t{\n%s\t}\n}\n"
            % (image, frames))
    A.write_if_changed(os.path.join(out, "data/sprites/backgrounds/%s.spr" % name), text.encode())


def _square(rows):
    """The rows on a square texture; the unused rows repeat the last one, so
    filtering at the edge stays clean."""
    h, w = rows.shape[:2]
    return np.concatenate([rows, np.repeat(rows[h - 1:h], w - h, axis=0)])


def _write(out, name, img):
    """The picture in the top rows of a square texture, and its sprite."""
    h, w = img.shape[:2]
    rows = np.asarray(A.to_image(img))
    A.save_jpg(out, "data/images/%s.jpg" % name, Image.fromarray(_square(rows), "RGB"), quality=88)
    _sprite(out, name, "%s.jpg" % name, h, w)


def _write_covers(out, name, layer, boxes):
    """The covers over the hidden stretches, laid out as the backdrop: a PNG
    with alpha, kept only in the boxes the play field draws (the rest packs
    to nearly nothing), and a sprite with a frame for each box."""
    h, w = layer.shape[:2]
    rows = np.asarray(A.to_image(layer)).copy()
    keep = np.zeros((h, w), bool)
    for x0, y0, x1, y1 in boxes:
        keep[y0:y1, x0:x1] = True
    rows[~keep] = 0
    A.save_png(out, "data/images/%s.png" % name, Image.fromarray(_square(rows), "RGBA"))
    _sprite(out, name, "%s.png" % name, h, w, boxes)


def picture(name):
    """The map's backdrop: its theme's ground with the chain's terrain, the
    tunnels where paths go under, its props, at its time of day; and the
    covers drawn over the hidden balls (RGBA), None without hidden stretches."""
    paint, options, when, items = MAPS[name]
    rng = np.random.default_rng(options.get("seed", 0) + 1000)
    img = paint(folder=name, subtle=name in STAGE_PICTURES, **options)  # a new picture, painted on in place
    covers = _tunnels(img, name, THEMES[paint], rng)
    _entry_mouths(img, name, THEMES[paint])
    props.place(img, name, items, rng)
    if covers is not None:
        covers[..., :3] = time_of_day(covers[..., :3], when)
    return time_of_day(np.clip(img, 0, 1, out=img), when), covers


def generate(out, part=0):
    name = NAMES[part]
    if name == "menu":
        _write(out, "bg_menu", menu())
        return
    img, covers = picture(name)
    _write(out, "bg_" + name, img)
    if covers is not None:
        _write_covers(out, "bg_%s_covers" % name, covers, makepaths.cover_boxes(mapset.BY_FOLDER[name]))
    # The stage map shows each stage at about half size: a half-size picture
    # holds a quarter of the texture memory of the full one.
    # No ball rolls there: the covers are painted in.
    if name in STAGE_PICTURES:
        if covers is not None:
            img = img * (1 - covers[..., 3:]) + covers[..., :3] * covers[..., 3:]
        _write(out, "bg_%s_small" % name, A.downsample(img, 2))


if __name__ == "__main__":
    # A part of the art tools, not a program: it says so and writes nothing.
    import argparse
    argparse.ArgumentParser(description=__doc__, epilog="Used by tools/art/generate.py OUT "
                            "[--only backgrounds], which paints the maps' pictures.").parse_args()
    print("Nothing to do on its own: run tools/art/generate.py OUT --only backgrounds.")
