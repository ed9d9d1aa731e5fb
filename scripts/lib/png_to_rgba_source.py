# SPDX-License-Identifier: MIT
"""Reads a square 8-bit RGBA PNG on stdin and prints its pixels as C++ source:
one 0xRRGGBBAA word per pixel, rows from the top."""
import struct
import sys
import zlib


def rgba_rows(png, size):
    assert png[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    position, data, header = 8, b"", None
    while position < len(png):
        length, kind = struct.unpack(">I4s", png[position:position + 8])
        body = png[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            data += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (width, height, depth, colour, interlace) == (size, size, 8, 6, 0), "want %dx%d 8-bit RGBA" % (size, size)
    raw, stride, previous, rows = zlib.decompress(data), size * 4, bytearray(size * 4), []
    for y in range(size):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[i] = (line[i] + nearest[2]) & 0xFF
        rows.append(line)
        previous = line
    return rows


def main():
    size = int(sys.argv[1])
    rows = rgba_rows(sys.stdin.buffer.read(), size)
    print("// SPDX-License-Identifier: MIT")
    print("// Made by scripts/icon from data/crane.svg; do not edit.")
    print("// clang-format off")
    for row in rows:
        words = ["0x%02x%02x%02x%02x" % tuple(row[i:i + 4]) for i in range(0, len(row), 4)]
        for start in range(0, size, 8):
            print(", ".join(words[start:start + 8]) + ",")
    print("// clang-format on")


main()
