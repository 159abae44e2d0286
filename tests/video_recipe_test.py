#!/usr/bin/env python3
"""The README's recipe for a video, run exactly as printed in bash, on clips
made here:

- a clip at 30 frames a second with sound: its gray copy keeps the frame
  rate, the number of frames, the length and the sound (the same packets);
- a clip at 24000/1001 frames a second without sound: its copy has none;
- a clip of variable frame rate: its copy comes out at the clip's average
  rate, with about its frames and its length;
- its frames are exact: the recipe run again with togray replaced by the
  luma computed here, in Python, gives the same frames, pixel for pixel,
  through the same lossy encoder;
- each gray frame is the Rec. 601 luma of the clip's frame, computed here,
  within the encoder's loss. Every frame is made of flat fields: pure green
  and pure blue, whose gray other weights would change by 10 levels and
  more, and a gray and a red that change by 37 and more from one frame to
  the next, so that a frame lost, repeated or moved fails;
- when togray fails halfway through, the recipe fails and leaves neither
  gray.mp4 nor its temporary file.

Skips itself (77) without ffmpeg and ffprobe.

    video_recipe_test.py TOGRAY README
"""
import os
import shutil
import subprocess
import sys
import tempfile

from script_checks import SKIPPED, check, failures

TOGRAY, README = os.path.realpath(sys.argv[1]), sys.argv[2]
WIDTH, HEIGHT = 64, 48
# A flat field's gray may move this much, on average, through H.264 at
# ffmpeg's default quality and 4:2:0; a wrong frame or weight moves it by
# 10 and more.
MEAN_LOSS = 2.5


def recipe():
    """The sh block of the README's section "## Convert a video"."""
    lines, section, inside = [], None, False
    for line in open(README, encoding="utf-8"):
        line = line.rstrip("\n")
        if line.startswith("## "):
            section = line[3:]
        elif line.startswith("```"):
            if inside:
                return "\n".join(lines) + "\n"
            inside = line == "```sh" and section == "Convert a video"
        elif inside:
            lines.append(line)
    return None


def run(arguments, data=None, **options):
    return subprocess.run(arguments, input=data, capture_output=True, check=True, **options).stdout


# --- The clips ---------------------------------------------------------------
def frame(index):
    """One frame, as raw RGB rows: four quarters, pure green, pure blue, a
    gray and a red that change from frame to frame."""
    level = (index * 37) % 200 + 40
    red = (index * 53) % 200 + 40
    quarters = [(0, 255, 0), (0, 0, 255), (level, level, level), (red, 0, 0)]
    rows = []
    for y in range(HEIGHT):
        top = y < HEIGHT // 2
        left, right = (quarters[0], quarters[1]) if top else (quarters[2], quarters[3])
        rows.append(bytes(left) * (WIDTH // 2) + bytes(right) * (WIDTH // 2))
    return b"".join(rows)


def make_clip(path, rate, frames, sound, variable=False):
    stream = b"".join(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + frame(i) for i in range(frames))
    command = ["ffmpeg", "-v", "error", "-f", "image2pipe", "-framerate", rate, "-vcodec", "ppm", "-i", "-"]
    if sound:
        seconds = frames * eval_rate(rate) ** -1
        command += ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={seconds}",
                    "-c:a", "aac"]
    if variable:
        # Every frame of the first half, then every other one: the rate halves.
        command += ["-vf", f"select='lt(n\\,{frames // 2})+not(mod(n\\,2))'", "-vsync", "vfr"]
    run(command + ["-c:v", "libx264", "-pix_fmt", "yuv420p", path], stream)


def eval_rate(text):
    numerator, _, denominator = text.partition("/")
    return int(numerator) / int(denominator or 1)


# --- What a video holds --------------------------------------------------------
def probe(path):
    """The first video stream's rate, frames counted by decoding and length,
    and the codecs of the audio streams."""
    def fields(select, names, extra=()):
        text = run(["ffprobe", "-v", "error", *extra, "-select_streams", select, "-show_entries",
                    "stream=" + ",".join(names), "-of", "default=noprint_wrappers=1", path]).decode()
        return [line.split("=", 1) for line in text.splitlines()]
    video = dict(fields("v:0", ["avg_frame_rate", "duration", "nb_read_frames"], ["-count_frames"]))
    audio = [value for _, value in fields("a", ["codec_name"])]
    return video["avg_frame_rate"], int(video["nb_read_frames"]), float(video["duration"]), audio


def audio_digest(path):
    """The audio packets as they are, hashed."""
    return run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"])


def frames_of(path, pixel_format, codec):
    """Every frame of the first video stream, decoded to raw PPM or PGM."""
    data = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-pix_fmt", pixel_format,
                "-f", "image2pipe", "-vcodec", codec, "-"])
    channels = 3 if codec == "ppm" else 1
    header = b"%s\n%d %d\n255\n" % (b"P6" if channels == 3 else b"P5", WIDTH, HEIGHT)
    size = len(header) + WIDTH * HEIGHT * channels
    check(len(data) % size == 0 and data[:len(header)] == header, f"{path}: frames not of {WIDTH} x {HEIGHT}")
    return [data[i + len(header):i + size] for i in range(0, len(data), size)]


def luma(rgb):
    return bytes((77 * rgb[i] + 150 * rgb[i + 1] + 29 * rgb[i + 2]) >> 8 for i in range(0, len(rgb), 3))


def quarter_means(gray):
    """The mean of each quarter of a frame, inside a margin of 4 pixels, where
    the encoder's ringing at the edges between them does not reach."""
    means = []
    for top in (True, False):
        for left in (True, False):
            ys = range(4, HEIGHT // 2 - 4) if top else range(HEIGHT // 2 + 4, HEIGHT - 4)
            xs = range(4, WIDTH // 2 - 4) if left else range(WIDTH // 2 + 4, WIDTH - 4)
            values = [gray[y * WIDTH + x] for y in ys for x in xs]
            means.append(sum(values) / len(values))
    return means


# A stand-in for togray that computes the luma here, from the PPM frames
# that ffmpeg writes ("P6", the size and 255 on lines of their own), for the
# video that the recipe must make.
REFERENCE_TOGRAY = """#!/usr/bin/env python3
import sys
data, out, at = sys.stdin.buffer.read(), sys.stdout.buffer, 0
while at < len(data):
    magic, size, maxval, _ = data[at:at + 64].split(b"\\n", 3)
    at += len(magic) + len(size) + len(maxval) + 3
    width, height = map(int, size.split())
    rgb = data[at:at + 3 * width * height]
    at += len(rgb)
    out.write(b"P5\\n%d %d\\n255\\n" % (width, height))
    out.write(bytes((77 * rgb[i] + 150 * rgb[i + 1] + 29 * rgb[i + 2]) >> 8 for i in range(0, len(rgb), 3)))
"""


# --- The checks ----------------------------------------------------------------
def run_recipe(text, folder, tools):
    environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
    return subprocess.run(["bash", "-c", text], cwd=folder, env=environment, capture_output=True, timeout=300)


def check_clip(text, work, tools, rate, frames, sound, variable=False):
    folder = tempfile.mkdtemp(dir=work)
    clip = os.path.join(folder, "clip.mp4")
    make_clip(clip, rate, frames, sound, variable)
    result = run_recipe(text, folder, tools)
    what = f"clip at {'a variable rate' if variable else rate}, {'with' if sound else 'without'} sound"
    check(result.returncode == 0, f"{what}: the recipe fails: {result.stderr.decode(errors='replace')}")
    gray = os.path.join(folder, "gray.mp4")
    if result.returncode != 0 or not os.path.exists(gray):
        check(False, f"{what}: no gray.mp4")
        return
    check(sorted(os.listdir(folder)) == ["clip.mp4", "gray.mp4"],
          f"{what}: the folder holds {sorted(os.listdir(folder))}")
    clip_rate, clip_frames, clip_length, clip_audio = probe(clip)
    gray_rate, gray_frames, gray_length, gray_audio = probe(gray)
    check(gray_rate == clip_rate, f"{what}: frame rate {gray_rate}, not the clip's {clip_rate}")
    check(gray_audio == clip_audio, f"{what}: audio streams {gray_audio}, not the clip's {clip_audio}")
    if clip_audio and gray_audio == clip_audio:
        check(audio_digest(gray) == audio_digest(clip), f"{what}: the sound is not the clip's, packet for packet")
    if variable:
        # Frames repeated or dropped to the average rate: about as many, and
        # about as long.
        check(frames // 2 < clip_frames < frames, f"{what}: the clip made here has {clip_frames} frames")
        check(abs(gray_frames - clip_frames) <= clip_frames / 10, f"{what}: {gray_frames} frames, not about {clip_frames}")
        check(abs(gray_length - clip_length) <= clip_length / 10, f"{what}: {gray_length} s long, not about {clip_length} s")
        print(f"{what}: {gray_frames} frames for {clip_frames} at {gray_rate}, {gray_length} s for {clip_length} s")
        return
    # The same recipe with the luma computed here gives the same video.
    reference = tempfile.mkdtemp(dir=work)
    shutil.copy(clip, reference)
    reference_tools = os.path.join(reference, ".tools")
    os.mkdir(reference_tools)
    with open(os.path.join(reference_tools, "togray"), "w") as f:
        f.write(REFERENCE_TOGRAY)
    os.chmod(os.path.join(reference_tools, "togray"), 0o755)
    made = run_recipe(text, reference, reference_tools + os.pathsep + tools)
    check(made.returncode == 0, f"{what}: the recipe with the luma computed here fails: {made.stderr.decode()}")
    if made.returncode == 0:
        exact = frames_of(gray, "gray", "pgm") == frames_of(os.path.join(reference, "gray.mp4"), "gray", "pgm")
        check(exact, f"{what}: the frames differ from those of the luma computed here")
    check(clip_frames == frames, f"{what}: the clip made here has {clip_frames} frames, not {frames}")
    check(gray_frames == clip_frames, f"{what}: {gray_frames} frames, not the clip's {clip_frames}")
    half_a_frame = 0.5 / eval_rate(clip_rate)
    check(abs(gray_length - clip_length) <= half_a_frame, f"{what}: {gray_length} s long, not {clip_length} s")
    # Each gray frame against the luma of the clip's frame, as ffmpeg decodes it.
    wanted = [luma(rgb) for rgb in frames_of(clip, "rgb24", "ppm")]
    got = frames_of(gray, "gray", "pgm")
    check(len(got) == len(wanted), f"{what}: {len(got)} frames decoded, not {len(wanted)}")
    worst = 0.0
    for index, (mine, theirs) in enumerate(zip(got, wanted)):
        loss = max(abs(a - b) for a, b in zip(quarter_means(mine), quarter_means(theirs)))
        worst = max(worst, loss)
        if loss > MEAN_LOSS:
            check(False, f"{what}: frame {index + 1}: a quarter's mean gray is {loss:.1f} from the luma")
            break
    # Gray: in RGB, the three samples of a pixel stay together.
    spread = max(max(rgb[i:i + 3]) - min(rgb[i:i + 3]) for rgb in frames_of(gray, "rgb24", "ppm")
                 for i in range(0, len(rgb), 3))
    check(spread <= 2, f"{what}: not gray: a pixel's samples lie {spread} apart")
    print(f"{what}: {gray_frames} frames at {gray_rate}, {gray_length} s, audio {gray_audio or 'none'},"
          f" quarters within {worst:.2f} of the luma: {'ok' if not failures else 'failed'}")


def check_failure(text, work, tools):
    """togray fails halfway: the recipe fails and leaves nothing."""
    folder = tempfile.mkdtemp(dir=work)
    make_clip(os.path.join(folder, "clip.mp4"), "30", 30, True)
    cut_tools = os.path.join(folder, ".cut-tools")
    os.mkdir(cut_tools)
    # togray that gets only the first 10 frames and a half.
    cut = os.path.join(cut_tools, "togray")
    with open(cut, "w") as f:
        f.write(f"#!/bin/sh\nhead -c {(WIDTH * HEIGHT * 3 + 15) * 21 // 2} | exec '{TOGRAY}' \"$@\"\n")
    os.chmod(cut, 0o755)
    result = run_recipe(text, folder, cut_tools + os.pathsep + tools)
    check(result.returncode != 0, "togray fails halfway, but the recipe's status is 0")
    check(b"image data ends early" in result.stderr, f"togray's message is missing: {result.stderr.decode()}")
    left = sorted(name for name in os.listdir(folder) if not name.startswith("."))
    check(left == ["clip.mp4"], f"togray fails halfway, and the folder holds {left}")
    print(f"togray failing halfway: status {result.returncode}, nothing left: "
          f"{'ok' if left == ['clip.mp4'] else 'failed'}")


def main():
    if not (shutil.which("ffmpeg") and shutil.which("ffprobe")):
        print("ffmpeg or ffprobe is not installed")
        return SKIPPED
    text = recipe()
    if not text or "togray" not in text:
        print(f"FAIL: no recipe under '## Convert a video' in {README}")
        return 1
    with tempfile.TemporaryDirectory() as work:
        tools = os.path.join(work, "tools")
        os.mkdir(tools)
        os.symlink(TOGRAY, os.path.join(tools, "togray"))
        check_clip(text, work, tools, "30", 60, True)
        check_clip(text, work, tools, "24000/1001", 48, False)
        check_clip(text, work, tools, "30", 60, True, variable=True)
        check_failure(text, work, tools)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
