#!/usr/bin/env python3
"""Makes samples/sample.ppm: a 128 x 96 raw PPM with colour bars over a hue
sweep that fades to white, the project's own test picture."""
import colorsys
import pathlib

WIDTH, HEIGHT = 128, 96
BARS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0),
        (0, 255, 255), (255, 0, 255), (255, 255, 255), (0, 0, 0)]


def pixel(x, y):
    if y < HEIGHT // 3:
        return BARS[x * len(BARS) // WIDTH]
    hue = x / WIDTH
    saturation = 1 - (y - HEIGHT // 3) / (HEIGHT - HEIGHT // 3)
    r, g, b = colorsys.hsv_to_rgb(hue, saturation, 1.0)
    return round(r * 255), round(g * 255), round(b * 255)


data = bytearray(f"P6\n# togray sample: colour bars over a hue sweep\n{WIDTH} {HEIGHT}\n255\n".encode())
for y in range(HEIGHT):
    for x in range(WIDTH):
        data.extend(pixel(x, y))
pathlib.Path(__file__).with_name("sample.ppm").write_bytes(bytes(data))
