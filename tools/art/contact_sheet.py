#!/usr/bin/env python3
"""Draws the first frame of every sub-animation of every generated sprite on
one checkerboard image, to look at the art at a glance.

    contact_sheet.py OUT sheet.png [SUBDIR]"""

import argparse
import os
import re

from PIL import Image, ImageDraw

FRAME = re.compile(r"Rect = \[ (.*?) \]")


def sprite_frames(path):
    """→ [(label, image)]: the first frame of each sub-animation."""
    text = open(path, encoding="utf-8").read()
    material = re.search(r"Material_0 = ~(\S+)", text).group(1)
    root = path[:path.index("/data/") + 1]
    sheet = Image.open(os.path.join(root, material)).convert("RGBA")
    w, h = sheet.size
    out = []
    for sub in re.finditer(r"SubAnim ([^\n]*)\n\t\{(.*?)\n\t\}", text, re.S):
        rect = FRAME.search(sub.group(2))
        if not rect or sub.group(1).startswith("Char"):
            continue
        r = [float(v) for v in rect.group(1).split(",")]
        frame = sheet.crop((round(r[0] * w), round(r[1] * h), round(r[2] * w), round(r[3] * h)))
        if frame.size[0] > 256:
            frame = frame.resize((256, max(1, frame.size[1] * 256 // frame.size[0])))
        out.append((sub.group(1), frame))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", metavar="OUT", help="the folder generate.py wrote")
    parser.add_argument("target", metavar="sheet.png", help="the picture to write")
    parser.add_argument("sub", metavar="SUBDIR", nargs="?", default="data",
                        help="the part of OUT to draw (default: data)")
    args = parser.parse_args()
    root, target, sub = args.root, args.target, args.sub
    if not os.path.isdir(os.path.join(root, sub)):
        parser.error("%s is not a folder" % os.path.join(root, sub))
    tiles = []
    for base, _, names in sorted(os.walk(os.path.join(root, sub))):
        for n in sorted(names):
            if n.endswith(".spr"):
                for label, img in sprite_frames(os.path.join(base, n)):
                    tiles.append((n[:-4] + ":" + label, img))
    width = 2048
    x = y = row = 0
    places = []
    for label, img in tiles:
        tw = max(img.size[0], 8 * min(len(label), 16)) + 8
        if x + tw > width:
            x, y, row = 0, y + row + 14, 0
        places.append((x, y))
        x += tw
        row = max(row, img.size[1])
    height = y + row + 14
    out = Image.new("RGBA", (width, height), (0, 0, 0, 255))
    d = ImageDraw.Draw(out)
    for yy in range(0, height, 16):
        for xx in range(0, width, 16):
            c = 80 if (xx // 16 + yy // 16) % 2 else 105
            d.rectangle([xx, yy, xx + 15, yy + 15], fill=(c, c, c + 10, 255))
    for (label, img), (px, py) in zip(tiles, places):
        out.alpha_composite(img, (px, py + 12))
        d.text((px, py), label[:16], fill=(255, 255, 0, 255))
    out.convert("RGB").save(target)
    print("%d frames, %dx%d" % (len(tiles), width, height))


if __name__ == "__main__":
    main()
