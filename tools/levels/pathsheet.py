#!/usr/bin/env python3
"""Draws every map's paths on one sheet: each map's picture (when the
generated art is given) with its paths as the game reads them, the balls'
width along them, hidden stretches dashed, the end holes and the heads-up
bar as the phone lays it out.

    tools/levels/pathsheet.py OUT.png [--levels DIR] [--art DATA_GEN_DIR]
"""
import argparse
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checkmaps import BALL_RADIUS, HUD_BAR, LAYOUTS, read_obj  # noqa: E402
from mapset import MAPS  # noqa: E402

W, H = 400, 300  # a map's cell: the tablet's screen at half size
S = W / 800.0


def hidden_nodes(rules):
    """Path number -> hidden node indices, from a map's rules file."""
    out, current = {}, None
    with open(rules) as f:
        for line in f:
            line = line.strip()
            if line.startswith("Path_"):
                current = int(line[5:])
                out[current] = set()
            elif line.startswith("Node n") and current:
                out[current].add(int(line.split()[1][1:]))
    return out


def cell(levels, art, m):
    picture = os.path.join(art, "data", "images", "bg_%s.jpg" % m["folder"]) if art else ""
    if picture and os.path.exists(picture):
        im = Image.open(picture).convert("RGB")
        # the picture fills the top rows of its square texture
        im = im.crop((0, 0, im.width, im.width * 3 // 4)).resize((W, H))
    else:
        im = Image.new("RGB", (W, H), (40, 40, 48))
    d = ImageDraw.Draw(im, "RGBA")
    phone = dict(LAYOUTS)["phone"]
    d.rectangle([0, 0, W, HUD_BAR[3] / phone * S], fill=(0, 0, 0, 110))
    folder = os.path.join(levels, "maps", m["folder"])
    hidden = hidden_nodes(os.path.join(folder, "rules.gvf"))
    radius = BALL_RADIUS * m["scale"][1] * S
    for n, (name, _, _, _) in enumerate(m["paths"], 1):
        nodes = [(x * S, y * S) for x, y in read_obj(os.path.join(folder, name))]
        d.line(nodes, fill=(255, 255, 255, 60), width=int(radius * 2))
        for i, (a, b) in enumerate(zip(nodes, nodes[1:])):
            under = i in hidden.get(n, ())
            if not under or i % 2:
                d.line([a, b], fill=(255, 80, 80) if under else (255, 230, 60), width=2)
        x, y = nodes[-1]
        d.ellipse([x - radius, y - radius, x + radius, y + radius], outline=(255, 60, 60), width=2)
    d.text((6, H - 16), "%d %s" % (m["id"], m["english"]), fill=(255, 255, 255))
    return im


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--levels", default=os.path.join(here, "..", "..", "data", "levels"))
    parser.add_argument("--art")
    args = parser.parse_args()
    cols = 5
    rows = (len(MAPS) + cols - 1) // cols
    sheet = Image.new("RGB", (cols * (W + 4), rows * (H + 4)), (0, 0, 0))
    for i, m in enumerate(MAPS):
        sheet.paste(cell(args.levels, args.art, m), ((i % cols) * (W + 4), (i // cols) * (H + 4)))
    sheet.save(args.out)


if __name__ == "__main__":
    main()
