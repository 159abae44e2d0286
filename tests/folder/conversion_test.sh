#!/usr/bin/env bash
# What togray-folder makes of every kind of image: trees of photos and of
# PPM files made here, each result against libvips's own command line and
# togray, read back by libvips, Pillow and ImageMagick; its runs, messages,
# options and progress.
#
# The photo tree has JPEG (plain, progressive, turned by EXIF, CMYK without
# and with a colour profile, with an sRGB and a P3 profile), PNG (transparent,
# 16-bit, 16-bit and transparent), TIFF (8- and 16-bit), WebP, an animated
# GIF, BMP and HEIC (where ImageMagick writes it); the JPEGs that libjpeg
# decodes for togray-folder itself (4:2:0, 4:2:2, 4:4:4, gray, progressive,
# restart markers, wider than a block of pixels, the eight EXIF
# orientations); names of spaces, a newline, quotes, brackets beside a name
# they would match, $, %d, a colon, unicode and a leading dash; and files to
# leave alone. Each gray is togray's on what libvips's command line makes of
# the photo with the steps that togray-folder takes in the library, and
# where the test knows them, on the colours themselves; -t jpg must give the
# bytes that libvips's jpegsave gives of that gray. The PPM tree's results
# are togray's bytes.
#   conversion_test.sh TOGRAY_FOLDER TOGRAY [EMULATOR]
# EMULATOR, where given, runs TOGRAY_FOLDER (say "qemu-x86_64-static -cpu
# Nehalem-v1"), copies of it too; TOGRAY runs natively.
set -Eeuo pipefail
# A command of the test itself that fails says where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
folder=$(realpath "$1")
togray=$(realpath "$2")
# shellcheck disable=SC2206
emulator=(${3:-})
# By its whole path: some runs have a PATH of a few programs.
[ "${#emulator[@]}" -eq 0 ] || emulator[0]=$(command -v "${emulator[0]}")
skip() { echo "skipped: $* is not installed"; exit 77; }
command -v vips >/dev/null || skip "libvips's command line (Debian: libvips-tools)"
im=$(command -v convert-im6.q16) || skip "ImageMagick 6 (Debian: imagemagick)"
# pyenv's python3 on the PATH may lack Pillow; Debian's has it.
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null || skip "Pillow for $python (Debian: python3-pil)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The photos that the folder tests share.
source "$(dirname "${BASH_SOURCE[0]}")/../photo_fixtures.sh"

# Runs togray-folder in root: status in $status, messages in root/stderr.
run_folder() {  # root arguments...
    local root=$1
    shift
    status=0
    (cd "$root" && timeout 300 "${emulator[@]}" "$folder" "$@") >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
    [ "$status" -ne 124 ] || fail "togray-folder $*: not done after 300 s"
    [ "$status" -lt 128 ] || fail "togray-folder $*: ended by signal $((status - 128)); stderr: $(cat "$root/stderr")"
    [ ! -s "$root/stdout" ] || fail "togray-folder $*: wrote to standard output: $(cat "$root/stdout")"
}

# The last line of a run: its counts.
closing_says() {  # root converted kept failed
    local pattern="^togray-folder: $2 converted, $3 kept, $4 not converted, in [0-9]+\.[0-9] s$"
    [[ $(tail -n 1 "$1/stderr") =~ $pattern ]] ||
        fail "the closing line is not '$2 converted, $3 kept, $4 not converted': $(tail -n 1 "$1/stderr")"
}

# Every file under a folder, with its inode and change time: a result
# written again is a new file, though it carries its source's time.
times_of() {  # folder
    find "$1" -type f -printf '%P %i %C@\0' | sort -z | tr '\n\0' '?\n'
}

raw_ppm() {  # file width height: random samples
    printf 'P6\n%d %d\n255\n' "$2" "$3" >"$1"
    head -c $(($2 * $3 * 3)) /dev/urandom >>"$1"
}

# --- The PPM tree --------------------------------------------------------------
pnm_good=("top.ppm" "Upper.PPM" "gray.pgm" "mono.pbm" "plain.pnm" "alpha.pam" "sub/with space.ppm"
          $'new\nline.pgm' "-dash.ppm" "sub/a[1].ppm" "\$HOME 'q' \"d\".ppm")
# Each bad file, and what its line must say.
pnm_bad=("bad.ppm|not a PPM, PGM, PBM or PAM image" "sub/cut.ppm|bytes of raster data, but only"
         "empty.ppm|holds no image" $'c1 \302\233[31m.ppm|bad magic number'
         $'not utf-8 \377 \303\251.ppm|bad magic number')
# How a bad file's name is shown, where that is not the name with its
# newlines as '?': a C1 control (CSI, which a terminal may take for the
# start of a command) as '?', and a byte that is no UTF-8 as '?' beside a
# character that is.
declare -A shown_as=([$'c1 \302\233[31m.ppm']='c1 ?[31m.ppm' [$'not utf-8 \377 \303\251.ppm']=$'not utf-8 ? \303\251.ppm')
make_pnm_tree() {  # root
    local photos=$1/photos
    mkdir -p "$photos/sub"
    raw_ppm "$photos/top.ppm" 5 3
    raw_ppm "$photos/Upper.PPM" 2 2
    printf 'P5\n4 2\n1023\n\0\0\3\377\1\2\2\1\0\7\3\0\0\1\3\376' >"$photos/gray.pgm"
    printf 'P4\n10 2\n\xa5\xc0\x5a\x40' >"$photos/mono.pbm"
    printf 'P3\n2 1\n65535\n65535 0 300 1 2 3\n' >"$photos/plain.pnm"
    { printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
      printf '\xff\x00\x00\x80\x00\xff\x00\xff'; } >"$photos/alpha.pam"
    raw_ppm "$photos/sub/with space.ppm" 3 3
    printf 'P2\n2 2\n15\n0 5\n10 15\n' >"$photos/new"$'\n'"line.pgm"
    raw_ppm "$photos/-dash.ppm" 1 1
    raw_ppm "$photos/sub/a[1].ppm" 2 1
    raw_ppm "$photos/\$HOME 'q' \"d\".ppm" 1 2
    echo "not an image: no image extension" >"$photos/notes.txt"
    ln -s top.ppm "$photos/link.ppm"
    mkfifo "$photos/pipe.ppm"
}
add_pnm_bad() {  # root
    local photos=$1/photos
    echo "just text" >"$photos/bad.ppm"
    raw_ppm "$photos/sub/cut.ppm" 60 60
    truncate -s 5000 "$photos/sub/cut.ppm"
    : >"$photos/empty.ppm"
    echo "just text" >"$photos/c1 "$'\302\233'"[31m.ppm"
    echo "just text" >"$photos/not utf-8 "$'\377 \303\251'".ppm"
}

# --- The photo tree ------------------------------------------------------------
# Each photo under photos/, the bits of its gray, and the steps of libvips's
# command line that togray-folder takes in the library before the gray:
# srgb (vips colourspace to sRGB, or to 16-bit RGB), icc (vips icc_transform
# by the photo's profile), cmyk (by libvips's CMYK profile), flat (vips
# flatten on white). vips autorot comes last, for every photo. The JPEGs
# with none go togray-folder's own way through libjpeg. ImageMagick writes
# its gradient (little_photo) in PNG and TIFF at 16 bits.
photo_cases=("beach.jpg|8|" "progressive.jpg|8|" "portrait.jpg|8|" "print cmyk.jpg|8|cmyk" "print icc.jpg|8|icc"
             "with space/IMG 0001.JPG|8|" "sub/logo.png|8|srgb flat" "sub/deep/scan16.png|16|srgb"
             "sub/deep/glass16.png|16|srgb flat" "anim.gif|8|srgb" "a[1].png|8|srgb" "a1.png|8|srgb"
             "100%d.png|16|srgb" $'new\nline.png|16|srgb' "its 'quote' \"d\".png|16|srgb" "png:colon.png|16|srgb"
             "\$HOME.jpg|8|" "ünïcødé.jpg|8|" "-lead.jpg|8|" "scan.tif|16|srgb" "scan16.tiff|16|srgb"
             "picture.webp|8|srgb" "picture.bmp|8|srgb"
             "direct/420.jpg|8|" "direct/422.jpg|8|" "direct/444.jpg|8|" "direct/gray.jpg|8|"
             "direct/progressive 420.jpg|8|" "direct/restart.jpg|8|" "direct/wide.jpg|8|"
             "direct/srgb icc.jpg|8|icc" "direct/p3 icc.jpg|8|icc" "direct/stray.jpg|8|"
             "direct/stray icc.jpg|8|icc")
for orientation in 1 2 3 4 5 6 7 8; do
    photo_cases+=("turned/$orientation.jpg|8|")
done
# HEIC where ImageMagick writes it (libheif with an encoder).
# (grep reads the whole list: a grep -q that stopped early would fail the
# pipe.)
if "$im" -list format | grep -E '^ *HEIC\*? +HEIC +rw' >/dev/null; then
    photo_cases+=("picture.heic|8|srgb")
else
    echo "note: ImageMagick does not write HEIC here; none in the photo tree"
fi
photo_good=()
for case in "${photo_cases[@]}"; do
    photo_good+=("${case%%|*}")
done
photo_bad=("sub/cut.jpg|premature end of JPEG file" "sub/cut icc.jpg|premature end of JPEG file"
           "random.jpg|not an image that libvips can read" "text.png|not an image that libvips can read"
           "empty.png|the file is empty" "sub/cut.bmp|improper image header"
           "sub/damaged.jpg|corrupt JPEG data: premature end of data segment"
           "sub/damaged icc.jpg|corrupt JPEG data: premature end of data segment")

# The colours of the photos whose gray the test knows: transparency
# flattened on white, 16 bits, the first frame.
known_colours() {  # name
    case $1 in
        sub/logo.png) echo 'P3 3 2 255  255 0 0  255 255 255  0 0 255  255 255 255  96 128 96  255 255 255' ;;
        sub/deep/scan16.png) echo 'P3 3 1 65535  4660 43981 1  65535 0 32768  256 512 768' ;;
        sub/deep/glass16.png) echo 'P3 2 1 65535  65535 32767 32767  0 65535 0' ;;
        scan16.tiff) echo 'P3 2 2 65535  4660 43981 1  65535 0 32768  256 512 768  16384 20480 24576' ;;
        anim.gif) printf 'P3 5 4 255'; printf ' 0 0 255%.0s' {1..20}; echo ;;
        'a[1].png') printf 'P3 3 3 255'; printf ' 255 255 255%.0s' {1..9}; echo ;;
        a1.png) printf 'P3 3 3 255'; printf ' 0 0 0%.0s' {1..9}; echo ;;
        *) return 1 ;;
    esac
}

make_photo_tree() {  # root
    local root=$1 photos=$1/photos name
    make_shared_photos "$root"
    little_photo "$photos/progressive.jpg" -interlace Plane -quality 85
    # 16 bits: half-transparent red beside opaque green.
    { printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
      printf '\xff\xff\x00\x00\x00\x00\x80\x00\x00\x00\xff\xff\x00\x00\xff\xff'; } |
        "$im" pam:- -depth 16 "png64:$photos/sub/deep/glass16.png"
    for name in "100%d.png" $'new\nline.png' "its 'quote' \"d\".png" "\$HOME.jpg" "ünïcødé.jpg" \
                "-lead.jpg" "png:colon.png"; do
        little_photo "$root/named.${name##*.}"
        mv "$root/named.${name##*.}" "$photos/$name"
    done
    little_photo "$photos/scan.tif"
    printf 'P6\n2 2\n65535\n\x12\x34\xab\xcd\x00\x01\xff\xff\x00\x00\x80\x00\x01\x00\x02\x00\x03\x00\x40\x00\x50\x00\x60\x00\x00\x10\x00\x20\x00\x30' |
        "$im" ppm:- -depth 16 "$photos/scan16.tiff"
    little_photo "$photos/picture.webp" -define webp:lossless=true
    little_photo "$photos/picture.bmp"
    [[ " ${photo_cases[*]} " != *" picture.heic|"* ]] || little_photo "$photos/picture.heic"
    # CMYK with its colour profile.
    vips icc_export "$photos/beach.jpg" "$photos/print icc.jpg" --output-profile cmyk

    # For libjpeg: each sampling of the colours at sides that are not whole
    # blocks, gray, progressive, restart markers after every block, and rows
    # longer than the 1024 pixels converted at a time.
    mkdir -p "$photos/direct" "$photos/turned"
    for name in 420:2x2 422:2x1 444:1x1; do
        little_photo "$photos/direct/${name%:*}.jpg" -resize 27x13! -sampling-factor "${name#*:}" -quality 85
    done
    little_photo "$photos/direct/gray.jpg" -resize 27x13! -colorspace Gray
    little_photo "$photos/direct/progressive 420.jpg" -resize 27x13! -sampling-factor 2x2 -interlace Plane
    little_photo "$root/restart.ppm" -resize 27x13!
    vips jpegsave "$root/restart.ppm" "$photos/direct/restart.jpg" --restart-interval 1
    little_photo "$photos/direct/wide.jpg" -resize 1101x5! -sampling-factor 2x2
    # A profile sends a JPEG to libvips: sRGB's changes nothing, P3's does.
    vips jpegsave "$photos/beach.jpg" "$photos/direct/srgb icc.jpg" --profile srgb --Q 90
    vips jpegsave "$photos/beach.jpg" "$photos/direct/p3 icc.jpg" --profile p3 --Q 90
    # Stray bytes before the last marker, which libjpeg warns of: every
    # sample is still the file's, and the photo is converted.
    for pair in "420:stray" "srgb icc:stray icc"; do
        "$python" -c 'import sys; j = open(sys.argv[1], "rb").read(); sys.stdout.buffer.write(j[:-2] + bytes(2) + j[-2:])' \
            "$photos/direct/${pair%:*}.jpg" >"$photos/direct/${pair#*:}.jpg"
    done
    # The eight orientations of one picture of 8 x 8 blocks of one colour
    # each, stored turned the other way: blocks of one colour decode alike
    # wherever they lie, so all eight are the same gray upright.
    "$im" -size 8x8 xc:red xc:lime xc:blue +append \( -size 8x8 xc:yellow xc:magenta xc:white +append \) \
        -append "$root/upright.ppm"
    local stored_as=("" -flop "-rotate 180" -flip -transpose "-rotate 270" -transverse "-rotate 90") orientation
    for orientation in 1 2 3 4 5 6 7 8; do
        # shellcheck disable=SC2086  # the turn's words
        "$im" "$root/upright.ppm" ${stored_as[orientation - 1]} -sampling-factor 1x1 -quality 95 "$root/stored.jpg"
        with_orientation "$orientation" "$root/stored.jpg" >"$photos/turned/$orientation.jpg"
    done

    echo "not taken" >"$photos/notes.txt"
    ln -s beach.jpg "$photos/link.jpg"
    ln -s nowhere.png "$photos/dangling.png"
    mkfifo "$photos/pipe.jpg"
}
add_photo_bad() {  # root
    local root=$1 photos=$1/photos
    little_photo "$root/whole.jpg" -resize 400x300! -quality 95
    head -c 1500 "$root/whole.jpg" >"$photos/sub/cut.jpg"
    # Cut short past its profile, for libvips to find.
    vips jpegsave "$root/whole.jpg" "$root/whole icc.jpg" --profile srgb
    head -c "$(($(wc -c <"$root/whole icc.jpg") - 1000))" "$root/whole icc.jpg" >"$photos/sub/cut icc.jpg"
    "$python" -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(3000))' \
        >"$photos/random.jpg"
    # Damaged in the middle of its data (a marker where data should be),
    # whole in length: libjpeg would go on with made-up blocks.
    local name
    for name in "" " icc"; do
        "$python" - "$root/whole$name.jpg" "$photos/sub/damaged$name.jpg" <<'EOF'
import sys
j = open(sys.argv[1], 'rb').read()
scan = j.index(b'\xff\xda')
data = scan + 2 + j[scan + 2] * 256 + j[scan + 3]
middle = (data + len(j)) // 2
open(sys.argv[2], 'wb').write(j[:middle] + b'\xff\xd9' + j[middle:])
EOF
    done
    echo "just text" >"$photos/text.png"
    : >"$photos/empty.png"
    # Read by ImageMagick under libvips, whose messages carry more.
    head -c 60 "$photos/picture.bmp" >"$photos/sub/cut.bmp"
}

# One step of libvips's command line.
vips_step() {  # step bits input output
    local white=$(((1 << $2) - 1)) space=srgb
    [ "$2" = 8 ] || space=rgb16
    case $1 in
        srgb) vips colourspace "$3" "$4" "$space" ;;
        icc) vips icc_transform "$3" "$4" srgb --embedded --depth "$2" ;;
        cmyk) vips icc_transform "$3" "$4" srgb --input-profile cmyk --depth "$2" ;;
        flat) vips flatten "$3" "$4" --background "$white $white $white" --max-alpha "$white" ;;
        *) fail "no step '$1'" ;;
    esac
}

# The gray a photo should give: togray on libvips's steps, turned upright.
# libvips's command line reads the photo through a link of a plain name, as
# it takes brackets and colons in a name for options.
expected_gray() {  # photo bits steps output
    local input=$work/photo-link step count=0
    ln -sfn "$1" "$input"
    for step in $3; do
        vips_step "$step" "$2" "$input" "$work/step$count.v"
        input=$work/step$count.v
        count=$((count + 1))
    done
    vips autorot "$input" "$work/upright.ppm"
    "$togray" "$work/upright.ppm" >"$4"
}

# A 16-bit gray at 8 bits, as togray-folder writes it in a JPEG.
to_8_bits() {  # pgm output
    "$python" - "$1" "$2" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
header, raster = data[:data.index(b'65535\n') + 6], data[data.index(b'65535\n') + 6:]
samples = (raster[i] << 8 | raster[i + 1] for i in range(0, len(raster), 2))
open(sys.argv[2], 'wb').write(header[:-6] + b'255\n' + bytes((v * 255 + 32767) // 65535 for v in samples))
EOF
}

# What each photo gives, worked out once: expected/N.pgm, the gray of
# photo_cases[N], and expected/N-qQ.jpg, libvips's JPEG of it at quality Q
# (options as togray-folder gives them): 90, and 50 for a few photos, 8-
# and 16-bit, turned.
declare -A at_q50=([beach.jpg]=1 [sub/deep/scan16.png]=1 [turned/6.jpg]=1)
work_out_expected() {  # photos
    local photos=$1 index case name bits gray known
    mkdir -p "$work/expected"
    for index in "${!photo_cases[@]}"; do
        case=${photo_cases[index]}
        name=${case%%|*}
        bits=${case#*|}
        bits=${bits%%|*}
        gray=$work/expected/$index.pgm
        expected_gray "$photos/$name" "$bits" "${case##*|}" "$gray"
        if known=$(known_colours "$name"); then
            cmp -s <("$togray" <<<"$known") "$gray" ||
                fail "test tree: libvips's steps on '$name' do not give the gray of its known colours"
        fi
        [ "$bits" = 8 ] || { to_8_bits "$gray" "$work/gray8.pgm"; gray=$work/gray8.pgm; }
        for quality in 90 ${at_q50[$name]:+50}; do
            vips jpegsave "$gray" "$work/expected/$index-q$quality.jpg" --Q "$quality" --strip
        done
    done
}

# Reads every result with libvips, Pillow and ImageMagick: each must find
# one gray image, 8- or 16-bit as the photo or one JPEG component, of the
# samples expected (for a JPEG, the same samples as the others). libvips
# and ImageMagick read them all in a process or two (libvips takes a tenth
# of a second to start), libvips laying those of one depth out on one grid
# (arrayjoin, which would scale 8-bit samples among 16-bit ones), through
# links of plain names.
check_decoded() {  # dest extension (png or jpg)
    local dest=$1 extension=$2 index case bits type
    : >"$work/manifest"
    for index in "${!photo_cases[@]}"; do
        case=${photo_cases[index]}
        bits=${case#*|}
        bits=${bits%%|*}
        type=$extension$bits
        [ "$extension" = png ] || type=jpg
        printf '%s\0%s\0%s\0' "$dest/${case%%|*}.$extension" "$type" "$work/expected/$index.pgm" >>"$work/manifest"
    done
    rm -rf "$work/links"
    mkdir "$work/links"
    "$python" - "$work/manifest" "$work/links" "$im" <<'EOF' || fail "$dest: results that the decoders do not read as expected"
import os, subprocess, sys
from PIL import Image

manifest, links, im = sys.argv[1:]
fields = open(manifest, 'rb').read().split(b'\0')[:-1]
cases = [(os.fsdecode(fields[i]), fields[i + 1].decode(), os.fsdecode(fields[i + 2])) for i in range(0, len(fields), 3)]

def pgm_images(data):
    """The images of a stream of raw PGM files: (width, height, maxval, samples)."""
    images, at = [], 0
    while at < len(data):
        words = []
        while len(words) < 4:
            if data[at:at + 1].isspace():
                at += 1
            elif data[at:at + 1] == b'#':
                at = data.index(b'\n', at)
            else:
                end = at
                while not data[end:end + 1].isspace():
                    end += 1
                words.append(data[at:end])
                at = end
        at += 1
        assert words[0] == b'P5', words[0]
        width, height, maxval = (int(w) for w in words[1:])
        size = width * height * (2 if maxval > 255 else 1)
        raster, at = data[at:at + size], at + size
        samples = list(raster) if maxval <= 255 else [raster[i] << 8 | raster[i + 1] for i in range(0, size, 2)]
        images.append((width, height, maxval, samples))
    return images

def stored_type(data):
    """png8, png16, jpg, or what else the file holds."""
    if data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR':
        return f'png{data[24]}' if data[25] == 0 else f'a PNG of colour type {data[25]}'
    at = 2
    while data[:2] == b'\xff\xd8' and at + 10 <= len(data):
        marker = data[at + 1]
        if marker in (0xc0, 0xc1, 0xc2):
            return 'jpg' if data[at + 9] == 1 else f'a JPEG of {data[at + 9]} components'
        at += 2 + (data[at + 2] << 8 | data[at + 3])
    return 'neither a PNG nor a JPEG'

names = []
for index, (result, kind, expected) in enumerate(cases):
    names.append(f'r{index}.{kind[:3]}')
    os.symlink(os.path.abspath(result), os.path.join(links, names[-1]))
by_magick = pgm_images(subprocess.run([im, *names, 'pgm:-'], cwd=links, check=True, capture_output=True).stdout)
# By libvips: (grid, its width, the height of a cell, the image's cell).
by_vips = {}
for kind in {kind for _, kind, _ in cases}:
    ours = [index for index, case in enumerate(cases) if case[1] == kind]
    subprocess.run(['vips', 'arrayjoin', ' '.join(names[i] for i in ours), kind + '.pgm', '--across', '1'],
                   cwd=links, check=True)
    grid_width, grid_height, _, grid = pgm_images(open(os.path.join(links, kind + '.pgm'), 'rb').read())[0]
    by_vips.update({index: (grid, grid_width, grid_height // len(ours), cell) for cell, index in enumerate(ours)})

failures = []
for index, (result, kind, expected) in enumerate(cases):
    data = open(result, 'rb').read()
    if stored_type(data) != kind:
        failures.append(f'{result!r}: {stored_type(data)}, not {kind}')
        continue
    with Image.open(result) as image:
        mode, (width, height), by_pillow = image.mode, image.size, list(image.getdata())
    if mode != ('I' if kind == 'png16' else 'L'):
        failures.append(f'{result!r}: Pillow reads it as mode {mode}')
    grid, grid_width, cell_height, cell = by_vips[index]
    first = cell * cell_height * grid_width
    read = {'libvips': (width, height, [grid[first + y * grid_width + x] for y in range(height) for x in range(width)]),
            'Pillow': (width, height, by_pillow),
            'ImageMagick': by_magick[index][0:2] + by_magick[index][3:]}
    if kind == 'jpg':
        want = read['libvips']
    else:
        want = pgm_images(open(expected, 'rb').read())[0]
        want = want[0:2] + want[3:]
    failures += [f'{result!r}: {decoder} reads {got[0]} x {got[1]}: {got[2][:12]}..., not {want[0]} x {want[1]}: '
                 f'{want[2][:12]}...' for decoder, got in read.items() if got != want]
if failures:
    sys.exit('\n'.join(failures))
EOF
}

# Checks every file of a tree after a run: the results of the good files,
# right (or, with "there", there), carrying their source's time; nothing for
# the rest; one line for each bad file and the closing line, and nothing
# else.
check_tree() {  # name root kind bad-count [there]
    local name=$1 root=$2 kind=$3 bad_count=$4 there=${5:-} case file input output
    local -n good=${kind}_good bad=${kind}_bad
    for file in "${good[@]}"; do
        input=$root/photos/$file
        output=$root/gray/$file.png
        [ "$kind" = photo ] || output=$root/gray/$file.pgm
        [ -f "$output" ] || fail "$name: no result for '$file'; stderr: $(cat "$root/stderr")"
        [ "$(stat -c %y "$input")" = "$(stat -c %y "$output")" ] ||
            fail "$name: the result for '$file' does not carry its source's time"
        [ -z "$there" ] && [ "$kind" = pnm ] || continue
        cmp -s <("$togray" <"$input") "$output" || fail "$name: the result for '$file' is not togray's"
    done
    [ -n "$there" ] || [ "$kind" = pnm ] || check_decoded "$root/gray" png
    for case in "${bad[@]:0:bad_count}"; do
        input=${case%%|*}
        [ ! -e "$root/gray/$input.png" ] && [ ! -e "$root/gray/$input.pgm" ] ||
            fail "$name: '$input' failed but has a result"
        local shown=photos/${shown_as[$input]:-${input//$'\n'/?}}
        grep -F "togray-folder: $shown: not converted: " "$root/stderr" | grep -qF "${case#*|}" ||
            fail "$name: '$input' is not named as not converted for '${case#*|}'; stderr: $(cat "$root/stderr")"
    done
    # One line for each bad file and the closing line; no temporary name, no
    # noise of libvips or the libraries under it, no control character.
    [ "$(wc -l <"$root/stderr")" -eq $((bad_count + 1)) ] ||
        fail "$name: stderr holds more than a line for each bad file and the closing line:
$(cat "$root/stderr")"
    ! grep -qE '\.togray-folder|VIPS|\(process:|GLib|/tmp/|@ |libMagick|`' "$root/stderr" ||
        fail "$name: stderr names a temporary file or shows a library's noise: $(cat "$root/stderr")"
    ! LC_ALL=C grep -q $'[\001-\010\013-\037\177\377]\\|\302[\200-\237]' "$root/stderr" ||
        fail "$name: stderr holds a control character or a byte that is no UTF-8: $(cat -v "$root/stderr")"
    # Nothing else under gray/ but the lock that runs share.
    local found
    found=$(find "$root/gray" -type f ! -name .togray-folder.lock -print0 | tr -cd '\0' | wc -c)
    [ "$found" -eq "${#good[@]}" ] || fail "$name: gray/ holds $found files for ${#good[@]} good inputs:
$(find "$root/gray" | cat -v)"
    [ "$status" -eq $((bad_count > 0 ? 1 : 0)) ] || fail "$name: $bad_count files failed, but the status is $status"
    echo "$name: ${#good[@]} results ${there:-right}, $bad_count failed and named in one line each: ok"
}

# The rounds on the tree of work/KIND, made: good files, a second run, a
# source made newer, the bad files, -f.
check_rounds() {  # kind
    local kind=$1 root=$work/$1 before after changed newer
    local -n good_files=${kind}_good bad_files=${kind}_bad
    local good_count=${#good_files[@]} bad_count=${#bad_files[@]}
    [ "$kind" = pnm ] || work_out_expected "$root/photos"
    run_folder "$root" photos gray
    check_tree "$kind tree" "$root" "$kind" 0
    closing_says "$root" "$good_count" 0 0
    cp -a "$root/gray" "$root/first"

    before=$(times_of "$root/gray")
    run_folder "$root" photos gray
    [ "$status" -eq 0 ] && [ "$(wc -l <"$root/stderr")" -eq 1 ] ||
        fail "$kind tree, second run: status $status: $(cat "$root/stderr")"
    closing_says "$root" 0 "$good_count" 0
    [ "$before" = "$(times_of "$root/gray")" ] || fail "$kind tree, second run: wrote something:
$(diff <(echo "$before") <(times_of "$root/gray"))"
    echo "$kind tree, second run: nothing written, status 0, all kept: ok"

    # A source made newer than its result is converted again, alone.
    newer=$(find "$root/photos" -type f -name 'beach.jpg' -o -type f -name 'top.ppm')
    touch "$newer"
    run_folder "$root" photos gray
    [ "$status" -eq 0 ] || fail "$kind tree, one source newer: status $status"
    closing_says "$root" 1 $((good_count - 1)) 0
    changed=$(diff <(echo "$before") <(times_of "$root/gray") | grep -c '^>' || true)
    [ "$changed" -eq 1 ] || fail "$kind tree, one source newer: $changed results written, not 1"
    echo "$kind tree, one source newer: converted again alone: ok"

    "add_${kind}_bad" "$root"
    before=$(times_of "$root/gray")
    run_folder "$root" photos gray
    [ "$before" = "$(times_of "$root/gray")" ] || fail "$kind tree, with bad files: results were written"
    check_tree "$kind tree, with bad files" "$root" "$kind" "$bad_count" there
    closing_says "$root" 0 "$good_count" "$bad_count"

    run_folder "$root" -f photos gray
    check_tree "$kind tree, -f" "$root" "$kind" "$bad_count" there
    closing_says "$root" "$good_count" 0 "$bad_count"
    after=$(times_of "$root/gray")
    changed=$(diff <(echo "$before") <(echo "$after") | grep -c '^>' || true)
    [ "$changed" -eq "$good_count" ] || fail "$kind tree, -f: $changed of $good_count results written again"
    diff -r "$root/first" "$root/gray" >/dev/null || fail "$kind tree, -f: results unlike the first run's"
    echo "$kind tree, -f: everything written again, the same: ok"
}

make_pnm_tree "$work/pnm"
check_rounds pnm
# -t jpg leaves PPM files to togray.
run_folder "$work/pnm" -t jpg photos gray-jpg
diff -r "$work/pnm/gray" "$work/pnm/gray-jpg" >/dev/null || fail "-t jpg: the PPM tree's results are not the PGM files"
echo "PPM tree, -t jpg: the same PGM files: ok"

# The photo tree must hold what it says.
make_photo_tree "$work/photo"
photos=$work/photo/photos
probes=("portrait.jpg|orientation|6" "print cmyk.jpg|interpretation|VIPS_INTERPRETATION_CMYK"
        "sub/deep/glass16.png|format|VIPS_FORMAT_USHORT" "scan.tif|format|VIPS_FORMAT_USHORT"
        "a1.png|format|VIPS_FORMAT_UCHAR"
        "anim.gif|n-pages|3" "progressive.jpg|jpeg-multiscan|1" "direct/progressive 420.jpg|jpeg-multiscan|1"
        "direct/gray.jpg|bands|1" "turned/8.jpg|orientation|8")
for probe in "${probes[@]}"; do
    ln -sfn "$photos/${probe%%|*}" "$work/probe-link"
    field=${probe#*|}
    [[ $(vipsheader -f "${field%|*}" "$work/probe-link") == *"${probe##*|}"* ]] ||
        fail "test tree: ${probe%%|*} has no ${field%|*} ${probe##*|}"
done
# libvips tells 4:2:0 from 4:4:4 alone.
for name in 420:2x2 422:2x1 444:1x1; do
    [ "$("$im" "$photos/direct/${name%:*}.jpg" -format '%[jpeg:sampling-factor]' info:)" = "${name#*:},1x1,1x1" ] ||
        fail "test tree: direct/${name%:*}.jpg is not sampled ${name#*:}"
done
od -An -tx1 -v "$photos/direct/restart.jpg" | tr -d ' \n' | grep -q 'ffdd0004' ||
    fail "test tree: restart.jpg has no restart interval"

# A P3 profile changes the colours: libjpeg alone would not give them.
expected_gray "$photos/direct/p3 icc.jpg" 8 "" "$work/p3-plain.pgm"
expected_gray "$photos/direct/p3 icc.jpg" 8 icc "$work/p3-converted.pgm"
! cmp -s "$work/p3-plain.pgm" "$work/p3-converted.pgm" || fail "test tree: the P3 profile changes nothing"

check_rounds photo
# The eight orientations upright are one gray.
for orientation in 2 3 4 5 6 7 8; do
    cmp -s "$work/photo/gray/turned/1.jpg.png" "$work/photo/gray/turned/$orientation.jpg.png" ||
        fail "orientation $orientation: not the picture upright"
done
echo "the eight orientations upright alike: ok"

# -t jpg: libvips's own JPEG of each gray, at -q's quality.
for quality in 90 50; do
    dest=gray-q$quality
    run_folder "$work/photo" -t jpg -q "$quality" photos "$dest"
    [ "$status" -eq 1 ] || fail "-t jpg -q $quality: status $status"
    closing_says "$work/photo" "${#photo_cases[@]}" 0 "${#photo_bad[@]}"
    for index in "${!photo_cases[@]}"; do
        name=${photo_cases[index]%%|*}
        [ "$quality" = 90 ] || [ -n "${at_q50[$name]:-}" ] || continue
        cmp -s "$work/expected/$index-q$quality.jpg" "$work/photo/$dest/$name.jpg" ||
            fail "-t jpg -q $quality: '$name' is not libvips's JPEG of its gray"
    done
done
check_decoded "$work/photo/gray-q90" jpg
echo "-t jpg, -q 90 and 50: libvips's JPEG of each gray, read alike: ok"

# A side longer than JPEG takes: said so, with the way out; the longest is
# written.
root=$work/jpeg-sides
mkdir -p "$root/photos"
vips black "$root/photos/longest.png" 65500 2 >/dev/null
vips black "$root/photos/wide.png" 65501 2 >/dev/null
run_folder "$root" -t jpg photos gray
[ "$status" -eq 1 ] && [ -f "$root/gray/longest.png.jpg" ] &&
    grep -q "^togray-folder: photos/wide.png: not converted: too large for JPEG: 65501 x 2 pixels, where a side may be 65500 at most; -t png takes it$" "$root/stderr" ||
    fail "-t jpg, a side of 65501: status $status: $(cat "$root/stderr")"
echo "-t jpg, a side longer than JPEG takes: said so: ok"

# -z 12: the same samples, in fewer bytes, summed over the tree: of an image
# of a few hundred bytes, a higher level can make a few bytes more.
run_folder "$work/photo" -z 12 photos gray-z12
check_decoded "$work/photo/gray-z12" png
sizes=()
for dest in gray gray-z12; do
    sizes+=("$(find "$work/photo/$dest" -type f -name '*.png' -printf '%s\n' | awk '{ sum += $1 } END { print sum }')")
done
[ "${sizes[1]}" -lt "${sizes[0]}" ] || fail "-z 12: ${sizes[1]} bytes, not fewer than the ${sizes[0]} of -z 1"
echo "-z 12: the same samples, ${sizes[1]} bytes for ${sizes[0]}: ok"

# --- Photos too large ----------------------------------------------------------
# A PNG whose header says 30000 x 30000 pixels over a few bytes of data, and
# a JPEG's: each fails at once, saying so. So does a progressive JPEG of
# 16000 x 16000, whose gray image would fit but whose decoder would hold
# 768 MB of coefficients.
root=$work/large
mkdir -p "$root/photos"
"$python" - "$root/photos/huge.png" "$work/photo/photos/beach.jpg" "$root/photos/huge.jpg" \
    "$work/photo/photos/direct/progressive 420.jpg" "$root/photos/huge progressive.jpg" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
header = struct.pack('>IIBBBBB', 30000, 30000, 8, 0, 0, 0, 0)
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(30001)))
                              + chunk(b'IEND', b''))
# The frame header's height and width, after its length and precision.
jpeg = bytearray(open(sys.argv[2], 'rb').read())
frame = jpeg.index(b'\xff\xc0')
jpeg[frame + 5:frame + 9] = struct.pack('>HH', 30000, 30000)
open(sys.argv[3], 'wb').write(jpeg)
jpeg = bytearray(open(sys.argv[4], 'rb').read())
frame = jpeg.index(b'\xff\xc2')
jpeg[frame + 5:frame + 9] = struct.pack('>HH', 16000, 16000)
open(sys.argv[5], 'wb').write(jpeg)
EOF
status=0
(cd "$root" && timeout 10 "${emulator[@]}" "$folder" photos gray) >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
[ "$status" -eq 1 ] || fail "too large: status $status (124: not done in 10 s): $(cat "$root/stderr")"
for name in huge.png huge.jpg "huge progressive.jpg"; do
    grep -q "^togray-folder: photos/$name: not converted: too large" "$root/stderr" ||
        fail "too large: $name is not said to be: $(cat "$root/stderr")"
done
[ "$(wc -l <"$root/stderr")" -eq 4 ] || fail "too large: more lines than one for each: $(cat "$root/stderr")"
echo "photos of 30000 x 30000 pixels, and a progressive JPEG of 16000 x 16000: too large, at once: ok"

# --- togray --------------------------------------------------------------------
# Neither beside togray-folder nor on the PATH: one line; on the PATH, found.
root=$work/no-togray
mkdir -p "$root/alone" "$root/path"
cp "$folder" "$root/alone/"
raw_ppm "$root/top.ppm" 2 2
mkdir "$root/photos" && mv "$root/top.ppm" "$root/photos/"
status=0
(cd "$root" && PATH=$root/path "${emulator[@]}" alone/togray-folder photos gray) >"$root/stdout" 2>"$root/stderr" || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$root/stderr")" -eq 1 ] &&
    grep -q "^togray-folder: togray, which converts .* is neither beside togray-folder nor on the PATH" "$root/stderr" ||
    fail "no togray: status $status: $(cat "$root/stderr")"
ln -s "$togray" "$root/path/togray"
status=0
(cd "$root" && PATH=$root/path "${emulator[@]}" alone/togray-folder photos gray) >"$root/stdout" 2>"$root/stderr" || status=$?
[ "$status" -eq 0 ] && cmp -s "$root/gray/top.ppm.pgm" <("$togray" <"$root/photos/top.ppm") ||
    fail "togray on the PATH: status $status: $(cat "$root/stderr")"
echo "togray missing: one line; found on the PATH: ok"

# --- Folders -------------------------------------------------------------------
# (SOURCE and DEST that overlap: the safety test.)
root=$work/dash
mkdir -p "$root"
# A SOURCE and DEST that start with a dash, after --.
mkdir "$root/-src"
raw_ppm "$root/-src/a.ppm" 2 2
run_folder "$root" -j 1 -- -src -dest
[ "$status" -eq 0 ] && [ -f "$root/-dest/a.ppm.pgm" ] || fail "-src and -dest: status $status: $(cat "$root/stderr")"
echo "SOURCE and DEST starting with a dash: ok"

# --- Options -------------------------------------------------------------------
root=$work/options
make_pnm_tree "$root"
status=0
"${emulator[@]}" "$folder" --help >"$root/help" 2>"$root/stderr" || status=$?
[ "$status" -eq 0 ] && [ ! -s "$root/stderr" ] &&
    grep -q '^Usage: togray-folder \[-f\] \[-j N\] \[-t png|jpg\] \[-q QUALITY\] \[-z LEVEL\]' "$root/help" ||
    fail "--help: status $status: $(cat "$root/help" "$root/stderr")"
[[ $("${emulator[@]}" "$folder" --version) =~ ^togray-folder\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version: $("${emulator[@]}" "$folder" --version)"
# Refused, each with one line that names what is wrong; nothing made.
refused=("-j 0|-j takes" "-j x|-j takes" "-q 0|-q takes" "-q 101|-q takes" "-z 0|-z takes" "-z 13|-z takes"
         "-t gif|-t takes" "-d imagemagick|-d takes vips" "--bogus|unknown option '--bogus'"
         "photos gray -j|-j needs a value" "photos|needs a SOURCE and a DEST" "photos gray extra|needs a SOURCE and a DEST")
for case in "${refused[@]}"; do
    # The words, with SOURCE and DEST after an option.
    # shellcheck disable=SC2086
    case $case in -*) set -- ${case%%|*} photos gray ;; *) set -- ${case%%|*} ;; esac
    status=0
    (cd "$root" && "${emulator[@]}" "$folder" "$@") >"$root/stdout" 2>"$root/stderr" || status=$?
    [ "$status" -eq 1 ] && [ "$(wc -l <"$root/stderr")" -eq 1 ] && grep -qF "togray-folder: ${case#*|}" "$root/stderr" &&
        [ ! -s "$root/stdout" ] && [ ! -e "$root/gray" ] && [ ! -e "$root/extra" ] ||
        fail "togray-folder $*: status $status: $(cat "$root/stderr")"
done
run_folder "$root" -d vips photos gray
[ "$status" -eq 0 ] || fail "-d vips: status $status: $(cat "$root/stderr")"
echo "options: --help, --version, refused values, -d vips: ok"

# --- Progress ------------------------------------------------------------------
# At a terminal, the count of files and the rate, each job made to last a
# while by a togray that waits first; in a pipe, the closing line alone.
root=$work/terminal
mkdir -p "$root/bin" "$root/photos"
cp "$folder" "$root/bin/togray-folder"
printf '#!/bin/sh\nsleep 0.4\nexec %q "$@"\n' "$togray" >"$root/bin/togray"
chmod 755 "$root/bin/togray"
for name in a b c d; do raw_ppm "$root/photos/$name.ppm" 2 2; done
status=0
(cd "$root" && timeout 300 script -qec "${emulator[*]} bin/togray-folder -j 1 photos gray" /dev/null) </dev/null >"$root/terminal" 2>&1 ||
    status=$?
[ "$status" -eq 0 ] || fail "at a terminal: status $status: $(cat -v "$root/terminal")"
for said in "togray-folder: [0-9] of 4 files" "photos/s" "togray-folder: 4 converted, 0 kept, 0 not converted, in "; do
    grep -aq "$said" "$root/terminal" || fail "at a terminal, no '$said': $(cat -v "$root/terminal")"
done
status=0
(cd "$root" && "${emulator[@]}" bin/togray-folder -f -j 1 photos gray) >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
[ "$status" -eq 0 ] && [ "$(wc -l <"$root/stderr")" -eq 1 ] && ! grep -q $'of 4 files\\|\r\\|\033' "$root/stderr" ||
    fail "in a pipe: status $status: $(cat -v "$root/stderr")"
closing_says "$root" 4 0 0
echo "progress at a terminal, not in a pipe: ok"

# --- The README's examples -------------------------------------------------------
# The lines of the README's "Convert a folder" block, as printed, one after
# another on a folder of photos and PPM files, with togray-folder on the
# PATH: each ends well, and each leaves its results.
readme=$(dirname "${BASH_SOURCE[0]}")/../../README.md
root=$work/readme
mkdir -p "$root/bin" "$root/photos/2024"
printf '#!/bin/sh\nexec %s %q "$@"\n' "${emulator[*]}" "$folder" >"$root/bin/togray-folder"
chmod 755 "$root/bin/togray-folder"
little_photo "$root/photos/2024/cat.jpg"
little_photo "$root/photos/logo.png"
raw_ppm "$root/photos/scan.ppm" 3 2
examples=$(awk '/^## / {section = substr($0, 4)} /^```/ {inside = !inside && $0 == "```sh" && section == "Convert a folder"; next}
                inside' "$readme" | sed 's/[[:space:]]*#.*$//')
[ "$(grep -c '^togray-folder ' <<<"$examples")" -ge 3 ] || fail "the README's 'Convert a folder' shows no examples: $examples"
while IFS= read -r example; do
    status=0
    (cd "$root" && PATH=$root/bin:$PATH bash -c "$example") >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
    [ "$status" -eq 0 ] || fail "the README's '$example': status $status: $(cat "$root/stderr")"
done <<<"$examples"
for result in 2024/cat.jpg.png logo.png.png scan.ppm.pgm 2024/cat.jpg.jpg logo.png.jpg; do
    [ -f "$root/gray/$result" ] || fail "the README's examples made no gray/$result"
done
echo "the README's examples of togray-folder, as printed: ok"

# --- No image ------------------------------------------------------------------
# A tree with no image: it says so, fails, and makes no DEST.
root=$work/empty
mkdir -p "$root/photos/sub"
echo "not an image" >"$root/photos/notes.txt"
ln -s /dev/null "$root/photos/sub/link.jpg"
run_folder "$root" photos gray
[ "$status" -eq 1 ] && grep -q '^togray-folder: photos: no image to convert' "$root/stderr" &&
    [ "$(wc -l <"$root/stderr")" -eq 1 ] || fail "no image: status $status: $(cat "$root/stderr")"
[ ! -e "$root/gray" ] || fail "no image: gray/ was made: $(find "$root/gray")"
echo "no image: status 1, said so, nothing made: ok"
