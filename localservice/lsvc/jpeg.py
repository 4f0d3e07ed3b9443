"""Baseline JPEG files of one flat colour, written without an image library.

A flat picture needs only each 8x8 block's mean (its DC coefficient): every
AC coefficient is zero, so each block codes as its DC difference and an
end-of-block. The quantiser is 1 throughout and the colour is stored without
chroma subsampling, so a decoder gives the colour back within rounding.
"""

import struct

# The luminance DC code lengths of the usual tables: categories 0 to 11.
_DC_BITS = (0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0)
_DC_VALUES = tuple(range(12))
# One AC symbol is ever sent: end-of-block (0x00), coded "00".
_AC_BITS = (0, 1) + (0,) * 14
_AC_VALUES = (0x00,)


def _codes(bits, values):
    """The canonical Huffman codes: symbol -> (code, length)."""
    table, code, k = {}, 0, 0
    for length, count in enumerate(bits, start=1):
        for _ in range(count):
            table[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return table


_DC = _codes(_DC_BITS, _DC_VALUES)
_AC = _codes(_AC_BITS, _AC_VALUES)


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, code, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((code >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0x00)  # byte stuffing
                self.acc = 0
                self.n = 0

    def flush(self):
        while self.n:
            self.put(1, 1)  # padded with ones
        return bytes(self.out)


def _ycbcr(rgb):
    r, g, b = rgb
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b
    return [min(255, max(0, round(v))) for v in (y, cb, cr)]


def _segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def flat_jpeg(width, height, rgb):
    """A JFIF file of width x height pixels, all of the colour rgb (three 0-255 values)."""
    if not (0 < width <= 65535 and 0 < height <= 65535):
        raise ValueError("width and height must be 1 to 65535")
    levels = _ycbcr(rgb)
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    writer = _BitWriter()
    previous = [0, 0, 0]
    for _ in range(blocks):
        for c in range(3):
            dc = 8 * (levels[c] - 128)  # the mean of a flat block, scaled as the DCT does
            diff = dc - previous[c]
            previous[c] = dc
            category = abs(diff).bit_length()
            writer.put(*_DC[category])
            if category:
                writer.put(diff if diff > 0 else diff + (1 << category) - 1, category)
            writer.put(*_AC[0x00])
    data = writer.flush()
    jfif = b"JFIF\x00" + struct.pack(">BBBHHBB", 1, 1, 0, 1, 1, 0, 0)
    quant = b"\x00" + b"\x01" * 64
    frame = struct.pack(">BHHB", 8, height, width, 3) + b"".join(bytes((i, 0x11, 0)) for i in (1, 2, 3))
    tables = (b"\x00" + bytes(_DC_BITS) + bytes(_DC_VALUES) + b"\x10" + bytes(_AC_BITS) + bytes(_AC_VALUES))
    scan = b"\x03" + b"".join(bytes((i, 0x00)) for i in (1, 2, 3)) + b"\x00\x3f\x00"
    return (b"\xff\xd8" + _segment(0xE0, jfif) + _segment(0xDB, quant) + _segment(0xC0, frame)
            + _segment(0xC4, tables) + _segment(0xDA, scan) + data + b"\xff\xd9")
