#!/usr/bin/env python3
"""Converts an X window dump of a 24- or 32-bit TrueColor screen (as xwd
writes it for Xvfb) to PNG, with the standard library alone."""
import struct
import sys
import zlib


def read_xwd(data):
    header = struct.unpack(">25I", data[:100])
    header_size, _version, _format, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, green_mask, blue_mask = header[14:17]
    colormap_entries = header[19]
    if bits_per_pixel not in (24, 32) or depth < 24:
        raise SystemExit(f"unsupported dump: {bits_per_pixel} bits per pixel, depth {depth}")
    pixels = data[header_size + 12 * colormap_entries:]
    unpack = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    step = bits_per_pixel // 8
    for y in range(height):
        line = pixels[y * bytes_per_line: y * bytes_per_line + step * width]
        if step == 4:
            values = struct.unpack(f"{unpack}{width}I", line)
        else:
            values = [int.from_bytes(line[i:i + 3], "little" if byte_order == 0 else "big")
                      for i in range(0, 3 * width, 3)]
        row = bytearray(b"\0")
        for v in values:
            row += bytes(((v >> shifts[0]) & 255, (v >> shifts[1]) & 255, (v >> shifts[2]) & 255))
        rows.append(bytes(row))
    return width, height, b"".join(rows)


def write_png(path, width, height, raw):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        out.write(chunk(b"IEND", b""))


def paste(base, piece, left, top):
    """Lays the dump `piece` over `base` with its top left at (left, top)."""
    width, height, raw = base
    piece_width, piece_height, piece_raw = piece
    rows = bytearray(raw)
    for y in range(max(0, -top), min(piece_height, height - top)):
        x0, x1 = max(0, -left), min(piece_width, width - left)
        if x0 >= x1:
            continue
        source = y * (3 * piece_width + 1) + 1 + 3 * x0
        target = (top + y) * (3 * width + 1) + 1 + 3 * (left + x0)
        rows[target:target + 3 * (x1 - x0)] = piece_raw[source:source + 3 * (x1 - x0)]
    return width, height, bytes(rows)


if __name__ == "__main__":
    # xwd_to_png.py SCREEN.xwd OUT.png [WINDOW.xwd LEFT TOP]...: windows a
    # root dump shows black (new top-levels without a window manager) are
    # dumped on their own and laid over it.
    with open(sys.argv[1], "rb") as dump:
        image = read_xwd(dump.read())
    extra = sys.argv[3:]
    for i in range(0, len(extra) - 2, 3):
        with open(extra[i], "rb") as dump:
            image = paste(image, read_xwd(dump.read()), int(extra[i + 1]), int(extra[i + 2]))
    write_png(sys.argv[2], *image)
