#!/usr/bin/env python3
"""Writes the fuzz target's seed inputs into fuzz/corpus/. Each seed is one
control byte (see read_fuzzer.cpp), a level byte when the control byte's bit 7
is set, and an image stream, in a file named by the SHA-1 of its bytes, as
libFuzzer names the inputs it keeps."""
import hashlib
import pathlib
import struct

corpus = pathlib.Path(__file__).with_name("corpus")
corpus.mkdir(exist_ok=True)


def raw(maxval, values):
    if maxval < 256:
        return bytes(values)
    return b"".join(struct.pack(">H", v) for v in values)


def plain(values):
    return " ".join(str(v) for v in values).encode() + b"\n"


rgb = [255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 64, 32]
seeds = {
    "ppm_raw_255": b"P6\n2 2\n255\n" + raw(255, rgb),
    "ppm_raw_65535": b"P6\n2 2\n65535\n" + raw(65535, [v * 257 for v in rgb]),
    "ppm_raw_256": b"P6 2 2 256\n" + raw(256, [min(v + 1, 256) for v in rgb]),
    "ppm_raw_1": b"P6 2 1 1\n" + raw(1, [1, 0, 1, 0, 1, 0]),
    "ppm_plain_300": b"P3\n2 2\n300\n" + plain([300, 0, 0, 0, 300, 0, 0, 0, 300, 150, 75, 30]),
    "pgm_raw_255": b"P5 3 1 255\n" + raw(255, [0, 127, 255]),
    "pgm_raw_1023": b"P5 2 1 1023\n" + raw(1023, [1023, 5]),
    "pgm_plain_15": b"P2 2 2 15\n0 15\n7 8\n",
    "pbm_raw": b"P4 10 2\n\xa0\xc0\x0f\x3f",
    "pbm_plain": b"P1 3 2\n0 1 0\n110",
    "comments_everywhere": b"P3#a\n#b\n1#c\n#d\n1 #e\n255#f\n#g\n1#h\n2 #i\n3#j",
    "raw_comment_after_maxval": b"P6 1 1 255#note\n\x01\x02\x03",
    "one_line_headers": b"P6 1 1 255 \x0a\x20\x09P5 2 1 255 \x00\xff",
    "crlf_plain": b"P2\r\n2 1\r\n255\r\n10 20\r\n",
    "zero_width_and_height": b"P6 0 3 255\nP5 4 0 65535\nP1 0 0",
    "mixed_stream": b"P3 1 1 255\n1 2 3\nP6 1 1 65535\n\x01\x02\x03\x04\x05\x06\nP2 1 1 7 7 P1 2 1 01\nP4 2 1\n\x40P5 1 1 255\n\x09\n",
    "sample_above_maxval": b"P3 1 1 255\n1 2 256\n",
    "cut_short": b"P6 2 2 65535\n\x00\x01\x00",
    "pam_rgb_alpha": b"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                     + raw(255, [255, 0, 0, 9, 0, 255, 0, 8, 0, 0, 255, 7, 128, 64, 32, 255]),
    "pam_gray_16": b"P7\n# comment\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 4369\nTUPLTYPE GRAYSCALE\nENDHDR\n"
                   + raw(4369, [0, 4369, 1234]),
    "pam_gray_alpha_crlf": b"P7\r\nTUPLTYPE GRAYSCALE_ALPHA\r\nMAXVAL 3\r\nDEPTH 2\r\nHEIGHT 1\r\nWIDTH 2\r\nENDHDR\r\n"
                           + raw(3, [3, 0, 1, 2]),
    "pam_bitmap": b"P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01\x00\x01",
    "pam_no_type_then_ppm": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nTUPLTYPE EXTRA\nENDHDR\n"
                            + raw(65535, [1, 2, 3]) + b"P6 1 1 255\n\x01\x02\x03",
}
controls = [0x00, 0x01, 0x10, 0x21, 0x02, 0x07]
for i, (name, stream) in enumerate(sorted(seeds.items())):
    seed = bytes([controls[i % len(controls)]]) + stream
    (corpus / hashlib.sha1(seed).hexdigest()).write_bytes(seed)

# Rows longer than the widest level's step of 64 pixels, with a tail, at each
# level by its place among the levels a processor has (the level byte).
wide = bytes((7 * i) % 256 for i in range(70 * 2 * 3))
for level in range(3):
    for stream in (b"P6 70 2 255\n" + wide, seeds["ppm_raw_65535"], seeds["pam_rgb_alpha"]):
        seed = bytes([0x80, level]) + stream
        (corpus / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


def pam(depth, maxval, tuple_type, values):
    header = "P7\nWIDTH %d\nHEIGHT 1\nDEPTH %d\nMAXVAL %d\n" % (len(values) // depth, depth, maxval)
    if tuple_type:
        header += "TUPLTYPE %s\n" % tuple_type
    return (header + "ENDHDR\n").encode() + raw(maxval, values)


# Every raw kind of pixel, 8 and 16 bits, in rows of 70 pixels, at each
# level: the fuzzer decodes these simple headers itself and holds every
# sample read, green and blue too, to the raster's bytes.
for level in range(3):
    for depth, tuple_type in ((1, ""), (2, "GRAYSCALE_ALPHA"), (3, ""), (4, "RGB_ALPHA")):
        for maxval in (255, 1000):
            values = [(37 * i + 11 * depth) % (maxval + 1) for i in range(70 * depth)]
            seed = bytes([0x80, level]) + pam(depth, maxval, tuple_type, values)
            (corpus / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
    for maxval in (255, 4095):
        values = [(53 * i) % (maxval + 1) for i in range(70)]
        seed = bytes([0x80, level]) + b"P5 70 1 %d\n" % maxval + raw(maxval, values)
        (corpus / hashlib.sha1(seed).hexdigest()).write_bytes(seed)

# Plain rasters long enough for the vector levels' plain readers, which take
# 64 bytes at a time: 8- and 16-bit samples between every kind of
# whitespace, with a comment, leading zeros and a long number among them,
# at each level.
for level in range(3):
    for maxval in (255, 65535):
        values = [(97 * i + 13) % (maxval + 1) for i in range(3 * 90)]
        text = b""
        for i, v in enumerate(values):
            text += str(v).encode() + b" \t\n\r\v\f"[i % 6:i % 6 + 1] + (b"  " if i % 17 == 0 else b"")
            if i == 100:
                text += b"#a comment 1 2 3\n007 008 "
            if i == 150:
                text += b"0000000000" + str(v).encode() + b"\n"
        seed = bytes([0x80, level]) + b"P3 %d 1 %d\n" % (len(values) // 3 + 1, maxval) + text
        (corpus / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
