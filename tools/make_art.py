#!/usr/bin/env python3
"""Draws the small pictures of the programs as BMP and ICO files.

Run once after changing a drawing; the outputs are committed. Every picture
is made from simple shapes here, so nothing comes from elsewhere.
usage: tools/make_art.py vantry|node OUTDIR
"""
import math
import struct
import sys
import zlib


def bmp8(width, height, pixel, palette):
    """A 256-colour BMP; pixel(x, y) gives a palette index, y from the top."""
    row = (width + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytes(pixel(x, y) for x in range(width))
        data += line + b"\0" * (row - width)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    pal += b"\0" * (1024 - len(pal))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, 256, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + 40 + 1024 + len(data), 0, 0, 14 + 40 + 1024)
    return head + info + pal + bytes(data)


ICON_SIZES = (16, 32, 48, 256)


def sampled(pixel, size, base=32, grid=4):
    """pixel, drawn for a base x base icon, at size x size: each pixel the
    mean of grid x grid samples, so edges stay smooth at every size."""
    def at(x, y):
        acc = [0.0, 0.0, 0.0, 0.0]
        for i in range(grid):
            for j in range(grid):
                sx = (x + (i + 0.5) / grid) * base / size - 0.5
                sy = (y + (j + 0.5) / grid) * base / size - 0.5
                r, g, b, a = pixel(round(sx * 4) / 4, round(sy * 4) / 4)
                acc[0] += r * a
                acc[1] += g * a
                acc[2] += b * a
                acc[3] += a
        n = grid * grid
        if acc[3] == 0:
            return (0, 0, 0, 0)
        return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(acc[3] / n))
    return at


def png(size, pixel):
    """An RGBA PNG, as icons of 256 px are stored."""
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw += bytes(pixel(x, y))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def ico_image(size, pixel):
    """One ICO image: 32-bit colour with its mask, PNG at 256 px."""
    if size >= 256:
        return png(size, pixel)
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = pixel(x, y)
            xor += bytes((b, g, r, a))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + bytes(xor) + mask


def ico_sizes(pixel):
    """An ICO with the picture at every size of ICON_SIZES."""
    images = [ico_image(s, sampled(pixel, s) if s != 32 else pixel) for s in ICON_SIZES]
    at = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for s, img in zip(ICON_SIZES, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), at)
        at += len(img)
    return out + b"".join(images)


PALETTE = [(255, 255, 255), (90, 74, 32), (240, 232, 204), (200, 160, 60), (30, 30, 30), (160, 120, 90)]


def portrait(x, y):
    """A figure in a gold frame: the reputation server's portrait."""
    if x < 3 or y < 3 or x > 60 or y > 60:
        return 1
    if x < 5 or y < 5 or x > 58 or y > 58:
        return 3
    if (x - 32) ** 2 + (y - 24) ** 2 < 110:
        return 5
    if y > 38 and abs(x - 32) < (y - 30):
        return 4
    return 2


def reels(x, y):
    """Two tape reels, the spooling indicator."""
    for cy in (11, 35):
        d = math.hypot(x - 16, y - cy)
        if d < 3:
            return 0
        if d < 10:
            return 4 if int(math.degrees(math.atan2(y - cy, x - 16)) // 45) % 2 else 1
    if abs(y - 23) < 2 and 5 < x < 27:
        return 3
    return 0


def vantry_icon(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d > 15:
        return (0, 0, 0, 0)
    if d > 13:
        return (90, 74, 32, 255)
    if 9 <= x <= 22 and 8 <= y <= 24 and (abs(x - 15.5) < (y - 6) / 2.2) and y < 11 + (x % 2):
        return (90, 74, 32, 255)
    return (220, 180, 70, 255) if (x + y) % 7 else (200, 160, 60, 255)


NODE_PALETTE = [(0, 128, 128), (30, 30, 30), (255, 255, 255), (200, 160, 60), (240, 210, 110),
                (60, 90, 200), (200, 60, 60), (120, 90, 60), (150, 200, 150)]


def figure(body):
    """A person: head and shoulders in the body colour on the desktop colour."""
    def pixel(x, y):
        if (x - 24) ** 2 + (y - 16) ** 2 < 100:
            return 4
        if y >= 28 and (x - 24) ** 2 / 400 + (y - 56) ** 2 / 784 < 1:
            return body
        return 0
    return pixel


def coin(x, y):
    """A gold coin with a rim."""
    d = math.hypot(x - 17.5, y - 18.5)
    if d < 13:
        return 4 if (x + y) % 9 else 3
    if d < 16:
        return 3
    if d < 17:
        return 1
    return 0


def house(x, y):
    """A locale: a small house with a door, on grass."""
    if y >= 46:
        return 8
    if 30 <= x <= 66 and 22 <= y < 46:
        if 44 <= x <= 52 and y >= 32:
            return 7
        return 2
    if 2 <= y < 22 and abs(x - 48) < (y - 2) * 1.2 + 2:
        return 6
    return 0


def about(x, y):
    """Three stacked coins."""
    for cx, cy in ((22, 40), (42, 40), (32, 22)):
        d = math.hypot(x - cx, y - cy)
        if d < 12:
            return 4
        if d < 14:
            return 3
    return 0


def tesk_icon(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d > 15:
        return (0, 0, 0, 0)
    if d > 12.5:
        return (0, 96, 96, 255)
    return (240, 210, 110, 255) if abs(x - 15.5) > 2 or y < 8 or y > 23 else (0, 96, 96, 255)


def talk_icon(x, y):
    if 3 <= x <= 28 and 4 <= y <= 20:
        return (255, 255, 255, 255) if 5 <= x <= 26 and 6 <= y <= 18 else (30, 30, 30, 255)
    if 8 <= x <= 14 and 20 < y <= 27 and x - 8 <= 27 - y:
        return (30, 30, 30, 255)
    return (0, 0, 0, 0)


def presence_icon(x, y):
    if 6 <= x <= 25 and 14 <= y <= 28:
        return (120, 90, 60, 255) if 13 <= x <= 18 and y >= 19 else (255, 255, 255, 255)
    if y < 14 and abs(x - 15.5) < y + 1 and y >= 2:
        return (200, 60, 60, 255)
    return (0, 0, 0, 0)


def vantry_art(out):
    with open(f"{out}/portrait.bmp", "wb") as f:
        f.write(bmp8(64, 64, portrait, PALETTE))
    with open(f"{out}/reels.bmp", "wb") as f:
        f.write(bmp8(32, 47, reels, PALETTE))
    with open(f"{out}/vantry.ico", "wb") as f:
        f.write(ico_sizes(vantry_icon))


def node_art(out):
    pictures = {"myidentity.bmp": (48, 56, figure(5)), "identity.bmp": (48, 56, figure(6)),
                "coin.bmp": (36, 38, coin), "locale.bmp": (96, 52, house), "about.bmp": (64, 64, about)}
    for name, (w, h, pixel) in pictures.items():
        with open(f"{out}/{name}", "wb") as f:
            f.write(bmp8(w, h, pixel, NODE_PALETTE))
        # The desktop objects' pictures twice the size, drawn anew rather
        # than stretched: the node brings them down to the screen's scale
        # above 100 %.
        if name == "about.bmp":
            continue
        with open(f"{out}/{name[:-4]}2x.bmp", "wb") as f:
            f.write(bmp8(2 * w, 2 * h, lambda x, y, p=pixel: p((x + 0.5) / 2 - 0.5, (y + 0.5) / 2 - 0.5), NODE_PALETTE))
    for name, pixel in (("tesk.ico", tesk_icon), ("talk.ico", talk_icon), ("presence.ico", presence_icon)):
        with open(f"{out}/{name}", "wb") as f:
            f.write(ico_sizes(pixel))


def main():
    which, out = sys.argv[1], sys.argv[2]
    {"vantry": vantry_art, "node": node_art}[which](out)


if __name__ == "__main__":
    main()
