"""Backgrounds: the 25 maps, variants of four themes (temple, cavern, lagoon,
volcano), and the menu backdrop, painted from noise and shapes at 1024×768."""

import math
import os

import numpy as np
from PIL import Image

import artlib as A

W, H = 1024, 768


def _coords():
    x, y = np.meshgrid(np.arange(W) / W, np.arange(H) / H)
    return x, y


def vignette(strength=0.55):
    x, y = _coords()
    d = np.sqrt(((x - 0.5) / 0.62) ** 2 + ((y - 0.5) / 0.6) ** 2)
    return 1 - strength * A.smoothstep(0.45, 1.25, d)


def glow_at(px, py, radius):
    x, y = _coords()
    d = np.sqrt((x - px) ** 2 + ((y - py) * H / W) ** 2)
    return np.exp(-(d / radius) ** 2)


def crystals(rng, cx, cy, colour, count=7, scale=1.0):
    """A cluster of bevelled crystal shards; → RGBA layer and a glow mask."""
    def draw(d, u):
        for i in range(count):
            ang = -math.pi / 2 + rng.uniform(-0.9, 0.9)
            length = rng.uniform(40, 110) * scale
            wid = rng.uniform(10, 22) * scale
            bx, by = cx * W + rng.uniform(-30, 30) * scale, cy * H + rng.uniform(-10, 10) * scale
            tx, ty = bx + math.cos(ang) * length, by + math.sin(ang) * length
            nx, ny = -math.sin(ang) * wid / 2, math.cos(ang) * wid / 2
            mx, my = bx + math.cos(ang) * length * 0.75, by + math.sin(ang) * length * 0.75
            d.polygon([(p[0] * 2, p[1] * 2) for p in
                       [(bx + nx, by + ny), (mx + nx, my + ny), (tx, ty), (mx - nx, my - ny), (bx - nx, by - ny)]],
                      fill=255)

    mask = A.shape((W, H), draw, factor=2)
    x, y = _coords()
    shade = np.clip(0.6 + 0.6 * np.sin((x * 40 + y * 25)), 0.3, 1.3)
    col = np.asarray(colour)[None, None, :] * shade[..., None]
    layer = A.bevel(mask, np.clip(col, 0, 1), radius=3, depth=3, spec=0.9, shine=20, ambient=0.55)
    return layer, mask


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
    return A.bevel(mask, np.asarray(colour)[None, None, :] * tone[..., None], radius=1.5, depth=3, spec=0.25)


CAVERN_SPOTS = [(0.1, 0.22, (0.3, 0.9, 1.0), 1.3), (0.9, 0.3, (0.75, 0.4, 1.0), 1.2),
                (0.86, 0.86, (0.3, 0.9, 1.0), 1.4), (0.5, 0.09, (0.75, 0.4, 1.0), 0.9),
                (0.3, 0.93, (0.95, 0.55, 1.0), 0.8)]


def cavern(seed=2024, pool=(0.13, 0.8), spots=CAVERN_SPOTS, floor=((0.36, 0.27, 0.2), (0.5, 0.4, 0.3)),
           shaft=(0.5, 0.45)):
    rng = np.random.default_rng(seed)
    x, y = _coords()
    big = A.fbm((H, W), (3, 4), 5, rng)
    ridged = 1 - np.abs(A.fbm((H, W), (6, 8), 5, rng) * 2 - 1)
    fine = A.fbm((H, W), (48, 64), 3, rng)
    # irregular cave walls round a wide floor
    d = np.sqrt(((x - 0.5) / 0.56) ** 2 + ((y - 0.52) / 0.56) ** 2)
    wall = A.smoothstep(0.78, 0.9, d + (big - 0.5) * 0.45)
    height = wall * (0.6 + 0.6 * ridged ** 2) + (1 - wall) * fine * 0.025
    light = _lit(A.blur_float(np.clip(height, 0, 1), 2.0), 260)
    rock = A.mix(np.array([0.07, 0.06, 0.09]), np.array([0.26, 0.22, 0.24]), (ridged ** 2)[..., None])
    earth = A.mix(np.array(floor[0]), np.array(floor[1]), fine[..., None])
    earth = earth * (0.9 + 0.2 * big[..., None])
    img = A.mix(earth, rock, wall[..., None]) * light[..., None]
    # damp darker patches and a few cracks in the floor
    damp = np.clip((A.fbm((H, W), (5, 7), 3, rng) - 0.55) * 3, 0, 1) * (1 - wall)
    img = img * (1 - 0.25 * damp[..., None])
    crack = (np.abs(A.fbm((H, W), (7, 9), 4, rng) - 0.5) < 0.005) * (1 - wall)
    img = img * (1 - 0.45 * A.blur_alpha(crack.astype(float), 0.6)[..., None])
    peb = _pebbles(rng, 260, (wall < 0.2).astype(float), (2.0, 5.5), (0.5, 0.45, 0.42))
    img = img * (1 - peb[..., 3:4]) + peb[..., :3] * peb[..., 3:4]
    # an underground pool at the lower left
    pool_d = np.sqrt(((x - pool[0]) / 0.14) ** 2 + ((y - pool[1]) / 0.11) ** 2) + (fine - 0.5) * 0.25
    pool = A.smoothstep(1.0, 0.9, pool_d)
    water = A.mix(np.array([0.05, 0.25, 0.3]), np.array([0.15, 0.55, 0.6]), np.clip(1 - pool_d, 0, 1)[..., None])
    ripple = (np.sin(pool_d * 40) * 0.5 + 0.5) ** 12 * 0.15
    water = water + ripple[..., None] * np.array([0.6, 0.9, 1.0])
    rim = np.exp(-((pool_d - 0.95) / 0.04) ** 2) * 0.5
    img = A.mix(img, water, pool[..., None]) + (rim * 0.25)[..., None]
    # crystal clusters growing from the walls light the floor round them
    for (cx, cy, col, sc) in spots:
        img = img + (glow_at(cx, cy - 0.04, 0.12 * sc)[..., None] * np.asarray(col)) * 0.3
    for (cx, cy, col, sc) in spots:
        layer, _ = crystals(rng, cx, cy, col, count=6, scale=sc * 0.8)
        img = img * (1 - layer[..., 3:4]) + layer[..., :3] * layer[..., 3:4]
    # a shaft of light from a crack in the roof
    img = img * (0.75 + 0.45 * glow_at(shaft[0], shaft[1], 0.45))[..., None]
    img = img * vignette(0.55)[..., None]
    return np.clip(img, 0, 1)


def temple(seed=77, sun=(0.5, 0.47), block=(64, 128), stone=(0.62, 0.5, 0.35), inlay=(0.95, 0.72, 0.28),
           moss_level=0.55):
    rng = np.random.default_rng(seed)
    x, y = _coords()
    px, py = np.meshgrid(np.arange(W), np.arange(H))
    # staggered sandstone blocks
    bh, bw = block
    row = py // bh
    shift = (row % 2) * (bw // 2)
    col = (px + shift) // bw
    fx = ((px + shift) % bw) / bw
    fy = (py % bh) / bh
    tint = rng.uniform(0.82, 1.12, size=(H // bh + 2, W // bw + 3))
    tone = tint[row, col]
    fine = A.fbm((H, W), (40, 52), 4, rng)
    big = A.fbm((H, W), (3, 4), 4, rng)
    ex = np.minimum(fx, 1 - fx) * bw
    ey = np.minimum(fy, 1 - fy) * bh
    edge = np.minimum(ex, ey)
    mortar = A.smoothstep(2.5, 1.0, edge)
    top_lit = A.smoothstep(5, 0, fy * bh) + A.smoothstep(5, 0, fx * bw)
    bottom_dark = A.smoothstep(5, 0, (1 - fy) * bh) + A.smoothstep(5, 0, (1 - fx) * bw)
    sandstone = np.array(stone) * (0.78 + 0.35 * fine[..., None]) * (0.85 + 0.3 * big[..., None])
    img = sandstone * (tone * (1 + 0.22 * top_lit - 0.3 * bottom_dark))[..., None]
    mortar_col = np.array([0.2, 0.15, 0.1])
    img = A.mix(img, mortar_col, mortar[..., None])
    moss = np.clip((A.fbm((H, W), (10, 13), 3, rng) - moss_level) * 5, 0, 1) * A.smoothstep(8, 0, edge)
    img = A.mix(img, np.array([0.2, 0.32, 0.1]), (moss * 0.7)[..., None])
    crack = np.abs(A.fbm((H, W), (9, 12), 4, rng) - 0.5) < 0.004
    img = img * (1 - 0.4 * A.blur_alpha(crack.astype(float), 0.6)[..., None])
    # a gold sun inlaid in a ring of dark stone in the middle
    cx, cy = sun[0] * W, sun[1] * H
    r = np.sqrt((px - cx) ** 2 + (py - cy) ** 2)
    ang = np.arctan2(py - cy, px - cx)
    dais = A.smoothstep(175, 170, r)
    img = A.mix(img, np.array([0.22, 0.2, 0.22]) * (0.8 + 0.4 * fine[..., None]), (dais * 0.85)[..., None])
    ring = (np.abs(r - 158) < 6) | (np.abs(r - 128) < 3)
    rays = (r > 40) & (r < 120) & (np.cos(ang * 12) > 0.8 - 0.4 * (r < 60))
    glyphs = (r > 134) & (r < 152) & (np.cos(ang * 24) > 0.6)
    inlay_mask = A.blur_alpha((ring | rays | (r < 34) | glyphs).astype(float), 0.8)
    gold = A.bevel(inlay_mask, np.array(inlay) * (0.85 + 0.25 * fine[..., None]), radius=1.5, depth=3,
                   spec=0.6)
    img = img * (1 - gold[..., 3:4]) + gold[..., :3] * gold[..., 3:4]
    # carved frieze round the edge, with square pillars at the corners
    band = (py < 44) | (py > H - 44) | (px < 44) | (px > W - 44)
    motif = ((np.cos(px / 44.0 * 2 * math.pi) * np.cos(py / 44.0 * 2 * math.pi)) > 0.3).astype(float)
    frieze = np.array([0.4, 0.3, 0.2]) * (0.75 + 0.3 * fine[..., None])
    carved = A.bevel(A.blur_alpha(motif, 1.0), frieze, radius=2, depth=-3, spec=0.1, ambient=0.8)[..., :3]
    img = np.where(band[..., None], carved, img)
    trim = ((np.abs(py - 44) < 3) | (np.abs(py - (H - 44)) < 3) | (np.abs(px - 44) < 3)
            | (np.abs(px - (W - 44)) < 3)) & ~((py < 41) | (py > H - 41) | (px < 41) | (px > W - 41))
    img = A.mix(img, np.array([0.9, 0.72, 0.32]), A.blur_alpha(trim.astype(float), 0.8)[..., None])
    def pillars(d, u):
        for (cx_, cy_) in [(56, 56), (W - 56, 56), (56, H - 56), (W - 56, H - 56)]:
            d.rounded_rectangle([(cx_ - 40) * 2, (cy_ - 40) * 2, (cx_ + 40) * 2, (cy_ + 40) * 2], radius=12, fill=255)
    pil = A.shape((W, H), pillars, factor=2)
    pl = A.bevel(pil, np.array([0.55, 0.45, 0.32]) * (0.8 + 0.3 * fine[..., None]), radius=5, depth=4, spec=0.2)
    img = img * (1 - pl[..., 3:4]) + pl[..., :3] * pl[..., 3:4]
    # fire bowls on the pillars light the floor
    for (cx_, cy_) in [(56, 56), (W - 56, 56), (56, H - 56), (W - 56, H - 56)]:
        g = glow_at(cx_ / W, cy_ / H, 0.28)
        img = img * (1 + 0.35 * g)[..., None] + (glow_at(cx_ / W, cy_ / H, 0.03) * 0.9)[..., None] * np.array(
            [1.0, 0.7, 0.3])
    img = img * vignette(0.6)[..., None]
    return np.clip(img, 0, 1)


def menu():
    rng = np.random.default_rng(5)
    x, y = _coords()
    sky = A.mix(np.array([0.16, 0.1, 0.35]), np.array([0.98, 0.55, 0.3]), (y ** 1.3)[..., None])
    sun = glow_at(0.5, 0.62, 0.12)
    sky = sky + sun[..., None] * np.array([1.0, 0.85, 0.5]) + glow_at(0.5, 0.62, 0.4)[..., None] * 0.25 * np.array(
        [1.0, 0.6, 0.3])
    ang = np.arctan2(y - 0.62, x - 0.5)
    rays = (np.cos(ang * 18) * 0.5 + 0.5) ** 6 * np.exp(-np.sqrt((x - 0.5) ** 2 + (y - 0.62) ** 2) / 0.4) * 0.25
    sky = sky + rays[..., None] * np.array([1.0, 0.8, 0.5])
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
    img = img * vignette(0.45)[..., None]
    return np.clip(img, 0, 1)


def lagoon(seed=314, centre=(0.5, 0.46), size=(0.33, 0.3), island=(0.62, 0.42), bridge=(190, 520),
           sea=((0.35, 0.8, 0.75), (0.03, 0.32, 0.45)), coral=0):
    rng = np.random.default_rng(seed)
    x, y = _coords()
    fine = A.fbm((H, W), (40, 52), 4, rng)
    big = A.fbm((H, W), (4, 5), 4, rng)
    # warm sand with wind ripples
    ripple = (np.sin((x * 90 + y * 30) + big * 8) * 0.5 + 0.5) ** 3
    sand = A.mix(np.array([0.78, 0.66, 0.45]), np.array([0.93, 0.84, 0.62]), fine[..., None])
    img = sand * (0.9 + 0.08 * ripple[..., None] + 0.1 * big[..., None])
    # the lagoon in the middle, deep in the centre, shallow at the rim
    d = np.sqrt(((x - centre[0]) / size[0]) ** 2 + ((y - centre[1]) / size[1]) ** 2) + (big - 0.5) * 0.35
    water = A.smoothstep(1.0, 0.93, d)
    depth = np.clip(1 - d, 0, 1)
    sea = A.mix(np.array(sea[0]), np.array(sea[1]), (depth ** 0.6)[..., None])
    caustic = (np.abs(A.fbm((H, W), (14, 18), 3, rng) - 0.5) < 0.02) * 0.25
    sea = sea + A.blur_alpha(caustic.astype(float), 0.8)[..., None] * np.array([0.8, 1.0, 1.0]) * 0.5
    foam = np.exp(-((d - 0.97) / 0.025) ** 2) * 0.6
    if coral:
        # coral heads in the shallows
        reef = np.clip((A.fbm((H, W), (12, 16), 3, rng) - 0.6) * 6, 0, 1) * A.smoothstep(0.45, 0.75, d) * water
        sea = A.mix(sea, np.array([0.95, 0.45, 0.45]) * (0.8 + 0.4 * fine[..., None]), (reef * coral)[..., None])
    img = A.mix(img, sea, water[..., None]) + foam[..., None]
    # the island with its grass and a ring of pebbles
    di = np.sqrt(((x - island[0]) / 0.08) ** 2 + ((y - island[1]) / 0.08) ** 2) + (fine - 0.5) * 0.3
    isle = A.smoothstep(1.0, 0.9, di)
    grass = A.mix(np.array([0.2, 0.45, 0.15]), np.array([0.38, 0.6, 0.2]), fine[..., None])
    img = A.mix(img, A.mix(sand, grass, A.smoothstep(0.85, 0.6, di)[..., None]), isle[..., None])
    # a wooden bridge over the inlet at the lower left
    px, py = np.meshgrid(np.arange(W), np.arange(H))
    bx, by = bridge
    plank = (np.abs((px - bx) * 0.8 + (py - by) * 0.6) < 70) & (np.abs(-(px - bx) * 0.6 + (py - by) * 0.8) < 28)
    boards = (np.sin(((px - bx) * 0.8 + (py - by) * 0.6) / 6.0) > -0.8).astype(float)
    wood = np.array([0.45, 0.28, 0.14]) * (0.75 + 0.3 * fine[..., None]) * (0.7 + 0.3 * boards[..., None])
    bridge = A.bevel(A.blur_alpha(plank.astype(float), 1.0), wood, radius=2, depth=3, spec=0.15)
    img = img * (1 - bridge[..., 3:4]) + bridge[..., :3] * bridge[..., 3:4]
    # palm fronds casting shade from the corners
    def fronds(d_, u):
        for (bx, by) in [(0, 0), (W, 0), (W, H), (0, H)]:
            for k in range(7):
                ang = math.atan2(H / 2 - by, W / 2 - bx) + rng.uniform(-0.9, 0.9)
                length = rng.uniform(140, 230)
                tx, ty = bx + math.cos(ang) * length, by + math.sin(ang) * length
                nx, ny = -math.sin(ang) * 18, math.cos(ang) * 18
                mx, my = (bx + tx) / 2, (by + ty) / 2
                d_.polygon([(bx * 2, by * 2), ((mx + nx) * 2, (my + ny) * 2), (tx * 2, ty * 2),
                            ((mx - nx) * 2, (my - ny) * 2)], fill=255)
    leaf = A.shape((W, H), fronds, factor=2)
    img = A.mix(img, np.array([0.08, 0.25, 0.1]) * (0.7 + 0.5 * fine[..., None]), (leaf * 0.9)[..., None])
    img = img * (0.85 + 0.3 * glow_at(0.35, 0.2, 0.6))[..., None]
    img = img * vignette(0.45)[..., None]
    return np.clip(img, 0, 1)


def volcano(seed=666, crater=(0.5, 0.14), rock_tones=((0.12, 0.1, 0.1), (0.32, 0.27, 0.25)),
            lava_tones=((0.9, 0.25, 0.02), (1.0, 0.85, 0.3)), ash_amount=0.45):
    rng = np.random.default_rng(seed)
    x, y = _coords()
    big = A.fbm((H, W), (3, 4), 5, rng)
    ridged = 1 - np.abs(A.fbm((H, W), (8, 10), 5, rng) * 2 - 1)
    fine = A.fbm((H, W), (50, 64), 3, rng)
    # basalt slopes rising to the crater at the top
    dc = np.sqrt(((x - crater[0]) / 0.5) ** 2 + ((y - crater[1] - 0.02) / 0.45) ** 2)
    height = np.clip(1.1 - dc, 0, 1) * 0.8 + ridged * 0.25 + fine * 0.05
    light = _lit(A.blur_float(height, 2.0), 220)
    rock = A.mix(np.array(rock_tones[0]), np.array(rock_tones[1]), (ridged ** 1.5)[..., None])
    img = rock * (0.8 + 0.3 * big[..., None]) * light[..., None]
    # ash drifts in the hollows
    ash = np.clip((A.fbm((H, W), (6, 8), 4, rng) - 0.5) * 4, 0, 1) * (1 - ridged)
    img = A.mix(img, np.array([0.45, 0.43, 0.42]), (ash * ash_amount)[..., None])
    # lava rivers down the slopes and a glowing crater
    flow = np.abs(A.fbm((H, W), (5, 6), 4, rng) - 0.5) < 0.018 + 0.02 * (1 - y)
    river = A.blur_alpha(flow.astype(float), 1.2) * A.smoothstep(0.95, 0.3, y)
    lava = A.mix(np.array(lava_tones[0]), np.array(lava_tones[1]), fine[..., None])
    img = A.mix(img, lava, river[..., None])
    img = img + (A.blur_alpha(river, 6.0) * 0.35)[..., None] * np.array([1.0, 0.35, 0.05])
    pit = A.smoothstep(0.3, 0.18, np.sqrt(((x - crater[0]) / 0.14) ** 2 + ((y - crater[1]) / 0.1) ** 2) * 0.3)
    img = A.mix(img, lava * 1.1, pit[..., None])
    img = img + glow_at(crater[0], crater[1], 0.22)[..., None] * np.array([0.9, 0.35, 0.05]) * 0.6
    # embers in the air
    embers = (rng.random((H, W)) > 0.9992) * A.smoothstep(0.9, 0.2, y)
    img = img + A.blur_alpha(embers.astype(float), 0.8)[..., None] * np.array([1.0, 0.6, 0.2])
    img = img * vignette(0.55)[..., None]
    return np.clip(img, 0, 1)


def time_of_day(img, when):
    """Grades a day-lit picture to another time: the colour of the light and
    a glow low in the sky at one side. The field stays bright enough for the
    balls to stand out."""
    if when == "day":
        return img
    x, y = _coords()
    tint, glow, side = {"dusk": ((1.05, 0.78, 0.62), (1.0, 0.45, 0.15), 0.95),
                        "night": ((0.5, 0.6, 0.95), (0.35, 0.45, 0.9), 0.2),
                        "dawn": ((1.0, 0.86, 0.9), (1.0, 0.6, 0.7), 0.05)}[when]
    img = img * np.array(tint) + glow_at(side, 0.0, 0.7)[..., None] * np.array(glow) * 0.25
    if when == "night":
        # moonlight from above keeps the middle readable
        img = img * (0.85 + 0.35 * glow_at(0.5, 0.35, 0.6))[..., None]
    return np.clip(img, 0, 1)


AMETHYST = [(0.15, 0.25, (0.7, 0.35, 1.0), 1.2), (0.88, 0.22, (0.85, 0.5, 1.0), 1.3),
            (0.82, 0.88, (0.6, 0.3, 0.95), 1.2), (0.45, 0.08, (0.9, 0.6, 1.0), 1.0),
            (0.12, 0.9, (0.7, 0.35, 1.0), 0.9)]
GLOWWORMS = [(0.2, 0.08, (0.4, 1.0, 0.5), 1.0), (0.5, 0.06, (0.5, 1.0, 0.6), 1.1),
             (0.8, 0.08, (0.4, 1.0, 0.5), 1.0), (0.05, 0.6, (0.3, 0.9, 0.7), 0.9),
             (0.95, 0.6, (0.3, 0.9, 0.7), 0.9)]
SPRING = [(0.08, 0.15, (0.3, 0.9, 1.0), 1.1), (0.92, 0.15, (0.3, 0.9, 1.0), 1.1),
          (0.5, 0.92, (0.5, 0.95, 1.0), 1.3), (0.1, 0.9, (0.95, 0.55, 1.0), 0.8)]

# Each map's picture: the theme's painter, what it varies, and the time of day.
MAPS = {
    "temple": (temple, {}, "day"),
    "cavern": (cavern, {}, "day"),
    "lagoon": (lagoon, {}, "day"),
    "volcano": (volcano, {}, "day"),
    "temple_court": (temple, dict(seed=78, sun=(0.5, 0.62), block=(48, 96), stone=(0.7, 0.6, 0.45)), "day"),
    "temple_dusk": (temple, dict(seed=79, sun=(0.5, 0.6), stone=(0.6, 0.45, 0.35)), "dusk"),
    "temple_moon": (temple, dict(seed=80, sun=(0.5, 0.3), block=(64, 96), stone=(0.5, 0.52, 0.58),
                                 inlay=(0.85, 0.88, 0.95)), "night"),
    "temple_stair": (temple, dict(seed=81, sun=(0.5, 0.35), block=(32, 128), stone=(0.62, 0.4, 0.3)), "day"),
    "temple_jungle": (temple, dict(seed=82, sun=(0.3, 0.7), stone=(0.5, 0.48, 0.36), moss_level=0.42), "day"),
    "temple_dawn": (temple, dict(seed=83, sun=(0.55, 0.42), block=(80, 160), stone=(0.68, 0.5, 0.45)), "dawn"),
    "cavern_twin": (cavern, dict(seed=2025, pool=(0.5, 0.85), shaft=(0.5, 0.3)), "day"),
    "cavern_amethyst": (cavern, dict(seed=2026, pool=(0.85, 0.15), spots=AMETHYST,
                                     floor=((0.3, 0.24, 0.3), (0.45, 0.36, 0.42))), "day"),
    "cavern_deep": (cavern, dict(seed=2027, pool=(0.5, 0.2), floor=((0.28, 0.24, 0.2), (0.4, 0.34, 0.26))),
                    "night"),
    "cavern_spring": (cavern, dict(seed=2028, pool=(0.52, 0.55), spots=SPRING,
                                   floor=((0.34, 0.3, 0.24), (0.48, 0.44, 0.36))), "day"),
    "cavern_glow": (cavern, dict(seed=2029, pool=(0.8, 0.82), spots=GLOWWORMS, shaft=(0.3, 0.6)), "dusk"),
    "lagoon_reef": (lagoon, dict(seed=315, centre=(0.5, 0.42), size=(0.4, 0.34), island=(0.5, 0.45), coral=1.0,
                                 sea=((0.3, 0.85, 0.85), (0.02, 0.35, 0.55))), "day"),
    "lagoon_sunset": (lagoon, dict(seed=316, centre=(0.5, 0.38), size=(0.42, 0.28), island=(0.75, 0.3),
                                   bridge=(512, 610)), "dusk"),
    "lagoon_moon": (lagoon, dict(seed=317, centre=(0.5, 0.45), size=(0.3, 0.34), island=(0.5, 0.2),
                                 bridge=(512, 300)), "night"),
    "lagoon_isles": (lagoon, dict(seed=318, centre=(0.5, 0.4), size=(0.44, 0.36), island=(0.3, 0.55), coral=0.5,
                                  bridge=(840, 560)), "day"),
    "lagoon_mist": (lagoon, dict(seed=319, centre=(0.45, 0.5), size=(0.38, 0.3), island=(0.7, 0.62),
                                 sea=((0.55, 0.8, 0.75), (0.2, 0.45, 0.5)), bridge=(160, 200)), "dawn"),
    "volcano_twin": (volcano, dict(seed=667, crater=(0.3, 0.2)), "day"),
    "volcano_ash": (volcano, dict(seed=668, crater=(0.75, 0.12), ash_amount=0.9,
                                  rock_tones=((0.22, 0.2, 0.2), (0.45, 0.42, 0.4))), "day"),
    "volcano_night": (volcano, dict(seed=669, crater=(0.5, 0.4)), "night"),
    "volcano_obsidian": (volcano, dict(seed=670, crater=(0.5, 0.1), rock_tones=((0.05, 0.05, 0.08), (0.2, 0.2, 0.28)),
                                       lava_tones=((0.95, 0.4, 0.05), (1.0, 0.9, 0.4))), "dusk"),
    "volcano_summit": (volcano, dict(seed=671, crater=(0.25, 0.12), ash_amount=0.2,
                                     lava_tones=((1.0, 0.3, 0.0), (1.0, 0.95, 0.5))), "dawn"),
}
# The stage map shows each adventure stage by its theme's first map.
STAGE_PICTURES = ["temple", "cavern", "lagoon", "volcano"]
NAMES = ["menu"] + list(MAPS)
PARTS = len(NAMES)


def _write(out, name, img):
    """The picture in the top rows of a square texture, and its sprite."""
    h, w = img.shape[:2]
    full = np.zeros((w, w, 3))
    full[:h] = img
    full[h:] = img[h - 1:h]  # the unused rows repeat the last one, so filtering at the edge stays clean
    A.save_jpg(out, "data/images/%s.jpg" % name, A.to_image(full), quality=88)
    text = ("// Generated by tools/art; do not edit.\nFilter = true\nMipmap = false\n"
            "Material_0 = ~data/images/%s.jpg\nAnim Background\n{\n\tSubAnim Background\n\t{\n"
            "\t\tFrame\n\t\t{\n\t\t\tMaterial = 0\n\t\t\tRect = [ 0, 0, 1, %g ]\n\t\t}\n\t}\n}\n" % (name, h / w))
    A.write_if_changed(os.path.join(out, "data/sprites/backgrounds/%s.spr" % name), text.encode())


def generate(out, part=0):
    name = NAMES[part]
    if name == "menu":
        _write(out, "bg_menu", menu())
        return
    paint, options, when = MAPS[name]
    img = time_of_day(paint(**options), when)
    _write(out, "bg_" + name, img)
    # The stage map shows each stage at about half size: a half-size picture
    # holds a quarter of the texture memory of the full one.
    if name in STAGE_PICTURES:
        _write(out, "bg_%s_small" % name, A.downsample(img, 2))
