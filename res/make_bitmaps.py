#!/usr/bin/env python3
"""Draws the ten pictures that TORNIKEL.dll carries as BITMAP resources for the host's screens.

GC1BMP..GC4BMP (150x165): a chip card moving down into the PIN pad's card slot.
GP1BMP..GP4BMP (150x146): a finger keying a PIN, one more key and one more '*' per frame.
DB1BMP, DB2BMP (150x146): a finger over the confirm key, then pressing it.

Every file is a 256-colour device-independent bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER
(40 bytes, 8 bits per pixel, no compression), a palette of 256 RGBQUAD entries, then the rows
bottom-up, each padded to 4 bytes. Only the Python standard library is used.

Usage: make_bitmaps.py OUTPUT_DIR [--png]   (--png also writes NAME.png next to each .bmp)
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Palette: named colours first, then a 6x6x6 colour cube and a grey ramp fill the 256 entries.
# ---------------------------------------------------------------------------------------------

NAMED = [
    ("background", (255, 255, 255)),
    ("outline", (24, 24, 28)),
    ("body", (64, 68, 76)),
    ("body_light", (92, 98, 108)),
    ("body_dark", (44, 47, 53)),
    ("bezel", (30, 32, 36)),
    ("lcd", (158, 196, 120)),
    ("lcd_dark", (120, 160, 88)),
    ("lcd_text", (28, 44, 24)),
    ("key", (214, 216, 220)),
    ("key_shade", (150, 154, 160)),
    ("key_pressed", (170, 174, 180)),
    ("key_text", (30, 30, 34)),
    ("red", (200, 40, 40)),
    ("red_shade", (130, 22, 22)),
    ("yellow", (236, 200, 40)),
    ("yellow_shade", (160, 130, 20)),
    ("green", (40, 160, 70)),
    ("green_shade", (22, 100, 40)),
    ("slot", (8, 8, 10)),
    ("card", (36, 92, 176)),
    ("card_light", (80, 140, 214)),
    ("card_edge", (20, 50, 100)),
    ("stripe", (20, 20, 22)),
    ("chip", (218, 176, 60)),
    ("chip_line", (150, 110, 30)),
    ("skin", (240, 196, 160)),
    ("skin_shade", (206, 150, 116)),
    ("skin_outline", (140, 90, 64)),
    ("nail", (252, 226, 214)),
    ("arrow", (230, 120, 20)),
    ("glow", (255, 236, 120)),
    ("shadow", (200, 202, 206)),
    ("white", (250, 250, 250)),
]


def build_palette():
    palette = [rgb for _, rgb in NAMED]
    for r in range(6):
        for g in range(6):
            for b in range(6):
                palette.append((r * 51, g * 51, b * 51))
    level = 0
    while len(palette) < 256:
        palette.append((level * 8 + 4, level * 8 + 4, level * 8 + 4))
        level += 1
    return palette[:256]


PALETTE = build_palette()
C = {name: index for index, (name, _) in enumerate(NAMED)}

# ---------------------------------------------------------------------------------------------
# A 5x7 font for the display texts and key labels.
# ---------------------------------------------------------------------------------------------

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "*": ["00000", "00100", "10101", "01110", "10101", "00100", "00000"],
    "#": ["01010", "01010", "11111", "01010", "11111", "01010", "01010"],
    "<": ["00010", "00100", "01000", "10000", "01000", "00100", "00010"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    " ": ["00000"] * 7,
}

# ---------------------------------------------------------------------------------------------
# Canvas with the few primitives the pictures need.
# ---------------------------------------------------------------------------------------------


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray([C["background"]]) * (width * height)
        self.clip = (0, 0, width, height)

    def put(self, x, y, colour):
        x0, y0, x1, y1 = self.clip
        if x0 <= x < x1 and y0 <= y < y1:
            self.pixels[y * self.width + x] = colour

    def rect(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def round_rect(self, x, y, w, h, radius, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                dx = max(x + radius - xx - 0.5, 0, xx + 0.5 - (x + w - radius))
                dy = max(y + radius - yy - 0.5, 0, yy + 0.5 - (y + h - radius))
                if dx * dx + dy * dy <= radius * radius:
                    self.put(xx, yy, colour)

    def ellipse(self, cx, cy, rx, ry, colour):
        for yy in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for xx in range(int(cx - rx) - 1, int(cx + rx) + 2):
                nx = (xx + 0.5 - cx) / rx
                ny = (yy + 0.5 - cy) / ry
                if nx * nx + ny * ny <= 1.0:
                    self.put(xx, yy, colour)

    def capsule(self, ax, ay, bx, by, radius, colour):
        """Fills the points within radius of the segment a-b (a finger, a thick line)."""
        lx, ly = bx - ax, by - ay
        length2 = lx * lx + ly * ly or 1.0
        for yy in range(int(min(ay, by) - radius) - 1, int(max(ay, by) + radius) + 2):
            for xx in range(int(min(ax, bx) - radius) - 1, int(max(ax, bx) + radius) + 2):
                px, py = xx + 0.5 - ax, yy + 0.5 - ay
                t = max(0.0, min(1.0, (px * lx + py * ly) / length2))
                dx, dy = px - t * lx, py - t * ly
                if dx * dx + dy * dy <= radius * radius:
                    self.put(xx, yy, colour)

    def polygon(self, points, colour):
        ys = [p[1] for p in points]
        for yy in range(int(min(ys)), int(max(ys)) + 1):
            sy = yy + 0.5
            crossings = []
            for i, (x1, y1) in enumerate(points):
                x2, y2 = points[(i + 1) % len(points)]
                if (y1 <= sy < y2) or (y2 <= sy < y1):
                    crossings.append(x1 + (sy - y1) * (x2 - x1) / (y2 - y1))
            crossings.sort()
            for i in range(0, len(crossings) - 1, 2):
                for xx in range(int(math.ceil(crossings[i] - 0.5)),
                                int(math.floor(crossings[i + 1] - 0.5)) + 1):
                    self.put(xx, yy, colour)

    def text(self, x, y, string, colour):
        for ch in string:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.put(x + col, y + row, colour)
            x += 6

    def text_centered(self, cx, y, string, colour):
        self.text(cx - (len(string) * 6 - 1) // 2, y, string, colour)


# ---------------------------------------------------------------------------------------------
# The PIN pad: body, two-line display, card slot, 4x3 digit keys and a column of function keys.
# ---------------------------------------------------------------------------------------------

DIGIT_LABELS = [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["*", "0", "#"]]
FUNCTION_KEYS = [("X", "red", "red_shade"), ("<", "yellow", "yellow_shade"),
                 ("O", "green", "green_shade"), ("", "key", "key_shade")]


class PinPad:
    """Geometry of one PIN pad drawing; key_box() tells where a key is for the finger."""

    def __init__(self, x, y, w, h, slot, display_h=26, gap=4):
        self.x, self.y, self.w, self.h = x, y, w, h
        self.slot = slot
        self.gap = gap
        top = y + (12 if slot else 8)
        self.display = (x + 8, top, w - 16, display_h)
        keys_top = top + display_h + 2 * gap
        keys_bottom = y + h - 3 * gap
        self.key_h = (keys_bottom - keys_top - 3 * gap) // 4
        self.key_w = (w - 16 - 4 * gap) * 3 // 13
        self.fn_w = (w - 16) - 3 * self.key_w - 4 * gap
        self.keys_top = keys_top

    def key_box(self, row, col):
        """col 0..2: digit keys, col 3: function keys. Returns (x, y, w, h)."""
        g = self.gap
        ky = self.keys_top + row * (self.key_h + g)
        if col < 3:
            return (self.x + 8 + col * (self.key_w + g), ky, self.key_w, self.key_h)
        return (self.x + 8 + 3 * (self.key_w + g) + g, ky, self.fn_w, self.key_h)

    def slot_y(self):
        return self.y + 5

    def draw_body(self, canvas):
        x, y, w, h = self.x, self.y, self.w, self.h
        canvas.round_rect(x + 3, y + 3, w, h, 9, C["shadow"])
        canvas.round_rect(x, y, w, h, 9, C["outline"])
        canvas.round_rect(x + 1, y + 1, w - 2, h - 2, 8, C["body"])
        canvas.round_rect(x + 1, y + 1, w - 2, 6, 3, C["body_light"])
        canvas.rect(x + 2, y + h - 6, w - 4, 3, C["body_dark"])

    def draw_slot(self, canvas):
        sy = self.slot_y()
        canvas.rect(self.x + 14, sy - 1, self.w - 28, 4, C["body_dark"])
        canvas.rect(self.x + 16, sy, self.w - 32, 2, C["slot"])

    def draw_display(self, canvas, line1, line2):
        dx, dy, dw, dh = self.display
        canvas.round_rect(dx - 2, dy - 2, dw + 4, dh + 4, 3, C["bezel"])
        canvas.rect(dx, dy, dw, dh, C["lcd"])
        canvas.rect(dx, dy, dw, 2, C["lcd_dark"])
        line_y = dy + (dh - 18) // 2 + 1
        canvas.text(dx + 4, line_y, line1, C["lcd_text"])
        canvas.text(dx + 4, line_y + 10, line2, C["lcd_text"])

    def draw_key(self, canvas, row, col, pressed=False):
        kx, ky, kw, kh = self.key_box(row, col)
        if col < 3:
            face, shade, label, ink = "key", "key_shade", DIGIT_LABELS[row][col], "key_text"
        else:
            label, face, shade = FUNCTION_KEYS[row]
            ink = "white" if face != "key" else "key_text"
        if pressed:
            face = "key_pressed" if face == "key" else shade
            canvas.round_rect(kx - 2, ky - 2, kw + 4, kh + 4, 4, C["glow"])
            canvas.round_rect(kx, ky + 1, kw, kh, 3, C["outline"])
            canvas.round_rect(kx + 1, ky + 2, kw - 2, kh - 2, 2, C[face])
            offset = 2
        else:
            canvas.round_rect(kx, ky, kw, kh + 1, 3, C["outline"])
            canvas.round_rect(kx + 1, ky + 1, kw - 2, kh - 1, 2, C[shade])
            canvas.round_rect(kx + 1, ky + 1, kw - 2, kh - 3, 2, C[face])
            offset = 0
        if label:
            canvas.text_centered(kx + kw // 2, ky + (kh - 7) // 2 + offset, label, C[ink])

    def draw(self, canvas, line1, line2, pressed=None):
        self.draw_body(canvas)
        if self.slot:
            self.draw_slot(canvas)
        self.draw_display(canvas, line1, line2)
        for row in range(4):
            for col in range(4):
                self.draw_key(canvas, row, col, pressed == (row, col))


# ---------------------------------------------------------------------------------------------
# The card and the finger.
# ---------------------------------------------------------------------------------------------


def draw_card(canvas, x, bottom, w, h):
    """A chip card standing upright, its chip end (bottom) first into the slot."""
    y = bottom - h
    canvas.round_rect(x, y, w, h, 4, C["card_edge"])
    canvas.round_rect(x + 1, y + 1, w - 2, h - 2, 3, C["card"])
    canvas.polygon([(x + 1, y + h * 0.45), (x + w - 1, y + h * 0.25), (x + w - 1, y + h * 0.55),
                    (x + 1, y + h * 0.75)], C["card_light"])
    canvas.rect(x + w - 10, y + 2, 6, h - 4, C["stripe"])  # magnetic stripe along the edge
    cx, cy = x + 7, bottom - 20
    canvas.round_rect(cx, cy, 12, 10, 2, C["chip_line"])
    canvas.round_rect(cx + 1, cy + 1, 10, 8, 1, C["chip"])
    canvas.rect(cx + 1, cy + 4, 10, 1, C["chip_line"])
    canvas.rect(cx + 5, cy + 1, 1, 8, C["chip_line"])


def draw_arrow(canvas, cx, top, length, colour):
    canvas.rect(cx - 2, top, 5, length - 6, colour)
    canvas.polygon([(cx - 6, top + length - 7), (cx + 7, top + length - 7), (cx + 0.5, top + length)],
                   colour)


def draw_finger(canvas, tip_x, tip_y):
    """A hand coming in from the lower right, the index finger's tip at (tip_x, tip_y)."""
    base_x, base_y = tip_x + 34, tip_y + 62
    # Fist with folded fingers, then the index finger over it.
    for colour, grow in (("skin_outline", 1), ("skin", 0)):
        canvas.ellipse(base_x + 14, base_y + 22, 26 + grow, 24 + grow, C[colour])
        for i in range(3):
            canvas.ellipse(base_x - 6 + i * 4, base_y + 4 + i * 12, 9 + grow, 7 + grow, C[colour])
    for i in range(3):
        canvas.capsule(base_x - 10 + i * 4, base_y + 9 + i * 12, base_x - 2 + i * 4,
                       base_y + 9 + i * 12, 0.6, C["skin_shade"])
    canvas.capsule(tip_x, tip_y, base_x, base_y, 8.5, C["skin_outline"])
    canvas.capsule(tip_x, tip_y, base_x, base_y, 7.5, C["skin"])
    canvas.capsule(tip_x + 3, tip_y + 1, base_x + 3, base_y + 1, 2.0, C["skin_shade"])
    # Knuckle crease and nail.
    mx, my = tip_x + (base_x - tip_x) * 0.45, tip_y + (base_y - tip_y) * 0.45
    canvas.capsule(mx - 5, my + 2, mx + 5, my - 2, 0.7, C["skin_shade"])
    canvas.ellipse(tip_x + 2.0, tip_y + 5.0, 4.0, 5.0, C["skin_outline"])
    canvas.ellipse(tip_x + 2.0, tip_y + 5.0, 3.2, 4.2, C["nail"])


def key_centre(pad, row, col):
    kx, ky, kw, kh = pad.key_box(row, col)
    return kx + kw / 2.0, ky + kh / 2.0


# ---------------------------------------------------------------------------------------------
# The ten pictures.
# ---------------------------------------------------------------------------------------------


def card_frame(frame):
    canvas = Canvas(150, 165)
    pad = PinPad(20, 60, 110, 102, slot=True, display_h=22, gap=3)
    card_w, card_h = 36, 56
    bottom = [56, 72, 88, 104][frame]  # card's lower edge: above the slot, then going in
    pad.draw(canvas, "INSIRA O", "CARTAO")
    canvas.clip = (0, 0, canvas.width, pad.slot_y() + 1)
    draw_card(canvas, 57, bottom, card_w, card_h)
    canvas.clip = (0, 0, canvas.width, canvas.height)
    pad.draw_slot(canvas)
    if frame < 3:
        draw_arrow(canvas, 112, 6 + frame * 12, 26, C["arrow"])
        draw_arrow(canvas, 38, 6 + frame * 12, 26, C["arrow"])
    return canvas


PIN_KEYS = [(0, 0), (1, 1), (2, 2), (3, 1)]  # 1, 5, 9, 0


def pin_frame(frame):
    canvas = Canvas(150, 146)
    pad = PinPad(14, 4, 112, 138, slot=False)
    row, col = PIN_KEYS[frame]
    pad.draw(canvas, "SENHA:", "*" * (frame + 1), pressed=(row, col))
    tx, ty = key_centre(pad, row, col)
    draw_finger(canvas, tx, ty - 3)
    return canvas


def confirm_frame(frame):
    canvas = Canvas(150, 146)
    pad = PinPad(14, 4, 112, 138, slot=False)
    pressed = frame == 1
    pad.draw(canvas, "CONFIRME", "TECLE O", pressed=(2, 3) if pressed else None)
    tx, ty = key_centre(pad, 2, 3)
    if pressed:
        draw_finger(canvas, tx, ty - 3)
    else:
        draw_finger(canvas, tx + 6, ty + 8)
    return canvas


PICTURES = (
    [("GC%dBMP" % (i + 1), card_frame, i) for i in range(4)] +
    [("GP%dBMP" % (i + 1), pin_frame, i) for i in range(4)] +
    [("DB%dBMP" % (i + 1), confirm_frame, i) for i in range(2)])

# ---------------------------------------------------------------------------------------------
# File writers.
# ---------------------------------------------------------------------------------------------


def bmp_bytes(canvas):
    stride = (canvas.width + 3) & ~3
    rows = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        start = y * canvas.width
        rows += canvas.pixels[start:start + canvas.width]
        rows += bytes(stride - canvas.width)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 8, 0, len(rows), 2835,
                       2835, 256, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return header + info + palette + bytes(rows)


def png_bytes(canvas):
    raw = bytearray()
    for y in range(canvas.height):
        raw.append(0)
        for index in canvas.pixels[y * canvas.width:(y + 1) * canvas.width]:
            raw += bytes(PALETTE[index])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw)))
            + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: make_bitmaps.py OUTPUT_DIR [--png]\n")
        return 2
    out_dir = argv[1]
    want_png = "--png" in argv[2:]
    os.makedirs(out_dir, exist_ok=True)
    for name, draw, frame in PICTURES:
        canvas = draw(frame)
        with open(os.path.join(out_dir, name + ".bmp"), "wb") as f:
            f.write(bmp_bytes(canvas))
        if want_png:
            with open(os.path.join(out_dir, name + ".png"), "wb") as f:
                f.write(png_bytes(canvas))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
