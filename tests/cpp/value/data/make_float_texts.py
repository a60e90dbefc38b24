#!/usr/bin/env python3
"""Writes float_texts.txt: one double per line as its 16-hex-digit bit pattern and
Python's repr of it (shortest round-trip digits), the reference for the debug text
of floats. Run once; the output is committed."""
import math
import random
import struct


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def main():
    rng = random.Random(20240229)
    values = []
    # Random bit patterns over the whole range (NaNs included).
    values += [from_bits(rng.getrandbits(64)) for _ in range(1500)]
    # Powers of ten and their neighbours, both signs.
    for e in range(-325, 309):
        x = float(f"1e{e}")
        values += [x, math.nextafter(x, 0.0), math.nextafter(x, math.inf), -x]
    # Layout thresholds and boundaries.
    values += [
        0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 0.2, 0.3, 1 / 3, 2 / 3, 100.0, 1e15, 1e16, 1.5e16,
        9999999999999998.0, 0.0001, 0.00001, 0.00011, 9.999999999999999e-05, 2.5e-7,
        2.0 ** 53, 2.0 ** 53 + 2, 2.0 ** 63, 2.0 ** 64, 1.7976931348623157e308,
        2.2250738585072014e-308, 2.225073858507201e-308, 5e-324, 1e-323, math.pi, math.e,
        math.inf, -math.inf, math.nan,
    ]
    # Subnormals.
    values += [from_bits(rng.randrange(1, 1 << 52)) for _ in range(200)]
    # Short decimals and integers, as typed in queries.
    values += [round(rng.uniform(-1e6, 1e6), rng.randrange(0, 8)) for _ in range(400)]
    values += [float(rng.randrange(-(1 << 60), 1 << 60)) for _ in range(200)]
    seen = set()
    with open("float_texts.txt", "w") as out:
        for x in values:
            b = bits(x)
            if b in seen:
                continue
            seen.add(b)
            out.write(f"{b:016x} {x!r}\n")


if __name__ == "__main__":
    main()
