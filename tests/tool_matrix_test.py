#!/usr/bin/env python3
"""Every PPM, PGM, PBM and PAM form that the common tools write, read by
togray: each file converts exactly or is refused by name, never a wrong image
with status 0.

The test makes its own source images, one of each kind a user has: bilevel,
bilevel with alpha (a black logo on a transparent background), gray (8 and
16 bits), gray with alpha, RGB (8 and 16 bits), RGB with alpha, palette,
palette with a transparent entry, CMYK and CMYK with alpha (uncompressed
TIFF), and 1 x 1; tiny, most of odd width, and of no multiple of 8 for
bits. Each tool that is installed writes every form it has from each source:

- ImageMagick 6 (convert-im6.q16): pgm:, ppm:, pnm: (the tool picks the
  format) and pam:, each raw and with -compress none, at the image's own
  depth and with -depth 1 (not pnm:, which is then PBM), 8, 12, 16 and 32;
  pbm: (see IMAGEMAGICK_BITMAPS); and pfm:. One process a source: each form
  is written by -write from a clone, which gives the same bytes as a command
  of its own.
- GraphicsMagick (gm): the same five formats, raw and with -define
  pnm:ascii, at its own depth and with -depth 8 and 16 (it has no others),
  all in one gm batch process.
- libvips: ppmsave's formats pbm, pgm, ppm, pnm and pfm, raw and ascii, of
  the image as loaded, cast to 16 and to 32 bits, and with bitdepth=1. The
  vips command takes a fifth of a second to start, so the saves run through
  the library in one process (what the command does); the command itself
  writes one of them, which must hold the same raster.
- Pillow: the image saved as PPM as it was opened, and converted to the
  modes it writes (1, L, I, RGB).
- ffmpeg: each of the encoders pbm, pgm, ppm, pam, pgmyuv, pfm and phm with
  the pixel format ffmpeg picks, and of two sources with each pixel format
  the encoder takes, all in one process (pgmyuv needs even sizes: its
  sources are padded).

togray reads each file that differs from the others. The file's samples are
read here by a decoder of the formats, with togray's rules of what it reads:
for each file it gives either the gray image that togray must write (the
luminance of each pixel, the alpha dropped) or the refusal that togray must
make (the line it must print, by the name of what it does not read). togray
must do exactly that: status 0 and that image, or status 1 and one line on
standard error that matches. The files to convert go through togray as one
stream (see convert_all); a file to refuse is read by its name and through a
pipe, where some messages differ.

What each tool wrote (magic number, maxval, depth and tuple type) and what
togray did is printed as a table, a row for each form and group of kinds that
gave the same; with --markdown it is printed for doc/tool-formats.md. A tool
that is not installed is skipped with a note; with none installed the test
reports itself skipped (status 77).

    tool_matrix_test.py TOGRAY [--markdown]
"""
import collections
import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from script_checks import SKIPPED, check, failures

TOGRAY = sys.argv[1]
MARKDOWN = "--markdown" in sys.argv[2:]
SYSTEM_PYTHON = "/usr/bin/python3"


# --- Source images, written here ----------------------------------------------
def png(width, height, bit_depth, color_type, rows, palette=b"", transparency=b""):
    """A PNG file: rows of samples, each row the pixels' samples in turn."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b""
    for row in rows:
        raw += b"\0"
        if bit_depth < 8:
            bits = "".join(format(v, "0%db" % bit_depth) for v in row)
            bits += "0" * (-len(bits) % 8)
            raw += bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
        else:
            raw += b"".join(v.to_bytes(bit_depth // 8, "big") for v in row)
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + (chunk(b"PLTE", palette) if palette else b"") +
            (chunk(b"tRNS", transparency) if transparency else b"") + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def cmyk_tiff(width, height, samples, alpha=False):
    """An uncompressed TIFF of 8-bit CMYK samples (and alpha), little-endian:
    the header, the bits per sample, the samples, then the one directory."""
    count = 5 if alpha else 4
    bits = struct.pack("<%dH" % count, *[8] * count)
    data_at = 8 + len(bits)
    directory_at = data_at + len(samples) + len(samples) % 2
    short, long = 3, 4
    entries = [(256, short, 1, width), (257, short, 1, height), (258, short, count, 8), (259, short, 1, 1),
               (262, short, 1, 5), (273, long, 1, data_at), (277, short, 1, count), (278, short, 1, height),
               (279, long, 1, len(samples)), (284, short, 1, 1)] + ([(338, short, 1, 2)] if alpha else [])
    directory = struct.pack("<H", len(entries))
    for tag, kind, n, value in entries:
        if kind == short and n == 1:
            directory += struct.pack("<HHIHH", tag, kind, n, value, 0)
        else:
            directory += struct.pack("<HHII", tag, kind, n, value)
    body = b"II*\0" + struct.pack("<I", directory_at) + bits + bytes(samples)
    return body + b"\0" * (directory_at - len(body)) + directory + struct.pack("<I", 0)


def pseudo_random(seed):
    """Samples that look random and are the same on every run."""
    state = seed
    while True:
        state = (state * 1103515245 + 12345) % 2 ** 31
        yield state >> 8


def make_sources(folder):
    """The source images: {kind: (path, width, height)}."""
    r = pseudo_random(21)

    def rows(width, height, samples, top):
        return [[next(r) % (top + 1) for _ in range(width * samples)] for _ in range(height)]
    palette = bytes(next(r) % 256 for _ in range(3 * 4))
    kinds = {
        "bilevel": (13, 3, lambda w, h: png(w, h, 1, 0, rows(w, h, 1, 1))),
        "bilevel+alpha": (9, 2, lambda w, h: png(w, h, 8, 4, [[(next(r) % 2) * 255 if i % 2 == 0 else next(r) % 256
                                                             for i in range(2 * w)] for _ in range(h)])),
        "gray": (7, 3, lambda w, h: png(w, h, 8, 0, rows(w, h, 1, 255))),
        "gray16": (5, 2, lambda w, h: png(w, h, 16, 0, rows(w, h, 1, 65535))),
        "gray+alpha": (6, 2, lambda w, h: png(w, h, 8, 4, rows(w, h, 2, 255))),
        "rgb": (13, 3, lambda w, h: png(w, h, 8, 2, rows(w, h, 3, 255))),
        "rgb16": (3, 2, lambda w, h: png(w, h, 16, 2, rows(w, h, 3, 65535))),
        "rgb+alpha": (6, 2, lambda w, h: png(w, h, 8, 6, rows(w, h, 4, 255))),
        "palette": (11, 2, lambda w, h: png(w, h, 2, 3, rows(w, h, 1, 3), palette)),
        "palette+alpha": (10, 3, lambda w, h: png(w, h, 2, 3, rows(w, h, 1, 3), palette, b"\xff\x80\x00")),
        "cmyk": (5, 3, lambda w, h: cmyk_tiff(w, h, [next(r) % 256 for _ in range(w * h * 4)])),
        "cmyk+alpha": (4, 2, lambda w, h: cmyk_tiff(w, h, [next(r) % 256 for _ in range(w * h * 5)], alpha=True)),
        "1x1": (1, 1, lambda w, h: png(w, h, 8, 2, rows(w, h, 3, 255))),
    }
    sources = {}
    for kind, (width, height, make) in kinds.items():
        path = os.path.join(folder, kind.replace("+", "_") + (".tif" if kind.startswith("cmyk") else ".png"))
        with open(path, "wb") as f:
            f.write(make(width, height))
        sources[kind] = (path, width, height)
    return sources


# --- The formats, read here without togray --------------------------------------
# What togray reads: the PAM tuple types and their depths (none: the depth
# says), and the largest maxval of every format.
TUPLE_TYPES = {"GRAYSCALE": 1, "GRAYSCALE_ALPHA": 2, "RGB": 3, "RGB_ALPHA": 4,
               "BLACKANDWHITE": 1, "BLACKANDWHITE_ALPHA": 2}
MAX_MAXVAL = 65535
# The command that the refusal suggests names the file, or FILE for a pipe.
CONVERT_FIRST = (" is not read: convert it to RGB first, e.g. convert ", " -colorspace sRGB ppm:- | togray")


class Image:
    """What togray must write: gray samples on the file's maxval."""
    def __init__(self, cols, rows, maxval, grays):
        self.cols, self.rows, self.maxval, self.grays = cols, rows, maxval, grays


class Refusal:
    """What togray must say instead, after "togray: NAME: ": a pattern for a
    file read by name and one for a pipe."""
    def __init__(self, by_name, by_pipe=None):
        self.by_name, self.by_pipe = by_name, by_pipe or by_name


def luminance(r, g, b, maxval):
    if maxval <= 255:
        return (77 * r + 150 * g + 29 * b) >> 8
    return int(((r * 0.2989 + g * 0.5866) + b * 0.1145) + 0.5)


def skip_space_and_comments(data, pos):
    while pos < len(data):
        if data[pos:pos + 1] == b"#":
            ends = [i for i in (data.find(b"\n", pos), data.find(b"\r", pos)) if i >= 0]
            pos = min(ends) + 1 if ends else len(data)
        elif data[pos:pos + 1].isspace():
            pos += 1
        else:
            break
    return pos


def header_token(data, pos):
    """The next header word, and where it ends."""
    pos = skip_space_and_comments(data, pos)
    end = pos
    while end < len(data) and not data[end:end + 1].isspace() and data[end:end + 1] != b"#":
        end += 1
    return data[pos:end].decode("latin-1"), end


def pnm_header(data):
    """(written, fields or Refusal, raster start) of a P1 to P6 header."""
    magic = data[:2].decode("latin-1")
    names = ("width", "height") if magic in ("P1", "P4") else ("width", "height", "maxval")
    values, pos = [], 2
    for name in names:
        word, pos = header_token(data, pos)
        if not word.isdigit():
            shown = "'%s'" % word[0] if word else "the end of the input"
            written = " ".join([magic] + [str(v) for v in values[2:]] + ([word] if name == "maxval" else []))
            return written, Refusal(re.escape("bad header: expected the %s as a decimal number, found %s" % (name, shown))), pos
        values.append(int(word))
    maxval = values[2] if len(values) > 2 else 1
    written = "%s %d" % (magic, maxval) if len(values) > 2 else magic
    if maxval > MAX_MAXVAL:
        return written, Refusal(re.escape("maxval %d out of range (at most %d)" % (maxval, MAX_MAXVAL))), pos
    return written, (values[0], values[1], maxval), pos + 1


def pam_header(data):
    """(written, fields or Refusal, raster start) of a P7 header."""
    end = data.find(b"\nENDHDR\n")
    fields, types = {}, []
    for line in data[:end].split(b"\n")[1:]:
        words = line.decode("latin-1").split(None, 1)
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "TUPLTYPE":
            types.append(words[1].strip())
        else:
            fields[words[0]] = int(words[1])
    kind, depth, maxval = " ".join(types), fields["DEPTH"], fields["MAXVAL"]
    written = "P7 %d %d%s" % (maxval, depth, " " + kind if kind else "")
    if maxval > MAX_MAXVAL:
        return written, Refusal(re.escape("MAXVAL %d out of range (at most %d)" % (maxval, MAX_MAXVAL))), end
    if depth == 0:
        return written, Refusal(re.escape("DEPTH 0 out of range (at least 1)")), end
    if kind and kind not in TUPLE_TYPES:
        return written, Refusal(re.escape("TUPLTYPE '%s'" % kind + CONVERT_FIRST[0]) + r"\S+" + re.escape(CONVERT_FIRST[1])), end
    if kind and TUPLE_TYPES[kind] != depth:
        return written, Refusal(re.escape("bad header: TUPLTYPE %s needs DEPTH %d, not %d" % (
            kind, TUPLE_TYPES[kind], depth))), end
    if depth > 4:
        return written, Refusal(re.escape("DEPTH %d out of range for no TUPLTYPE (1 gray, 2 gray and alpha, 3 RGB, "
                                          "4 RGB and alpha)" % depth)), end
    return written, (fields["WIDTH"], fields["HEIGHT"], maxval, depth), end + len(b"\nENDHDR\n")


def decode(data):
    """What a file holds, as (written, Image or Refusal). `written` names its
    magic number, maxval, and the depth and tuple type of PAM."""
    magic = data[:2].decode("latin-1")
    if len(data) < 2 or data[:1] != b"P":
        raise ValueError("no magic number P: %r" % data[:8])
    if magic[1] not in "1234567":
        shown = "'%s'" % magic[1] if 0x20 < data[1] < 0x7f else "byte 0x%02x" % data[1]
        return magic, Refusal(re.escape("not a PPM, PGM, PBM or PAM image (bad magic number: P followed by %s; "
                                        "expected P1 to P7)" % shown))
    written, fields, pos = pam_header(data) if magic == "P7" else pnm_header(data)
    if isinstance(fields, Refusal):
        return written, fields
    cols, rows, maxval = fields[:3]
    channels = fields[3] if magic == "P7" else 3 if magic in ("P3", "P6") else 1
    width = 2 if maxval > 255 else 1
    # The first sample above maxval (of the first `count`), as togray names it.
    def above_maxval(samples, count):
        i = next((i for i, v in enumerate(samples[:count]) if v > maxval), None)
        return None if i is None else re.escape("row %d: column %d: sample %d exceeds maxval %d" % (
            i // channels // cols + 1, i // channels % cols + 1, samples[i], maxval))
    if magic in ("P1", "P2", "P3"):
        if magic == "P1":
            digits = re.sub(rb"\s", b"", data[pos:])
            samples = [1 - int(c) for c in digits[:cols * rows].decode()]
            rest = digits[cols * rows:]
        else:
            words = data[pos:].split()
            samples = [int(w) for w in words[:cols * rows * channels]]
            rest = b"".join(words[cols * rows * channels:])
        if rest or len(samples) < cols * rows * channels:
            raise ValueError("a plain raster that no tool writes: " + written)
        if above_maxval(samples, len(samples)):
            return written, Refusal(above_maxval(samples, len(samples)))
    elif magic == "P4":
        stride = (cols + 7) // 8
        raster = data[pos:pos + stride * rows]
        samples = [1 - (raster[y * stride + x // 8] >> (7 - x % 8) & 1) for y in range(rows) for x in range(cols)]
        rest = data[pos + stride * rows:]
        if len(raster) < stride * rows:
            raise ValueError("a short bitmap that no tool writes: " + written)
    else:
        size = cols * rows * channels * width
        raster = data[pos:pos + size]
        samples = [int.from_bytes(raster[i:i + width], "big") for i in range(0, len(raster) - width + 1, width)]
        rest = data[pos + size:]
        if len(raster) < size:
            # A file is held to its header's claim first; a pipe is read
            # until a sample of its whole pixels is too large or it ends.
            by_name = r"image of %d x %d pixels needs %d bytes of raster data, but only %d bytes? follows?" % (
                cols, rows, size, len(raster))
            by_pipe = above_maxval(samples, len(samples) // channels * channels) or \
                r"row %d: image data ends early \(\d+ of %d pixels read\)" % (len(raster) // (cols * channels * width) + 1, cols)
            return written, Refusal(by_name, by_pipe)
        if above_maxval(samples, len(samples)):
            return written, Refusal(above_maxval(samples, len(samples)))
    if rest.strip():
        raise ValueError("bytes after the image: " + written)
    if channels >= 3:
        grays = [luminance(*samples[i:i + 3], maxval) for i in range(0, len(samples), channels)]
    else:
        grays = samples[::channels]
    return written, Image(cols, rows, maxval, grays)


def gray_images(data):
    """togray's output: its raw PGM images in turn."""
    images, pos = [], skip_space_and_comments(data, 0)
    while pos < len(data):
        if data[pos:pos + 2] != b"P5":
            raise ValueError("togray wrote no raw PGM: %r" % data[pos:pos + 8])
        fields, pos = [], pos + 2
        for _ in range(3):
            word, pos = header_token(data, pos)
            fields.append(int(word))
        cols, rows, maxval = fields
        width = 2 if maxval > 255 else 1
        raster = data[pos + 1:pos + 1 + cols * rows * width]
        images.append(Image(cols, rows, maxval, [int.from_bytes(raster[i:i + width], "big")
                                                 for i in range(0, len(raster), width)]))
        pos = skip_space_and_comments(data, pos + 1 + len(raster))
    return images


# --- The tools -----------------------------------------------------------------
def installed(command):
    return shutil.which(command) is not None


def run(arguments, data=None):
    return subprocess.run(arguments, input=data, capture_output=True)


def plan(folder, tool, kind, form, extension=""):
    """A cell of the matrix: the file that `tool` is to write of `kind` in `form`."""
    name = re.sub(r"[^\w.+-]+", "_", "%s__%s" % (kind, form)) + extension
    return {"tool": tool, "kind": kind, "form": form, "path": os.path.join(folder, name)}


# ImageMagick makes every PBM through a dither whose table of 128 MB takes
# half a second to fill, whatever the image: PBM (pbm:, raw and plain, and
# pnm: raw, where the image is bilevel) is written of the bilevel image alone.
# The other tools write PBM of every kind.
IMAGEMAGICK_BITMAPS = "bilevel"


def note_refusals(cells, report):
    """Keeps why a tool wrote no file, from its lines of "TARGET WHY"."""
    why = dict(line.split(" ", 1) for line in report.decode(errors="replace").splitlines() if " " in line)
    for cell in cells:
        if cell["path"] in why:
            # Without the test's folder, which differs from run to run.
            cell["why"] = why[cell["path"]].replace(os.path.dirname(os.path.dirname(cell["path"])) + os.sep, "")


def imagemagick(folder, sources):
    cells = []
    for kind, (source, _, _) in sources.items():
        command = ["convert-im6.q16", "-respect-parentheses", source]
        bitmaps = kind == IMAGEMAGICK_BITMAPS
        forms = [["pbm:"], ["-compress", "none", "pbm:"]] if bitmaps else []
        for fmt in ("pgm", "ppm", "pnm", "pam"):
            # The depth of the image as read, and 1 to 32 bits.
            for depth in ([], ["-depth", "1"], ["-depth", "8"], ["-depth", "12"], ["-depth", "16"], ["-depth", "32"]):
                for plain in ([], ["-compress", "none"]):
                    if fmt == "pnm" and (depth[1:] == ["1"] or
                                         kind.startswith("bilevel") and (depth or plain or not bitmaps)):
                        continue
                    forms.append(depth + plain + [fmt + ":"])
        forms.append(["pfm:"])
        for options in forms:
            cell = plan(folder, "ImageMagick", kind, " ".join(options))
            cells.append(cell)
            command += ["(", "+clone"] + options[:-1] + ["-write", options[-1] + cell["path"], "+delete", ")"]
        result = run(command + ["null:"])
        check(result.returncode == 0, "ImageMagick fails on %s: %s" % (kind, result.stderr.decode(errors="replace")))
    return cells


def graphicsmagick(folder, sources):
    cells, lines = [], []
    for kind, (source, _, _) in sources.items():
        for fmt in ("pbm", "pgm", "ppm", "pnm", "pam"):
            for depth in (None, 8, 16):
                for plain in (False, True):
                    options = (["-depth", str(depth)] if depth else []) + (["-define", "pnm:ascii"] if plain else [])
                    cell = plan(folder, "GraphicsMagick", kind, " ".join(options + [fmt + ":"]))
                    cells.append(cell)
                    lines.append(" ".join(["convert", source] + options + [fmt + ":" + cell["path"]]))
    result = run(["gm", "batch", "-stop-on-error", "off", "-"], ("\n".join(lines) + "\n").encode())
    check(result.returncode == 0, "gm batch fails: " + result.stderr.decode(errors="replace"))
    return cells


# libvips through its library, one save a line of standard input: "SOURCE
# CAST TARGET[OPTIONS]", where CAST is "-" or a band format's number.
VIPS_SAVES = r"""
import ctypes, ctypes.util, sys
vips = ctypes.CDLL(ctypes.util.find_library("vips") or "libvips.so.42")
vips.vips_init.argtypes = [ctypes.c_char_p]
vips.vips_image_new_from_file.restype = ctypes.c_void_p
vips.vips_image_new_from_file.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
vips.vips_cast.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.c_void_p]
vips.vips_image_write_to_file.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
vips.vips_error_buffer.restype = ctypes.c_char_p
if vips.vips_init(b"tool_matrix_test") != 0:
    sys.exit("vips_init fails")
for line in sys.stdin.read().splitlines():
    source, cast, target = line.split(" ")
    image = vips.vips_image_new_from_file(source.encode(), None)
    if image and cast != "-":
        cast_image = ctypes.c_void_p()
        image = cast_image.value if vips.vips_cast(image, ctypes.byref(cast_image), int(cast), None) == 0 else None
    if not image or vips.vips_image_write_to_file(image, target.encode(), None) != 0:
        print(target, vips.vips_error_buffer().decode(errors="replace").strip().replace("\n", " "))
        vips.vips_error_clear()
"""
VIPS_FORMAT_USHORT, VIPS_FORMAT_UINT = 2, 4


def libvips(folder, sources):
    cells, lines = [], []
    for kind, (source, _, _) in sources.items():
        for fmt in ("pbm", "pgm", "ppm", "pnm", "pfm"):
            for cast, option, label in (("-", "", ""), (VIPS_FORMAT_USHORT, "", "cast ushort "),
                                        (VIPS_FORMAT_UINT, "", "cast uint "), ("-", "bitdepth=1", "")):
                for ascii in (False, True):
                    options = ",".join(o for o in (option, "ascii" if ascii else "") if o)
                    cell = plan(folder, "libvips", kind, "%s.%s%s" % (label, fmt, "[%s]" % options if options else ""),
                                "." + fmt)
                    cells.append(cell)
                    lines.append("%s %s %s%s" % (source, cast, cell["path"], "[%s]" % options if options else ""))
    result = run([sys.executable, "-c", VIPS_SAVES], ("\n".join(lines) + "\n").encode())
    check(result.returncode == 0, "libvips fails: " + result.stderr.decode(errors="replace"))
    note_refusals(cells, result.stdout)
    # The command writes what the library writes: the same raster after a
    # header whose comment holds the time.
    source = sources["rgb"][0]
    by_command = os.path.join(folder, "by_command.ppm")
    run(["vips", "copy", source, by_command])
    by_library = next(c["path"] for c in cells if c["kind"] == "rgb" and c["form"] == ".ppm")
    raster = lambda path: open(path, "rb").read().split(b"\n255\n", 1)[-1] if os.path.exists(path) else None
    check(raster(by_command) is not None and raster(by_command) == raster(by_library),
          "vips copy writes another PPM than the library's ppmsave")
    return cells


PILLOW_SAVES = r"""
import sys
from PIL import Image
for line in sys.stdin.read().splitlines():
    source, mode, target = line.split(" ")
    try:
        image = Image.open(source)
        (image if mode == "-" else image.convert(mode)).save(target, "PPM")
    except Exception as error:
        print(target, error)
"""


def pillow(folder, sources):
    cells, lines = [], []
    for kind, (source, _, _) in sources.items():
        for mode in ("-", "1", "L", "I", "RGB"):
            cell = plan(folder, "Pillow", kind, "save('x.ppm')" if mode == "-" else "convert('%s').save('x.ppm')" % mode)
            cells.append(cell)
            lines.append("%s %s %s" % (source, mode, cell["path"]))
    result = run([SYSTEM_PYTHON, "-c", PILLOW_SAVES], ("\n".join(lines) + "\n").encode())
    check(result.returncode == 0, "Pillow fails: " + result.stderr.decode(errors="replace"))
    note_refusals(cells, result.stdout)
    return cells


# ffmpeg's encoders of these formats, each with the pixel formats it takes.
FFMPEG_ENCODERS = {
    "pbm": ("monow",),
    "pgm": ("gray", "gray16be"),
    "ppm": ("rgb24", "rgb48be"),
    "pam": ("rgb24", "rgba", "rgb48be", "rgba64be", "gray", "ya8", "gray16be", "ya16be", "monob"),
    "pgmyuv": ("yuv420p", "yuv420p16be"),
    "pfm": ("gbrpf32le", "grayf32le", "gbrpf32be", "grayf32be"),
    "phm": ("gbrpf32le", "grayf32le"),
}


# Every pixel format an encoder takes is written of these kinds; of the
# others, what ffmpeg picks.
FFMPEG_EVERY_PIXEL_FORMAT = ("rgb16", "rgb+alpha")


def ffmpeg(folder, sources):
    listed = run(["ffmpeg", "-hide_banner", "-encoders"]).stdout.decode(errors="replace")
    encoders = [e for e in FFMPEG_ENCODERS if re.search(r"^ V\S* %s " % e, listed, re.MULTILINE)]
    for missing in sorted(set(FFMPEG_ENCODERS) - set(encoders)):
        print("note: this ffmpeg has no %s encoder" % missing)
    cells, inputs, outputs = [], [], []
    for number, (kind, (source, _, _)) in enumerate(sources.items()):
        inputs += ["-i", source]
        for encoder in encoders:
            for pixel_format in (None,) + (FFMPEG_ENCODERS[encoder] if kind in FFMPEG_EVERY_PIXEL_FORMAT else ()):
                options = ["-c:v", encoder] + (["-pix_fmt", pixel_format] if pixel_format else [])
                cell = plan(folder, "ffmpeg", kind, " ".join(options), "." + encoder)
                cells.append(cell)
                pad = ["-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"] if encoder == "pgmyuv" else []
                outputs += ["-map", "%d:v" % number] + pad + options + ["-frames:v", "1", "-update", "1", cell["path"]]
    result = run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + inputs + outputs)
    check(result.returncode == 0, "ffmpeg fails: " + result.stderr.decode(errors="replace"))
    return cells


def pillow_installed():
    return os.path.exists(SYSTEM_PYTHON) and run([SYSTEM_PYTHON, "-c", "import PIL"]).returncode == 0


def libvips_installed():
    return installed("vips") and run([sys.executable, "-c", "import ctypes, ctypes.util; "
                                      "ctypes.CDLL(ctypes.util.find_library('vips') or 'libvips.so.42')"]).returncode == 0


TOOLS = [
    ("ImageMagick 6", lambda: installed("convert-im6.q16"), imagemagick),
    ("GraphicsMagick", lambda: installed("gm"), graphicsmagick),
    ("libvips", libvips_installed, libvips),
    ("Pillow", pillow_installed, pillow),
    ("ffmpeg", lambda: installed("ffmpeg"), ffmpeg),
]


# --- togray on every file ------------------------------------------------------
def togray(path, data=None):
    """togray's status, standard output and standard error, reading the file
    by name, or `data` through a pipe."""
    result = run([TOGRAY] if data is not None else [TOGRAY, path], data)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace")


def same_image(got, expected):
    return (got.cols, got.rows, got.maxval, got.grays) == (expected.cols, expected.rows, expected.maxval, expected.grays)


def convert_one(name, written, expected, status, out, err):
    """Checks togray's conversion of one file, and says how it went."""
    try:
        got = gray_images(out) if status == 0 else []
    except ValueError:
        got = []
    exact = len(got) == 1 and same_image(got[0], expected)
    check(status == 0 and exact and err == "",
          "%s: %s is no exact gray image (status %d): %s" % (name, written, status, err.strip()))
    return "exact" if status == 0 and exact else "WRONG: " + (err.strip() or "another image")


def refuse_one(path, data, written, expected):
    """Checks togray's refusal of one file, by name and through a pipe, and
    says what it said."""
    messages = []
    for by, pattern, (status, _, stderr) in (("name", expected.by_name, togray(path)),
                                             ("pipe", expected.by_pipe, togray(path, data))):
        prefix = "togray: %s: " % (path if by == "name" else "standard input")
        line = stderr[len(prefix):-1] if stderr.startswith(prefix) and stderr.endswith("\n") else stderr
        one_line = stderr.count("\n") == 1 and stderr.endswith("\n")
        refused = status == 1 and one_line and re.fullmatch(pattern, line) is not None
        check(refused, "%s: %s read by %s is not refused as it must be (status %d): %r, not /%s/" % (
            os.path.basename(path), written, by, status, stderr, pattern))
        messages.append(line if refused else "WRONG: status %d: %s" % (status, stderr.strip() or "no message"))
    shown = messages[0] if messages[0] == messages[1] else "by name: %s; through a pipe: %s" % tuple(messages)
    return "refused: " + shown


def convert_all(files, folder):
    """togray on every file, {key: (written, outcome)}. The files that must
    convert go through one togray as a stream, joined by line ends (one run
    a file would take most of the test's time), and then, one of each kind
    of header (`written`), each by its name; the others are refused one by
    one. A stream that does not convert in full is run a file at a time."""
    outcomes, convert, refuse = {}, [], []
    for key, (path, data) in files.items():
        try:
            written, expected = decode(data)
        except (ValueError, KeyError, IndexError) as error:
            check(False, "%s: not read here: %s" % (os.path.basename(path), error))
            outcomes[key] = ("?", "not read here")
            continue
        if isinstance(expected, Image):
            convert.append((key, path, written, expected))
        else:
            refuse.append((key, path, data, written, expected))
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        refused = pool.map(lambda r: refuse_one(*r[1:]), refuse)
        outcomes.update((r[0], (r[3], outcome)) for r, outcome in zip(refuse, refused))
    stream = os.path.join(folder, "stream")
    with open(stream, "wb") as f:
        f.write(b"\n".join(files[key][1] for key, _, _, _ in convert))
    status, out, err = togray(stream)
    try:
        got = gray_images(out) if status == 0 and err == "" else []
    except ValueError:
        got = []
    if len(got) == len(convert) and all(same_image(g, c[3]) for g, c in zip(got, convert)):
        outcomes.update((key, (written, "exact")) for key, _, written, _ in convert)
        convert = list({written: c for c in convert for written in [c[2]]}.values())
    for key, path, written, expected in convert:
        outcomes[key] = (written, convert_one(os.path.basename(path), written, expected, *togray(path)))
    return outcomes


def main():
    present = [(name, write) for name, is_installed, write in TOOLS if is_installed()]
    for name, is_installed, _ in TOOLS:
        if not is_installed():
            print("note: %s is not installed; skipped" % name)
    if not present:
        print("no tool installed")
        return SKIPPED
    with tempfile.TemporaryDirectory() as work:
        sources = make_sources(work)
        folders = [os.path.join(work, name.split()[0]) for name, _ in present]
        for folder in folders:
            os.mkdir(folder)
        # Two tools at a time: most of their time is their start.
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            cells = sum(pool.map(lambda tool, folder: tool[1](folder, sources), present, folders), [])
        # Each distinct file once; libvips's header comment holds the time.
        files = {}
        for cell in cells:
            if os.path.exists(cell["path"]):
                data = open(cell["path"], "rb").read()
                cell["key"] = re.sub(rb"^(P.\s*)#[^\n]*\n", rb"\1", data)
                files.setdefault(cell["key"], (cell["path"], data))
        outcomes = convert_all(files, work)
        table = collections.OrderedDict()
        for cell in cells:
            written, outcome = outcomes[cell["key"]] if "key" in cell else (
                "-", "(the tool writes no file%s)" % (": " + cell["why"] if "why" in cell else ""))
            table.setdefault((cell["tool"], cell["form"], written, outcome), []).append(cell["kind"])
    print_table(table, list(sources))
    print("%d cells, %d distinct files, %d failures" % (len(cells), len(files), len(failures)))
    return 1 if failures else 0


def print_table(table, kinds):
    """A row for each tool, form and outcome, in the order they were made,
    with the kinds that gave it."""
    order = {}
    for tool, form, _, _ in table:
        order.setdefault((tool, form), len(order))
    rows = sorted(table.items(), key=lambda row: (order[row[0][:2]], kinds.index(row[1][0])))
    if MARKDOWN:
        print("| tool | form | kinds | written | togray |\n| --- | --- | --- | --- | --- |")
    for (tool, form, written, outcome), some in rows:
        left = [k for k in kinds if k not in some]
        shown = ("all" if not left else "all but " + ", ".join(left)) if len(some) > len(kinds) / 2 else ", ".join(some)
        if MARKDOWN:
            print("| %s | `%s` | %s | %s | %s |" % (tool, form, shown, written, outcome.replace("|", "\\|")))
        else:
            print("%-14s %-32s %-30s %-24s %s" % (tool, form, shown, written, outcome))


if __name__ == "__main__":
    sys.exit(main())
