#!/usr/bin/python3
"""icon_alpha_test.py ICON_DIR SIZE...: reads each exported icon ICON_DIR/<SIZE>/sorvane.png with
a PNG reader of its own (zlib and the five row filters, so nothing of Qt reads back what Qt
wrote) and checks that it has an alpha channel, that its four corner pixels are transparent
(alpha 0) and that its centre and the middle of a cell are opaque (alpha 255): on a desktop's
coloured panel or dark theme an icon without alpha shows as a black square."""
import struct
import sys
import zlib


def read_png(path):
    """(width, height, channels, rows of bytes); raises ValueError for what it cannot read."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"unread form: depth {depth}, colour type {colour}, interlace {interlace}")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main():
    directory, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
    failures = 0
    for size in sizes:
        path = f"{directory}/{size}/sorvane.png"
        try:
            width, height, channels, rows = read_png(path)
        except (OSError, ValueError, TypeError, zlib.error) as e:
            print(f"FAIL: {size}: {path}: {e}")
            failures += 1
            continue
        if channels not in (2, 4):
            print(f"FAIL: {size}: {path} has no alpha channel ({channels} channels a pixel)")
            failures += 1
            continue

        def alpha(x, y):
            return rows[y][x * channels + channels - 1]

        last = size - 1
        # The middle of the cell second from the left in the second row from the bottom: cells
        # are a quarter of the icon wide.
        cell = (size * 3 // 8, size * 5 // 8)
        points = {"top left": ((0, 0), 0), "top right": ((last, 0), 0),
                  "bottom left": ((0, last), 0), "bottom right": ((last, last), 0),
                  "centre": ((size // 2, size // 2), 255), "a cell": (cell, 255)}
        for name, ((x, y), want) in points.items():
            got = alpha(x, y)
            if got != want:
                pixel = list(rows[y][x * channels:(x + 1) * channels])
                print(f"FAIL: {size}: alpha at the {name} ({x}, {y}) is {got}, not {want}; "
                      f"pixel {pixel}")
                failures += 1
    if failures == 0:
        print(f"icon alpha: passed ({len(sizes)} sizes)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
