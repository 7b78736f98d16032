#!/usr/bin/python3
"""The colour picker's HSV conversion against Python's colorsys.

For a table of colours (the corners of the RGB cube, greys, every colour on a
grid of 17 steps, and seeded random ones with random alphas) the driver prints
the HSV working colour and the colour Done answers without a change. The HSV
components must match colorsys within the 16-bit precision Qt keeps them in,
and the answer must be colorsys's round trip, rounded to bytes, with the alpha
of the input.
"""

import argparse
import colorsys
import random
import subprocess
import sys


def table():
    colours = []
    for r in range(0, 256, 17):
        for g in range(0, 256, 17):
            for b in range(0, 256, 17):
                colours.append((0xFF, r, g, b))
    for v in range(256):
        colours.append((0xFF, v, v, v))
    rng = random.Random(34)
    for _ in range(4000):
        colours.append((rng.choice([0, 1, 0x40, 0x80, 0xFE, 0xFF, rng.randrange(256)]),
                        rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    return colours


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    args = parser.parse_args()
    colours = table()
    feed = "".join(f"{a:02X}{r:02X}{g:02X}{b:02X}\n" for a, r, g, b in colours)
    out = subprocess.run([args.driver], input=feed, capture_output=True, text=True, check=True).stdout.split("\n")
    failures = []
    for (a, r, g, b), line in zip(colours, out):
        hue, sat, val, alpha, answer = line.split()
        hue, sat, val, alpha = float(hue), float(sat), float(val), float(alpha)
        h, s, v = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)
        name = f"{a:02X}{r:02X}{g:02X}{b:02X}"
        # Hue in hundredths of a degree; a grey's hue is 0 on both sides.
        dh = abs(hue / 360 - h)
        dh = min(dh, 1 - dh)
        if s > 0 and dh * 360 > 0.006:
            failures.append(f"{name}: hue {hue} against {h * 360}")
        if abs(sat - s) > 2e-5 or abs(val - v) > 2e-5:
            failures.append(f"{name}: saturation {sat}, value {val} against {s}, {v}")
        if abs(alpha - a / 255) > 1e-9:
            failures.append(f"{name}: alpha {alpha}")
        back = colorsys.hsv_to_rgb(h, s, v)
        expected = (a << 24) | (round(back[0] * 255) << 16) | (round(back[1] * 255) << 8) | round(back[2] * 255)
        if int(answer, 16) != expected:
            failures.append(f"{name}: Done answers {answer}, colorsys's round trip {expected:08X}")
    if len(out) < len(colours):
        failures.append(f"the driver answered {len(out)} of {len(colours)} colours")
    for f in failures[:40]:
        print(f)
    print(f"{len(colours)} colours, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
