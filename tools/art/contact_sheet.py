#!/usr/bin/env python3
"""Draws every sprite sheet and font sheet of a generated tree on one image,
on a checkerboard, to look at the art at a glance.

    contact_sheet.py OUT sheet.png [SUBDIR]"""

import os
import sys

from PIL import Image, ImageDraw


def main():
    root, target = sys.argv[1], sys.argv[2]
    sub = sys.argv[3] if len(sys.argv) > 3 else "data"
    sheets = []
    for base, _, names in os.walk(os.path.join(root, sub)):
        for n in sorted(names):
            if n.endswith((".png", ".jpg")):
                sheets.append(os.path.join(base, n))
    sheets.sort()
    width = 2048
    x = y = row = 0
    places = []
    images = []
    for path in sheets:
        img = Image.open(path).convert("RGBA")
        if img.size[0] > 512:
            img = img.resize((512, int(img.size[1] * 512 / img.size[0])))
        if x + img.size[0] > width:
            x, y, row = 0, y + row + 14, 0
        places.append((x, y))
        images.append((path, img))
        x += img.size[0] + 6
        row = max(row, img.size[1])
    height = y + row + 14
    out = Image.new("RGBA", (width, height), (0, 0, 0, 255))
    d = ImageDraw.Draw(out)
    for yy in range(0, height, 16):
        for xx in range(0, width, 16):
            c = 70 if (xx // 16 + yy // 16) % 2 else 100
            d.rectangle([xx, yy, xx + 15, yy + 15], fill=(c, c, c + 10, 255))
    for (path, img), (px, py) in zip(images, places):
        out.alpha_composite(img, (px, py + 12))
        d.text((px, py), os.path.basename(path)[:28], fill=(255, 255, 0, 255))
    out.convert("RGB").save(target)
    print("%d sheets, %dx%d" % (len(images), width, height))


if __name__ == "__main__":
    main()
