#!/usr/bin/env python3
"""togray against the tools people use beside it, where they are installed:
ImageMagick, GraphicsMagick, libvips and Pillow.

- Each peer writes the sample image in the forms it can (raw 8-bit, raw
  16-bit, plain), togray converts what it wrote, and every gray sample must
  be the luminance of the peer's pixel, computed here.
- Each peer reads what togray writes (raw and plain, 8 and 16 bits, maxvals
  15 and 300, and two-image streams where the peer reads streams), and every
  sample it reads must be togray's, on the peer's own scale.
- ImageMagick writes the sample as PAM, RGB and RGB with alpha, 8 and 16
  bits, and gray; togray's gray must be the luminance of every tuple's
  colour, its alpha dropped.
- The README's examples (and FAQ) lines that convert an image with a
  peer, through togray or with the peer alone, run exactly as printed, in a
  folder where the photos and the clip they name are the sample image
  written by that peer; every image they make must be gray and of the
  sample's size, and where both ends of a pipe through togray are lossless,
  togray's image. (The video recipe has a test of its own.)

A peer that is not installed is skipped with a note; with none installed the
test reports itself skipped (status 77).

    interop_test.py TOGRAY SOURCE_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from script_checks import SKIPPED, check, failures

TOGRAY, SOURCE = sys.argv[1], sys.argv[2]
SYSTEM_PYTHON = "/usr/bin/python3"


# --- The formats, read here without togray ----------------------------------
def header(data):
    """The magic number, the header numbers and where the raster starts. A
    comment runs from '#' through the next CR or LF and joins what stands on
    either side; the last number ends at one whitespace byte."""
    magic = data[:2]
    wanted = 2 if magic in (b"P1", b"P4") else 3
    pos, numbers, digits = 2, [], b""
    while True:
        c = data[pos:pos + 1]
        if c == b"#":
            ends = [i for i in (data.find(b"\n", pos), data.find(b"\r", pos)) if i >= 0]
            pos = min(ends) + 1
        elif c.isdigit():
            digits += c
            pos += 1
        else:
            if digits:
                numbers.append(int(digits))
                digits = b""
                if len(numbers) == wanted:
                    return magic, numbers, pos + 1
            pos += 1


def parse_images(data):
    """Every image of a stream, as (maxval, cols, rows, channels, samples)."""
    images = []
    pos = 0
    while True:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if pos >= len(data):
            return images
        magic, fields, start = header(data[pos:])
        start += pos
        cols, rows = fields[0], fields[1]
        maxval = fields[2] if len(fields) > 2 else 1
        channels = 3 if magic in (b"P3", b"P6") else 1
        count = cols * rows * channels
        if magic in (b"P5", b"P6"):
            width = 2 if maxval > 255 else 1
            raw = data[start:start + count * width]
            samples = list(raw) if width == 1 else [raw[i] << 8 | raw[i + 1] for i in range(0, len(raw), 2)]
            pos = start + count * width
        elif magic in (b"P2", b"P3"):
            samples, p = [], start - 1
            while len(samples) < count:
                while not data[p:p + 1].isdigit():
                    p += 1
                q = p
                while data[q:q + 1].isdigit():
                    q += 1
                samples.append(int(data[p:q]))
                p = q
            pos = p
        else:
            raise ValueError("PBM is not used here")
        images.append((maxval, cols, rows, channels, samples))


def parse_pam(data):
    """A PAM image: (tuple type, depth, maxval, cols, rows, samples). Header
    lines hold a keyword and a value; those that start with '#' are
    comments; TUPLTYPE values join with a space."""
    end = data.index(b"\nENDHDR\n") + len(b"\nENDHDR\n")
    fields, tuple_types = {}, []
    for line in data[:end].split(b"\n")[1:]:
        words = line.split(None, 1)
        if not words or words[0].startswith(b"#") or words[0] == b"ENDHDR":
            continue
        if words[0] == b"TUPLTYPE":
            tuple_types.append(words[1].strip().decode())
        else:
            fields[words[0].decode()] = int(words[1])
    maxval = fields["MAXVAL"]
    raw = data[end:]
    samples = list(raw) if maxval < 256 else [raw[i] << 8 | raw[i + 1] for i in range(0, len(raw), 2)]
    return " ".join(tuple_types), fields["DEPTH"], maxval, fields["WIDTH"], fields["HEIGHT"], samples


def luminance(r, g, b, maxval):
    if maxval <= 255:
        return (77 * r + 150 * g + 29 * b) >> 8
    return int(((r * 0.2989 + g * 0.5866) + b * 0.1145) + 0.5)


# --- The peers ------------------------------------------------------------------
def installed(command):
    return shutil.which(command) is not None


def pillow_installed():
    return os.path.exists(SYSTEM_PYTHON) and subprocess.run(
        [SYSTEM_PYTHON, "-c", "import PIL"], capture_output=True).returncode == 0


def run(arguments, data=None):
    return subprocess.run(arguments, input=data, capture_output=True, check=True).stdout


PILLOW_WRITE = ("import sys; from PIL import Image; "
                "Image.open(sys.argv[1]).save(sys.stdout.buffer, 'PPM')")
PILLOW_READ = ("import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
               "print(255 if im.mode == 'L' else 65535 if im.mode.startswith('I') else 1, "
               "*im.getdata())")


def magick(command):
    def write(form, path):
        depth = ["-depth", "16"] if form == "raw16" else ["-depth", "8"]
        compress = ["-compress", "none"] if form == "plain" else []
        return run(command + [path] + depth + compress + ["ppm:-"])

    def read(path):
        # Each image of the stream as plain PGM, 16 bits deep.
        return [(m, s) for m, _, _, _, s in parse_images(run(command + [path, "-compress", "none", "-depth", "16", "pgm:-"]))]
    return write, read


def vips_write(form, path):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.ppm")
        if form == "raw16":
            run(["vips", "cast", path, out, "ushort"])
        else:
            run(["vips", "copy", path, out + ("[ascii]" if form == "plain" else "")])
        return open(out, "rb").read()


def vips_read(path):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out.csv")
        run(["vips", "csvsave", path, out])
        # vips keeps the samples as they are, on the image's own scale (None).
        return [(None, [int(v) for v in open(out).read().split()])]


def pillow_write(form, path):
    return run([SYSTEM_PYTHON, "-c", PILLOW_WRITE, path])


def pillow_read(path):
    words = run([SYSTEM_PYTHON, "-c", PILLOW_READ, path]).split()
    return [(int(words[0]), [int(w) for w in words[1:]])]


im_write, im_read = magick(["convert-im6.q16"])
gm_write, gm_read = magick(["gm", "convert"])
PEERS = [
    # name, installed, forms it writes, its writer, its reader, reads streams, odd raw maxvals
    ("ImageMagick", installed("convert-im6.q16"), ("raw8", "raw16", "plain"), im_write, im_read, True, True),
    # GraphicsMagick 1.3 reads raw PGM with maxvals other than 255 and 65535
    # wrongly (its own bug; its plain reader is right), and writes PPM raw only.
    ("GraphicsMagick", installed("gm"), ("raw8", "raw16"), gm_write, gm_read, True, False),
    ("libvips", installed("vips"), ("raw8", "raw16", "plain"), vips_write, vips_read, False, True),
    ("Pillow", pillow_installed(), ("raw8",), pillow_write, pillow_read, False, True),
]


# --- The README's examples, as printed ---------------------------------------
IMAGE_NAME = re.compile(r"^[\w%][\w%.-]*\.(png|jpe?g|pgm|mp4)$", re.IGNORECASE)
EXAMPLE_SECTIONS = ("Examples", "FAQ")
LOSSLESS = re.compile(r"\.(png|pgm)$", re.IGNORECASE)
# `convert` in an example is ImageMagick 6, which Debian installs as
# convert-im6.q16 (and as convert only where its alternative is set): the
# example runs with convert-im6.q16 under the name convert.
EXAMPLE_PEERS = {
    # first word of a command: (peer, program that stands for it, writes IMAGE NAME, reads IMAGE to PPM)
    "convert": ("ImageMagick 6", shutil.which("convert-im6.q16"),
                lambda image, name: [image, name], lambda image: [image, "ppm:-"]),
    "magick": ("ImageMagick 7", shutil.which("magick"),
               lambda image, name: [image, name], lambda image: [image, "ppm:-"]),
    "gm": ("GraphicsMagick", shutil.which("gm"),
           lambda image, name: ["convert", image, name], lambda image: ["convert", image, "ppm:-"]),
    "vips": ("libvips", shutil.which("vips"),
             lambda image, name: ["copy", image, name], lambda image: ["copy", image, ".ppm"]),
    # A video of a few frames of the image; its first frame read back.
    "ffmpeg": ("ffmpeg", shutil.which("ffmpeg"),
               lambda image, name: ["-v", "error", "-loop", "1", "-i", image, "-t", "0.4", "-r", "5",
                                    "-pix_fmt", "yuv420p", name],
               lambda image: ["-v", "error", "-i", image, "-frames:v", "1", "-f", "image2pipe", "-vcodec", "ppm", "-"]),
}


def readme_examples():
    """The command lines of the sh blocks of the examples and FAQ
    sections that start with a peer, without their trailing comments."""
    lines, section, inside = [], None, False
    for line in open(os.path.join(SOURCE, "README.md"), encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("## "):
            section = line[3:]
        elif line.startswith("```"):
            inside = line == "```sh" and not inside and section in EXAMPLE_SECTIONS
        elif inside and line.split() and line.split()[0] in EXAMPLE_PEERS:
            lines.append(re.sub(r"\s+#\s.*$", "", line))
    return lines


def check_example(line, work, togray_image):
    """Runs one example line, and checks what it makes against togray_image,
    togray's (cols, rows, samples) of the sample; returns False when its
    peer is not installed."""
    segments = [segment.split() for segment in line.split("|")]
    word = segments[0][0]
    name, program, write_args, read_args = EXAMPLE_PEERS[word]
    if program is None:
        print(f"note: {name} is not installed; not run from the README: {line}")
        return False
    folder = tempfile.mkdtemp(dir=work)
    tools = os.path.join(folder, ".tools")
    os.mkdir(tools)
    os.symlink(program, os.path.join(tools, word))
    os.symlink(os.path.realpath(TOGRAY), os.path.join(tools, "togray"))
    inputs = [w for w in segments[0] if IMAGE_NAME.match(w)]
    outputs = [w for w in segments[-1] if IMAGE_NAME.match(w)]
    if len(segments) == 1:
        # One command: its last image is what it makes.
        inputs, outputs = inputs[:-1], inputs[-1:]
    sample = os.path.join(SOURCE, "samples", "sample.ppm")
    for image in inputs:
        run([program] + write_args(sample, os.path.join(folder, image)))
    environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
    result = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=folder, env=environment,
                            capture_output=True)
    check(result.returncode == 0, f"README example fails ({result.stderr.decode(errors='replace').strip()}): {line}")
    if result.returncode != 0:
        return True
    made = []
    for output in outputs:
        if "%d" in output:
            # One numbered image for each input, in order.
            made += [(output.replace("%d", str(i)), image) for i, image in enumerate(inputs)]
        else:
            made.append((output, inputs[0]))
    for output, source in made:
        path = os.path.join(folder, output)
        if not os.path.exists(path):
            check(False, f"README example made no {output}: {line}")
            continue
        (maxval, cols, rows, channels, samples), = parse_images(run([program] + read_args(path)))
        gray = samples if channels == 1 else samples[0::3]
        check((cols, rows) == togray_image[:2], f"README example: {output} is {cols} x {rows}: {line}")
        check(channels == 1 or (samples[0::3] == samples[1::3] == samples[2::3]),
              f"README example: {output} is not gray: {line}")
        if "| togray" in line and LOSSLESS.search(source) and LOSSLESS.search(output):
            check(maxval == 255 and gray == togray_image[2], f"README example: {output} is not togray's image: {line}")
    return True


def same_on_scales(got, scale, want, maxval):
    """Samples on the peer's scale against togray's on maxval: equal within
    the rounding of the coarser scale."""
    if len(got) != len(want):
        return False
    return all(abs(g / scale - w / maxval) <= 0.5 / min(scale, maxval) + 1e-12 for g, w in zip(got, want))


def main():
    sample = os.path.join(SOURCE, "samples", "sample.ppm")
    ran = 0
    with tempfile.TemporaryDirectory() as work:
        # togray's output to be read by the peers.
        stems = {}
        pixels = [(v * 37) % 256 for v in range(8 * 4 * 3)]
        for maxval in (15, 255, 300, 65535):
            scaled = [round(v * maxval / 255) for v in pixels]
            width = 2 if maxval > 255 else 1
            raw = b"".join(v.to_bytes(width, "big") for v in scaled)
            one = b"P6\n8 4\n%d\n" % maxval + raw
            for plain in (False, True):
                for count in (1, 2):
                    name = os.path.join(work, f"togray_{maxval}_{'plain' if plain else 'raw'}_{count}.pgm")
                    stems[(maxval, plain, count)] = name
                    with open(name, "wb") as f:
                        f.write(run([TOGRAY] + (["--plain"] if plain else []), one * count))

        for name, present, forms, write, read, streams, odd_raw in PEERS:
            if not present:
                print(f"note: {name} is not installed; skipped")
                continue
            ran += 1
            # The peer writes, togray reads.
            for form in forms:
                written = write(form, sample)
                gray = run([TOGRAY], written)
                (maxval, cols, rows, _, rgb), = parse_images(written)
                (gray_maxval, gray_cols, gray_rows, _, grays), = parse_images(gray)
                expected = [luminance(*rgb[i:i + 3], maxval) for i in range(0, len(rgb), 3)]
                check((gray_maxval, gray_cols, gray_rows) == (maxval, cols, rows) and grays == expected,
                      f"{name} writes {form}: togray's gray differs from the luminance")
            # togray writes, the peer reads.
            for (maxval, plain, count), path in sorted(stems.items()):
                if count > 1 and not streams:
                    continue
                if not plain and not odd_raw and maxval not in (255, 65535):
                    continue
                togray_images = parse_images(open(path, "rb").read())
                got = read(path)
                what = f"{name} reads togray's {'plain' if plain else 'raw'} maxval {maxval}, {count} image(s)"
                check(len(got) == len(togray_images), f"{what}: {len(got)} images")
                for (scale, values), (m, _, _, _, samples) in zip(got, togray_images):
                    check(same_on_scales(values, scale if scale else m, samples, m), f"{what}: samples differ")
        # ImageMagick's PAM, with and without alpha, 8 and 16 bits: togray
        # reads each tuple's colour and drops its alpha.
        if installed("convert-im6.q16"):
            alpha = ["-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel"]
            for options, tuple_type in (([], "RGB"), (alpha, "RGB_ALPHA"), (["-depth", "16"], "RGB"),
                                        (alpha + ["-depth", "16"], "RGB_ALPHA"), (["-colorspace", "Gray"], "GRAYSCALE")):
                pam = run(["convert-im6.q16", sample] + options + ["pam:-"])
                kind, depth, maxval, cols, rows, samples = parse_pam(pam)
                what = f"ImageMagick writes PAM {' '.join(options)}"
                check(kind == tuple_type, f"{what}: tuple type {kind}, not {tuple_type}")
                tuples = [samples[i:i + depth] for i in range(0, len(samples), depth)]
                expected = [luminance(*t[:3], maxval) if depth >= 3 else t[0] for t in tuples]
                (gray_maxval, gray_cols, gray_rows, _, grays), = parse_images(run([TOGRAY], pam))
                check((gray_maxval, gray_cols, gray_rows) == (maxval, cols, rows) and grays == expected,
                      f"{what}: togray's gray differs from the luminance of every tuple")
        # The README's examples.
        examples = readme_examples()
        for word in ("convert", "magick", "gm", "vips"):
            check(any(line.split()[0] == word and "| togray" in line for line in examples),
                  f"README.md has no example under '## Examples' that pipes through togray with {word}")
        (_, cols, rows, _, grays), = parse_images(run([TOGRAY, sample]))
        examples_run = sum(check_example(line, work, (cols, rows, grays)) for line in examples)
        print(f"{examples_run} of the README's {len(examples)} examples run")
    print(f"{ran} peers checked, {len(failures)} failures")
    if ran == 0:
        return SKIPPED
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
