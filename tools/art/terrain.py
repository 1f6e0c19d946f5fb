"""What a map's picture takes from its paths: where the chain rolls (as
masks on the 1024x768 picture), where it goes under, and stamps that paint a
prop on its bounding box only."""

import functools
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

import artlib as A

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "levels"))
import makepaths  # noqa: E402
import mapset  # noqa: E402
import viewrule  # noqa: E402

W, H = (int(v) for v in viewrule.VIEW)
# The backdrop is laid out as the view: picture pixels per field unit.
SCALE = viewrule.PICTURE_SCALE
# The shooter moves along its rail, the game's own; its body reaches about
# this far round the point on the rail it stands on (picture pixels).
RAIL_X = (viewrule.RAIL[0] * SCALE, viewrule.RAIL[1] * SCALE)
RAIL_Y = viewrule.RAIL[2] * SCALE
SHOOTER_REACH = 48 * SCALE
SS = 2  # masks are drawn at twice the size and filtered down


class Path:
    """One path of a map in picture pixels: its points, their fractions of the
    length and the hidden stretch (a, b) or None."""

    def __init__(self, controls, tunnel):
        pts, fractions = makepaths.picture_path(controls)
        self.points = np.asarray(pts, dtype=float)
        self.fractions = np.asarray(fractions)
        self.length = float(np.hypot(*np.diff(self.points, axis=0).T).sum())
        self.tunnel = tunnel

    def stretch(self, a, b):
        """The points from fraction a to b."""
        keep = (self.fractions >= a) & (self.fractions <= b)
        return self.points[keep]

    def at(self, f):
        """The point at fraction f and the unit direction of travel there."""
        i = int(np.clip(np.searchsorted(self.fractions, f), 1, len(self.points) - 1))
        d = self.points[i] - self.points[i - 1]
        return self.points[i], d / max(np.hypot(*d), 1e-6)

    def hidden(self):
        """The stretch where the chain is below the floor, as makepaths lowers it."""
        if not self.tunnel:
            return None
        return self.tunnel


@functools.lru_cache(maxsize=None)
def paths(folder):
    m = mapset.BY_FOLDER.get(folder)
    return [Path(controls, tunnel) for _, _, controls, tunnel in m["paths"]] if m else []


def _lines(pieces, width):
    """A mask of thick polylines (picture pixels) with round joints and ends."""
    img = Image.new("L", (W * SS, H * SS), 0)
    d = ImageDraw.Draw(img)
    r = width * SS / 2
    for pts in pieces:
        if len(pts) < 2:
            continue
        flat = [(float(x) * SS, float(y) * SS) for x, y in pts]
        # wide joined lines spike at sharp joints: round caps at every point instead
        d.line(flat, fill=255, width=max(1, int(round(width * SS))))
        for (x, y) in flat:
            d.ellipse([x - r, y - r, x + r, y + r], fill=255)
    img = img.resize((W, H), Image.BILINEAR)
    return np.asarray(img, dtype=float) / 255.0


@functools.lru_cache(maxsize=4)  # a map takes up to three widths; a worker paints many maps
def trail(folder, width):
    """Where the map's chains roll, width pixels wide; read-only."""
    mask = _lines([p.points for p in paths(folder)], width)
    mask.setflags(write=False)
    return mask


def cover_pieces(folder):
    """The hidden stretches as point lists, each with its two mouths (point, direction out)."""
    out = []
    for p in paths(folder):
        if not p.tunnel:
            continue
        a, b = p.tunnel
        pa, da = p.at(a)
        pb, db = p.at(b)
        out.append((p.stretch(a, b), ((pa, -da), (pb, db))))
    return out


def open_ground(folder, radius):
    """Where a ball in the open may lie (0..1 on the picture), radius in
    picture pixels: a band along every path's stretches in the open, and
    everything just past the mouth of a hidden stretch, so a cover over it
    ends at its mouths."""
    pieces = []
    for p in paths(folder):
        if not p.tunnel:
            pieces.append(p.points)
            continue
        # the bands stop a radius short of the mouths: past them the half
        # discs below clear the ground, and the arches stand on the mouth
        a, b = p.tunnel
        trim = radius / max(p.length, 1e-6)
        pieces += [p.points[p.fractions <= a - trim], p.points[p.fractions >= b + trim]]
    band = _lines(pieces, 2 * radius)
    img = Image.new("L", (W * SS, H * SS), 0)
    d = ImageDraw.Draw(img)
    for _, mouths in cover_pieces(folder):
        for (mx, my), (ux, uy) in mouths:
            d.polygon([(x * SS, y * SS) for x, y in arc_points(mx, my, ux, uy, 90, 0.1, steps=24)], fill=255)
    past = np.asarray(img.resize((W, H), Image.BILINEAR), dtype=float) / 255.0
    return np.maximum(band, past)


@functools.lru_cache(maxsize=None)
def _clearance(folder):
    """A grid every 12 pixels and each point's distance to the nearest path."""
    ys, xs = np.mgrid[6:H:12, 6:W:12]
    gx, gy = xs.ravel().astype(float), ys.ravel().astype(float)
    dist = np.full(gx.shape, 1e9)
    for p in paths(folder):
        for chunk in np.array_split(p.points, max(1, len(p.points) // 64)):
            # Only the grid points the chunk's box could come nearer to than
            # their nearest path point so far: a distance is never below
            # the larger of its two offsets.
            (x0, y0), (x1, y1) = chunk.min(axis=0), chunk.max(axis=0)
            near = np.maximum(np.maximum(x0 - gx, gx - x1), np.maximum(y0 - gy, gy - y1)) <= dist
            cx, cy = gx[near], gy[near]
            d = np.hypot(cx[:, None] - chunk[None, :, 0], cy[:, None] - chunk[None, :, 1]).min(axis=1)
            dist[near] = np.minimum(dist[near], d)
    return gx, gy, dist


def on_shooter(x, y, radius):
    """Whether a prop of radius at (x, y) (picture pixels, or arrays of
    them) would lie under the shooter somewhere along its rail."""
    dx = np.maximum(np.maximum(RAIL_X[0] - x, 0), x - RAIL_X[1])
    return np.hypot(dx, y - RAIL_Y) < radius + SHOOTER_REACH


def free_spot(folder, want, radius, keep_out=42, taken=(), rail=True):
    """The point nearest want (picture pixels) where a prop of radius clears
    every path by keep_out, the shooter wherever it stands on its rail, the
    picture's edges and the props already placed; None when there is no
    room."""
    gx, gy, dist = _clearance(folder)
    ok = (dist >= radius + keep_out) & (gx >= radius * 0.6) & (gx <= W - radius * 0.6) \
        & (gy >= radius * 0.6) & (gy <= H - radius * 0.6)
    if rail:
        ok &= ~on_shooter(gx, gy, radius)
    for tx, ty, tr in taken:
        ok &= np.hypot(gx - tx, gy - ty) >= radius + tr
    if not ok.any():
        return None
    d = np.where(ok, (gx - want[0]) ** 2 + (gy - want[1]) ** 2, np.inf)
    i = int(np.argmin(d))
    return gx[i], gy[i]


def stamp(img, box, draw, colour, radius=2.0, depth=3.0, spec=0.3, shine=20, ambient=0.45, alpha=1.0):
    """Paints a bevelled shape on img in place, working on box (x0, y0, x1, y1)
    only: draw(d, ox, oy, k) draws with ImageDraw at k times the size, the
    box's corner at (ox, oy). colour is an RGB triple or a function of the
    crop's (h, w) giving (h, w, 3). → the shape's mask on the crop and the box."""
    x0, y0, x1, y1 = [int(v) for v in box]
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(W, x1), min(H, y1)
    if x1 <= x0 + 2 or y1 <= y0 + 2:
        return None, None
    w, h = x1 - x0, y1 - y0
    canvas = Image.new("L", (w * SS, h * SS), 0)
    draw(ImageDraw.Draw(canvas), x0, y0, SS)
    mask = np.asarray(canvas.resize((w, h), Image.LANCZOS), dtype=float) / 255.0
    col = colour((h, w)) if callable(colour) else colour
    layer = A.bevel(mask, col, radius=radius, depth=depth, spec=spec, shine=shine, ambient=ambient)
    a = layer[..., 3:4] * alpha
    crop = img[y0:y1, x0:x1]
    crop[...] = crop * (1 - a) + layer[..., :3] * a
    return mask, (x0, y0, x1, y1)


def shade(img, box, draw, amount, blur=0.0, colour=(0.0, 0.0, 0.0)):
    """Darkens (or with a colour, tints) img in place under a soft shape on box."""
    x0, y0, x1, y1 = [int(v) for v in box]
    x0, y0 = max(0, x0), max(0, y0)
    x1, y1 = min(W, x1), min(H, y1)
    if x1 <= x0 + 2 or y1 <= y0 + 2:
        return
    w, h = x1 - x0, y1 - y0
    canvas = Image.new("L", (w * SS, h * SS), 0)
    draw(ImageDraw.Draw(canvas), x0, y0, SS)
    mask = np.asarray(canvas.resize((w, h), Image.BILINEAR), dtype=float) / 255.0
    if blur:
        mask = A.blur_float(mask, blur)
    a = (mask * amount)[..., None]
    crop = img[y0:y1, x0:x1]
    crop[...] = crop * (1 - a) + np.asarray(colour) * a


def glow(img, cx, cy, radius, colour, amount):
    """Adds light round (cx, cy) on the square that holds it."""
    x0, y0 = int(max(0, cx - radius * 2.5)), int(max(0, cy - radius * 2.5))
    x1, y1 = int(min(W, cx + radius * 2.5)), int(min(H, cy + radius * 2.5))
    if x1 <= x0 or y1 <= y0:
        return
    yy, xx = np.mgrid[y0:y1, x0:x1]
    g = np.exp(-(((xx - cx) ** 2 + (yy - cy) ** 2) / radius ** 2))
    img[y0:y1, x0:x1] += A.planes(colour, g * amount)


def bbox(points, pad):
    pts = np.asarray(points)
    return (pts[:, 0].min() - pad, pts[:, 1].min() - pad, pts[:, 0].max() + pad, pts[:, 1].max() + pad)


def rotated(cx, cy, ux, uy, shape_pts):
    """Points given along (u) and across (v) a direction, placed at (cx, cy)."""
    vx, vy = -uy, ux
    return [(cx + ux * a + vx * b, cy + uy * a + vy * b) for a, b in shape_pts]


def arc_points(cx, cy, ux, uy, r_out, r_in, steps=14):
    """A half ring facing u (an arch seen from above over a mouth)."""
    vx, vy = -uy, ux
    outer = [(cx + (vx * math.cos(t) + ux * math.sin(t)) * r_out, cy + (vy * math.cos(t) + uy * math.sin(t)) * r_out)
             for t in np.linspace(0, math.pi, steps)]
    inner = [(cx + (vx * math.cos(t) + ux * math.sin(t)) * r_in, cy + (vy * math.cos(t) + uy * math.sin(t)) * r_in)
             for t in np.linspace(math.pi, 0, steps)]
    return outer + inner


if __name__ == "__main__":
    # A part of the art tools, not a program: it says so and writes nothing.
    import argparse
    argparse.ArgumentParser(description=__doc__, epilog="Used by tools/art/generate.py OUT "
                            "[--only backgrounds], which paints the maps' pictures.").parse_args()
    print("Nothing to do on its own: run tools/art/generate.py OUT --only backgrounds.")
