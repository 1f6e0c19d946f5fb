"""Backgrounds: the cavern and temple maps and the menu backdrop, painted
from noise and shapes at 1024×768."""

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


def cavern():
    rng = np.random.default_rng(2024)
    x, y = _coords()
    big = A.fbm((H, W), (4, 5), 6, rng)
    ridged = 1 - np.abs(A.fbm((H, W), (8, 10), 5, rng) * 2 - 1)
    fine = A.fbm((H, W), (40, 50), 3, rng)
    height = big * 0.6 + ridged ** 3 * 0.4
    gy, gx = np.gradient(height)
    light = np.clip(0.75 - (gx * -0.45 + gy * -0.6) * 180, 0.3, 1.4)
    rock = A.mix(np.array([0.16, 0.15, 0.2]), np.array([0.42, 0.34, 0.28]), big[..., None])
    rock = rock * light[..., None] * (0.85 + 0.3 * fine[..., None])
    # a sandy floor where the chains roll, lit from above
    floor = A.smoothstep(0.75, 0.25, np.sqrt(((x - 0.5) / 0.55) ** 2 + ((y - 0.55) / 0.5) ** 2))
    sand = np.array([0.52, 0.42, 0.3]) * (0.8 + 0.35 * fine[..., None]) * light[..., None] ** 0.5
    img = A.mix(rock, sand, (floor * 0.75)[..., None])
    # pebbles
    pebbles = (A.value_noise((H, W), (120, 160), rng) > 0.83) * floor
    img = img * (1 - 0.25 * A.blur_alpha(pebbles.astype(float), 1.2)[..., None])
    # crystal clusters glowing at the walls
    glow = np.zeros((H, W))
    glow_col = np.zeros((H, W, 3))
    for (cx, cy, col, sc) in [(0.08, 0.2, (0.3, 0.9, 1.0), 1.2), (0.92, 0.35, (0.75, 0.4, 1.0), 1.1),
                              (0.12, 0.85, (0.75, 0.4, 1.0), 1.0), (0.88, 0.9, (0.3, 0.9, 1.0), 1.3),
                              (0.5, 0.06, (0.3, 0.9, 1.0), 0.8)]:
        g = glow_at(cx, cy - 0.05, 0.16 * sc)
        glow += g
        glow_col += g[..., None] * np.asarray(col)
    img = img + glow_col * 0.45
    for (cx, cy, col, sc) in [(0.08, 0.2, (0.3, 0.9, 1.0), 1.2), (0.92, 0.35, (0.75, 0.4, 1.0), 1.1),
                              (0.12, 0.85, (0.75, 0.4, 1.0), 1.0), (0.88, 0.9, (0.3, 0.9, 1.0), 1.3),
                              (0.5, 0.06, (0.3, 0.9, 1.0), 0.8)]:
        layer, _ = crystals(rng, cx, cy, col, scale=sc)
        img = img * (1 - layer[..., 3:4]) + layer[..., :3] * layer[..., 3:4]
    # warm torchlight from the top
    img = img + (glow_at(0.3, 0.0, 0.35) * 0.15)[..., None] * np.array([1.0, 0.6, 0.3])
    img = img * vignette(0.6)[..., None]
    return np.clip(img, 0, 1)


def temple():
    rng = np.random.default_rng(77)
    x, y = _coords()
    px, py = np.meshgrid(np.arange(W), np.arange(H))
    tile = 96
    tx, ty = px // tile, py // tile
    fx, fy = (px % tile) / tile, (py % tile) / tile
    tint = rng.uniform(0.85, 1.1, size=(H // tile + 2, W // tile + 2))
    tone = tint[ty, tx]
    fine = A.fbm((H, W), (30, 40), 4, rng)
    big = A.fbm((H, W), (3, 4), 4, rng)
    edge = np.minimum(np.minimum(fx, 1 - fx), np.minimum(fy, 1 - fy))
    mortar = A.smoothstep(0.035, 0.012, edge)
    bevel = A.smoothstep(0.0, 0.08, edge)
    lit = 1 + 0.25 * (A.smoothstep(0.1, 0.0, fy) * (fy < 0.5) + A.smoothstep(0.1, 0.0, fx) * (fx < 0.5)) \
        - 0.25 * (A.smoothstep(0.9, 1.0, fy) + A.smoothstep(0.9, 1.0, fx))
    sandstone = np.array([0.72, 0.6, 0.42]) * (0.8 + 0.3 * fine[..., None]) * (0.85 + 0.3 * big[..., None])
    img = sandstone * (tone * lit)[..., None] * (0.75 + 0.25 * bevel[..., None])
    moss = np.clip((A.fbm((H, W), (12, 16), 3, rng) - 0.45) * 4, 0, 1) * (mortar + 0.3 * (1 - bevel))
    img = A.mix(img, np.array([0.22, 0.35, 0.12]), np.clip(moss, 0, 1)[..., None] * 0.8)
    img = img * (1 - 0.6 * mortar[..., None])
    # cracks
    crack = np.abs(A.fbm((H, W), (10, 13), 4, rng) - 0.5) < 0.006
    img = img * (1 - 0.35 * A.blur_alpha(crack.astype(float), 0.7)[..., None])
    # a gold sun inlay in the middle of the floor
    cx, cy = 0.5 * W, 0.47 * H
    r = np.sqrt((px - cx) ** 2 + (py - cy) ** 2)
    ang = np.arctan2(py - cy, px - cx)
    ring = (np.abs(r - 150) < 7) | (np.abs(r - 120) < 3)
    rays = (r > 40) & (r < 112) & (np.cos(ang * 12) > 0.75)
    disc = r < 34
    inlay = (ring | rays | disc).astype(float)
    inlay = A.blur_alpha(inlay, 0.8)
    gold = np.array([0.95, 0.75, 0.3]) * (0.8 + 0.3 * fine[..., None])
    img = A.mix(img, gold, (inlay * 0.85)[..., None])
    # carved border frieze
    band = (py < 40) | (py > H - 40) | (px < 40) | (px > W - 40)
    meander = ((np.sin(px / 9.0) > 0) ^ (np.sin(py / 9.0) > 0)).astype(float)
    frieze = np.array([0.45, 0.33, 0.2]) * (0.75 + 0.35 * meander[..., None]) * (0.8 + 0.3 * fine[..., None])
    img = np.where(band[..., None], frieze, img)
    inner_edge = ((np.abs(py - 40) < 3) | (np.abs(py - (H - 40)) < 3) | (np.abs(px - 40) < 3)
                  | (np.abs(px - (W - 40)) < 3)) & ~((py < 37) | (py > H - 37) | (px < 37) | (px > W - 37))
    img = A.mix(img, np.array([0.95, 0.78, 0.35]), A.blur_alpha(inner_edge.astype(float), 0.8)[..., None])
    # warm sunlight through an opening
    img = img * (0.8 + 0.4 * glow_at(0.35, 0.2, 0.6))[..., None]
    img = img * vignette(0.5)[..., None]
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


PARTS = 3


def generate(out, part=0):
    name, paint = [("cavern", cavern), ("temple", temple), ("menu", menu)][part]
    img = paint()
    full = np.zeros((1024, 1024, 3))
    full[:H] = img
    full[H:] = img[H - 1:H]  # the unused rows repeat the last one, so filtering at the edge stays clean
    A.save_jpg(out, "data/images/bg_%s.jpg" % name, A.to_image(full), quality=88)
    text = ("// Generated by tools/art; do not edit.\nFilter = true\nMipmap = false\n"
            "Material_0 = ~data/images/bg_%s.jpg\nAnim Background\n{\n\tSubAnim Background\n\t{\n"
            "\t\tFrame\n\t\t{\n\t\t\tMaterial = 0\n\t\t\tRect = [ 0, 0, 1, 0.75 ]\n\t\t}\n\t}\n}\n" % name)
    A.write_if_changed(os.path.join(out, "data/sprites/backgrounds/bg_%s.spr" % name), text.encode())
