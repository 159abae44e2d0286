#!/usr/bin/env bash
# Runs togray-folder as it is installed (beside togray, as cmake --install
# puts them), in dash, on trees of images made here, with libvips and with
# ImageMagick where each is installed.
#
# The photo tree has JPEG (plain, progressive, turned by EXIF, CMYK without
# and with a colour profile), PNG (transparent, 16-bit, 16-bit and
# transparent), TIFF (8- and 16-bit), WebP, an animated GIF, BMP and HEIC
# (where ImageMagick writes it), with
# names of spaces, a newline, quotes, brackets beside a name they would
# match, $, %d, a colon, unicode and a leading dash; and files it must leave
# alone: a note, a symbolic link, a dangling one, a pipe named like a photo.
# Its bad files: a JPEG cut short, random bytes named .jpg, text named .png,
# an empty .png. The PPM tree has PPM, PGM, PBM, PAM and upper-case
# extensions, and its bad files: text, a file cut short, an empty one.
#
# Every result's pixels are checked against togray run on the decoder's own
# output for that file, and where that alone is not the answer against
# values known here (transparency flattened on white, 16 bits, the first
# frame, the EXIF turn as the decoder's turn of the plain decode). Each bad
# file is named in one line "togray-folder: photos/NAME: not converted: ...",
# with no temporary name, and nothing else is said. A second run writes
# nothing (modification times unchanged) and ends with status 0; a source
# made newer is converted again alone; -f converts everything again. Also:
# a tree with no image, DEST inside SOURCE, a missing togray or decoder, the
# default decoder, a SOURCE starting with a dash, and the progress at a
# terminal and nowhere else.
#   togray_folder_test.sh TOGRAY SCRIPT
set -Eeuo pipefail
# A command of the test itself that fails says where.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
togray=$(realpath "$1")
script=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The photos both folder tests make.
source "$(dirname "${BASH_SOURCE[0]}")/photo_fixtures.sh"

command -v dash >/dev/null || { echo "note: dash is not installed; run in sh"; }
run_shell=$(command -v dash || echo sh)

# Installed as cmake --install puts it: togray-folder beside togray.
mkdir -p "$work/bin"
cp "$script" "$work/bin/togray-folder"
chmod 755 "$work/bin/togray-folder"
# togray through a script that keeps this PATH, for the runs with a PATH of
# a few programs: a togray run under an emulator needs it.
printf '#!/bin/sh\nPATH=%s exec %s "$@"\n' "$(printf '%q' "$PATH")" "$(printf '%q' "$togray")" >"$work/bin/togray"
chmod 755 "$work/bin/togray"
folder=$work/bin/togray-folder

im=$(command -v convert-im6.q16 || true)
vips=$(command -v vips || true)
decoders=()
[ -z "$vips" ] || ! command -v vipsthumbnail >/dev/null || decoders+=(vips)
[ -z "$im" ] || decoders+=(imagemagick)
[ "${#decoders[@]}" -gt 0 ] || echo "note: neither libvips nor ImageMagick 6 is installed; no photo tree"

# A PATH of only the programs that togray-folder needs besides togray and
# the decoders, and the ones named: for the runs where togray or a decoder
# is missing, and a check that it needs nothing else.
path_with() {  # folder program...
    local folder=$1 name
    shift
    mkdir -p "$folder"
    for name in sh find xargs tr wc sed head tail od mktemp mkdir mv rm ln nproc dirname basename cat grep iconv "$@"; do
        ln -s "$(command -v "$name")" "$folder/$name"
    done
}

raw_ppm() {  # file width height: random samples
    printf 'P6\n%d %d\n255\n' "$2" "$3" >"$1"
    head -c $(($2 * $3 * 3)) /dev/urandom >>"$1"
}

# Runs togray-folder in dash in root: status in $status, messages in
# root/stderr.
run_folder() {  # root arguments...
    local root=$1
    shift
    status=0
    (cd "$root" && timeout 300 "$run_shell" "$folder" "$@") >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
    [ "$status" -ne 124 ] || fail "togray-folder $*: not done after 300 s"
    [ ! -s "$root/stdout" ] || fail "togray-folder $*: wrote to standard output: $(cat "$root/stdout")"
}

# The modification time of every file and folder under a folder, to see
# what a run wrote; of files alone with "-type f".
times_of() {  # folder [find tests]
    find "$@" -printf '%T@ %P\0' | sort -z | tr '\n\0' '?\n'
}

# --- The PPM tree --------------------------------------------------------------
pnm_good=("photos/top.ppm" "photos/Upper.PPM" "photos/gray.pgm" "photos/mono.pbm" "photos/plain.pnm"
          "photos/alpha.pam" "photos/sub/with space.ppm" $'photos/new\nline.pgm' "photos/-dash.ppm"
          "photos/sub/a[1].ppm" "photos/\$HOME 'q' \"d\".ppm")
pnm_bad=("photos/bad.ppm" "photos/sub/cut.ppm" "photos/empty.ppm" $'photos/c1 \302\233[31m.ppm'
         $'photos/not utf-8 \377 \303\251.ppm')
# How a bad file's name is shown, where that is not the name with its
# newlines as '?': a C1 control (CSI, which a terminal may take for the
# start of a command) as '?', and in a name that is not UTF-8 every byte
# past ASCII.
declare -A shown_as=([$'photos/c1 \302\233[31m.ppm']='photos/c1 ?[31m.ppm'
                     [$'photos/not utf-8 \377 \303\251.ppm']='photos/not utf-8 ? ??.ppm')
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
pnm_expected() {  # input expected-plain
    "$togray" "$1" | "$togray" --plain >"$2"
}

# --- The photo tree ------------------------------------------------------------
photo_good=("photos/beach.jpg" "photos/progressive.jpg" "photos/portrait.jpg" "photos/print cmyk.jpg"
            "photos/with space/IMG 0001.JPG" "photos/sub/logo.png" "photos/sub/deep/scan16.png"
            "photos/sub/deep/glass16.png" "photos/anim.gif" "photos/a[1].png" "photos/a1.png"
            "photos/100%d.png" $'photos/new\nline.png' "photos/its 'quote' \"d\".png" "photos/\$HOME.jpg"
            "photos/ünïcødé.jpg" "photos/-lead.jpg" "photos/png:colon.png" "photos/scan.tif"
            "photos/scan16.tiff" "photos/picture.webp" "photos/picture.bmp")
[ -z "$vips" ] || photo_good+=("photos/print icc.jpg")
# HEIC where ImageMagick writes it (libheif with an encoder).
if [ -n "$im" ] && "$im" -list format | grep -qE '^ *HEIC\*? +HEIC +rw'; then
    photo_good+=("photos/picture.heic")
else
    echo "note: ImageMagick does not write HEIC here; none in the photo tree"
fi
photo_bad=("photos/sub/cut.jpg" "photos/random.jpg" "photos/text.png" "photos/empty.png")

make_photo_tree() {  # root
    local root=$1 photos=$1/photos
    make_shared_photos "$root"
    little_photo "$photos/progressive.jpg" -interlace Plane -quality 85
    # 16 bits: half-transparent red beside opaque green.
    { printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
      printf '\xff\xff\x00\x00\x00\x00\x80\x00\x00\x00\xff\xff\x00\x00\xff\xff'; } |
        "$im" pam:- -depth 16 "png64:$photos/sub/deep/glass16.png"
    local name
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
    [[ " ${photo_good[*]} " != *" photos/picture.heic "* ]] || little_photo "$photos/picture.heic"
    # CMYK with its colour profile, where libvips writes one.
    [ -z "$vips" ] || vips icc_export "$photos/beach.jpg" "$photos/print icc.jpg" --output-profile cmyk
    echo "not taken" >"$photos/notes.txt"
    ln -s beach.jpg "$photos/link.jpg"
    ln -s nowhere.png "$photos/dangling.png"
    mkfifo "$photos/pipe.jpg"
}
add_photo_bad() {  # root
    local root=$1 photos=$1/photos
    little_photo "$root/whole.jpg" -resize 400x300! -quality 95
    head -c 1500 "$root/whole.jpg" >"$photos/sub/cut.jpg"
    head -c 3000 /dev/urandom >"$photos/random.jpg"
    echo "just text" >"$photos/text.png"
    : >"$photos/empty.png"
}

# A decoder's plain output for a file, from standard input or through a
# link of a plain name, as the decoder's own command line would read it.
decode() {  # decoder input [vips operation and arguments | ImageMagick options]
    local decoder=$1 input=$2
    shift 2
    if [ "$decoder" = vips ]; then
        local operation=${1:-copy}
        [ $# -eq 0 ] || shift
        ln -sf "$(realpath "$input")" "$work/decode-link"
        vips "$operation" "$work/decode-link" "$work/decoded.ppm" "$@" >/dev/null 2>&1 || return 1
        cat "$work/decoded.ppm"
    else
        "$im" - "$@" ppm:- <"$input" 2>/dev/null
    fi
}

# What a photo should give: the gray of what the decoder makes of it, and
# where that alone is not the answer, values known here.
photo_expected() {  # decoder input expected-plain
    local decoder=$1 input=$2 expected=$3
    case $input in
        */logo.png)
            printf 'P2\n3 2\n255\n%d 255 %d\n255 %d 255\n' $(((77 * 255) >> 8)) $(((29 * 255) >> 8)) \
                $(((77 * 96 + 150 * 128 + 29 * 96) >> 8)) | "$togray" --plain >"$expected" ;;
        */scan16.png)
            # The double-precision luma, rounded, on 65535.
            python3 -c 'print("P2\n3 1\n65535\n" + " ".join(str(int(((r * 0.2989 + g * 0.5866) + b * 0.1145) + 0.5))
                for r, g, b in ((0x1234, 0xabcd, 0x0001), (0xffff, 0x0000, 0x8000), (0x0100, 0x0200, 0x0300))))' |
                "$togray" --plain >"$expected" ;;
        */glass16.png)
            # Red at alpha 0x8000 on white: (65535, 32767.5, 32767.5) within
            # a level of each decoder's rounding; opaque green.
            printf 'P2\n2 1\n65535\n%s %s\n' \
                "$(python3 -c 'print(int(((65535 * 0.2989 + 32767 * 0.5866) + 32767 * 0.1145) + 0.5))')" \
                "$(python3 -c 'print(int(((0 * 0.2989 + 65535 * 0.5866) + 0 * 0.1145) + 0.5))')" |
                "$togray" --plain >"$expected" ;;
        */anim.gif)
            { printf 'P2\n5 4\n255\n'; printf "$(((29 * 255) >> 8))\\n%.0s" {1..20}; } | "$togray" --plain >"$expected" ;;
        */portrait.jpg)
            # The plain decode turned a quarter clockwise, as orientation 6 says.
            if [ "$decoder" = vips ]; then
                decode vips "$input" rot d90 | "$togray" | "$togray" --plain >"$expected"
            else
                decode imagemagick "$input" -rotate 90 | "$togray" | "$togray" --plain >"$expected"
            fi
            [ "$(sed -n 2p "$expected")" = "4 8" ] || fail "portrait.jpg turned is not 4 x 8" ;;
        *\ cmyk.jpg | *\ icc.jpg)
            # libvips converts by the photo's profile or its own CMYK one,
            # ImageMagick by its formula.
            # libvips: the photo's colours in Lab by its profile, then in
            # sRGB, as vipsthumbnail does it within its rounding.
            if [ "$decoder" = vips ]; then
                ln -sf "$(realpath "$input")" "$work/decode-link"
                vips icc_import "$work/decode-link" "$work/lab.v" --embedded --input-profile cmyk
                vips colourspace "$work/lab.v" "$work/decoded-srgb.ppm" srgb
                "$togray" "$work/decoded-srgb.ppm" | "$togray" --plain >"$expected"
            else
                decode imagemagick "$input" | "$togray" | "$togray" --plain >"$expected"
            fi ;;
        *)
            decode "$decoder" "$input" | "$togray" | "$togray" --plain >"$expected" ;;
    esac
    [ -s "$expected" ] || fail "no expected image for '$input' with $decoder"
}

# A result's samples, in plain PGM; checks that it is a gray PNG of one
# image, 16-bit where wanted.
photo_result() {  # output result-plain bits
    local depth type
    read -r depth type < <(od -An -tu1 -j24 -N2 "$1")
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] && [ "$type" = 0 ] ||
        fail "$1 is not a gray PNG (colour type $type)"
    [ "$depth" = "$3" ] || fail "$1 is $depth-bit, not $3-bit"
    # ImageMagick starts in a quarter of libvips's time.
    if [ -n "$im" ]; then
        "$im" png:- pgm:- <"$1" | "$togray" --plain >"$2"
    else
        ln -sf "$1" "$work/result-link.png"
        vips copy "$work/result-link.png" "$work/result.pgm"
        "$togray" --plain "$work/result.pgm" >"$2"
    fi
}

# Samples within a level of each other: the 16-bit flattening and the
# CMYK profile's conversion round in the decoder's own way.
close_images() {  # plain plain levels
    cmp -s <(head -n 3 "$1") <(head -n 3 "$2") &&
        paste -d ' ' <(tail -n +4 "$1" | tr -s ' \n' '\n\n') <(tail -n +4 "$2" | tr -s ' \n' '\n\n') |
        awk -v levels="$3" '{ d = $1 - $2; if (d < -levels || d > levels) bad = 1 } END { exit bad }'
}

# What each file gives is worked out once for each decoder: every round
# runs on the same files. Sets want to its plain expected image.
declare -A expected_files
expected_of() {  # decoder root input function
    local key="$1:$3"
    if [ -z "${expected_files[$key]+set}" ]; then
        mkdir -p "$work/expected"
        expected_files[$key]=$(mktemp "$work/expected/XXXXXX")
        if [ "$4" = pnm_expected ]; then
            pnm_expected "$2/$3" "${expected_files[$key]}"
        else
            photo_expected "$1" "$2/$3" "${expected_files[$key]}"
        fi
    fi
    want=${expected_files[$key]}
}

# Checks every file of a tree after a run; with "kept", the good results
# are the ones checked before, untouched, and only their presence is.
check_tree() {  # name root decoder good-array bad-array [kept]
    local name=$1 root=$2 decoder=$3 kept=${6:-}
    local -n good=$4 bad=$5
    local input output expected=0 bits levels want
    for input in "${good[@]}"; do
        case $input in *.[pP][pPgGbBnNaA][mM]) output=$root/gray/${input#photos/}.pgm ;; *) output=$root/gray/${input#photos/}.png ;; esac
        [ -f "$output" ] || fail "$name: no result for '$input'; stderr: $(cat "$root/stderr")"
        expected=$((expected + 1))
        [ -z "$kept" ] || continue
        case $input in
            *.[pP][pPgGbBnNaA][mM])
                expected_of "$decoder" "$root" "$input" pnm_expected
                "$togray" --plain "$output" >"$work/got" ;;
            *)
                expected_of "$decoder" "$root" "$input" photo_expected
                # As deep as the source.
                bits=8
                case $input in
                    *.png | *.tif | *.tiff) bits=$("$im" - -format '%z' info: <"$root/$input") ;;
                esac
                photo_result "$output" "$work/got" "$bits" ;;
        esac
        levels=0
        case $input in */glass16.png) levels=1 ;; *\ cmyk.jpg | *\ icc.jpg) [ "$decoder" = imagemagick ] || levels=2 ;; esac
        close_images "$work/got" "$want" "$levels" || fail "$name: the result for '$input' is not right:
$(head -c 300 "$work/got")
instead of:
$(head -c 300 "$want")"
    done
    for input in "${bad[@]}"; do
        [ ! -e "$root/gray/${input#photos/}.png" ] && [ ! -e "$root/gray/${input#photos/}.pgm" ] ||
            fail "$name: '$input' failed but has a result"
        local shown=${shown_as[$input]:-${input//$'\n'/?}}
        grep -qE "^togray-folder: $(sed 's/[][\.*^$(){}+?|]/\\&/g' <<<"$shown"): not converted: .+" "$root/stderr" ||
            fail "$name: '$input' is not named as not converted; stderr: $(cat "$root/stderr")"
    done
    # One line per bad file, and nothing else: no decoder's noise, no
    # temporary name.
    [ "$(wc -l <"$root/stderr")" -eq "${#bad[@]}" ] || fail "$name: stderr holds more than one line per bad file:
$(cat "$root/stderr")"
    ! grep -qE '\.togray-folder|/tmp/|[^A-Za-z0-9][0-9]+\.(jpg|png|ppm|pgm|JPG)|VIPS-WARNING|@ ' "$root/stderr" ||
        fail "$name: stderr names a temporary file or shows a decoder's noise: $(cat "$root/stderr")"
    ! LC_ALL=C grep -q $'[\001-\010\013-\037\177\377]\\|\302[\200-\237]' "$root/stderr" ||
        fail "$name: stderr holds a control character or a byte that is no UTF-8: $(cat -v "$root/stderr")"
    # Nothing else under gray/: no temporary folder, nothing for what was
    # not taken.
    local found
    found=$(find "$root/gray" -type f -print0 | tr -cd '\0' | wc -c)
    [ "$found" -eq "$expected" ] || fail "$name: gray/ holds $found files for $expected good inputs:
$(find "$root/gray" | cat -v)"
    [ -z "$(find "$root/gray" -name '.togray-folder*')" ] || fail "$name: a temporary folder is left in gray/"
    if [ "${#bad[@]}" -gt 0 ]; then
        [ "$status" -eq 1 ] || fail "$name: ${#bad[@]} files failed, but the status is $status"
    else
        [ "$status" -eq 0 ] || fail "$name: every file is good, but the status is $status: $(cat "$root/stderr")"
    fi
    echo "$name: $expected converted and right, ${#bad[@]} failed and named in one line each: ok"
}

# The whole round on one tree with one decoder: good files, a second run,
# a source made newer, the bad files, -f.
check_rounds() {  # kind decoder
    local kind=$1 decoder=$2 name="$1 with $2" root=$work/$1-$2
    local -n good_files=${kind}_good bad_files=${kind}_bad
    local no_bad=() before after
    mkdir "$root"
    "make_${kind}_tree" "$root"
    run_folder "$root" -d "$decoder" photos gray
    check_tree "$name" "$root" "$decoder" good_files no_bad

    before=$(times_of "$root/gray")
    sleep 0.01
    run_folder "$root" -d "$decoder" photos gray
    [ "$status" -eq 0 ] && [ ! -s "$root/stderr" ] || fail "$name, second run: status $status: $(cat "$root/stderr")"
    after=$(times_of "$root/gray")
    [ "$before" = "$after" ] || fail "$name, second run: wrote something:
$(diff <(echo "$before") <(echo "$after"))"
    echo "$name, second run: nothing written, status 0: ok"

    # A source made newer than its result is converted again, alone.
    local newer=${good_files[0]} changed
    after=$(times_of "$root/gray" -type f)
    touch "$root/$newer"
    run_folder "$root" -d "$decoder" photos gray
    [ "$status" -eq 0 ] || fail "$name, one source newer: status $status"
    changed=$(diff <(echo "$after") <(times_of "$root/gray" -type f) | grep -c '^>' || true)
    [ "$changed" -eq 1 ] || fail "$name, one source newer: $changed results written, not 1"
    echo "$name, one source newer: converted again alone: ok"

    "add_${kind}_bad" "$root"
    before=$(times_of "$root/gray" -type f)
    run_folder "$root" -d "$decoder" photos gray
    [ "$before" = "$(times_of "$root/gray" -type f)" ] || fail "$name, with bad files: good results were written again"
    check_tree "$name, with bad files" "$root" "$decoder" good_files bad_files kept

    run_folder "$root" -f -d "$decoder" photos gray
    check_tree "$name, -f" "$root" "$decoder" good_files bad_files
    after=$(times_of "$root/gray" -type f)
    changed=$(diff <(echo "$before") <(echo "$after") | grep -c '^>' || true)
    [ "$changed" -eq "$(echo "$before" | grep -c .)" ] ||
        fail "$name, -f: $changed of $(echo "$before" | grep -c .) results written again"
    echo "$name, -f: everything written again: ok"
}

check_rounds pnm "${decoders[0]:-vips}"
if [ "${#decoders[@]}" -gt 0 ]; then
    # The tree must hold what it says.
    mkdir "$work/probe"
    make_photo_tree "$work/probe"
    [ "$("$im" - -format '%[orientation] %w' info: <"$work/probe/photos/portrait.jpg")" = "RightTop 8" ] ||
        fail "test tree: portrait.jpg is not an 8-pixel-wide JPEG turned by EXIF"
    [ "$("$im" - -format '%[colorspace] ' info: <"$work/probe/photos/print cmyk.jpg")" = "CMYK " ] ||
        fail "test tree: 'print cmyk.jpg' is not CMYK"
    [ "$("$im" - -format '%z ' info: <"$work/probe/photos/sub/deep/glass16.png")" = "16 " ] ||
        fail "test tree: glass16.png is not 16-bit"
    [ "$("$im" - -format '%n ' info: <"$work/probe/photos/anim.gif" | cut -d ' ' -f 1)" = 3 ] ||
        fail "test tree: anim.gif does not hold 3 frames"
    [ "$("$im" - -format '%[interlace]' info: <"$work/probe/photos/progressive.jpg")" != None ] ||
        fail "test tree: progressive.jpg is not progressive"
    for decoder in "${decoders[@]}"; do
        check_rounds photo "$decoder"
    done
fi

# --- The rest -------------------------------------------------------------------
# A tree with no image: it says so, fails, and makes no DEST.
root=$work/empty
mkdir -p "$root/photos/sub"
echo "not an image" >"$root/photos/notes.txt"
ln -s /dev/null "$root/photos/sub/link.jpg"
run_folder "$root" photos gray
[ "$status" -eq 1 ] && grep -q '^togray-folder: photos: no image to convert' "$root/stderr" &&
    [ "$(wc -l <"$root/stderr")" -eq 1 ] || fail "no image: status $status: $(cat "$root/stderr")"
[ ! -e "$root/gray" ] || fail "no image: gray/ was made"
echo "no image: status 1, said so, nothing made: ok"

# DEST inside SOURCE, or SOURCE itself, through any path: refused, nothing made.
root=$work/inside
make_pnm_tree "$root"
before=$(times_of "$root/photos")
for dest in photos/gray photos photos/sub/../new "$root/photos/x/y"; do
    run_folder "$root" photos "$dest"
    [ "$status" -eq 1 ] && grep -q "lies inside photos" "$root/stderr" ||
        fail "DEST $dest inside SOURCE: status $status: $(cat "$root/stderr")"
    [ "$before" = "$(times_of "$root/photos")" ] || fail "DEST $dest inside SOURCE: something was made"
done
echo "DEST inside SOURCE: refused: ok"

# A SOURCE and DEST that start with a dash, after --.
root=$work/dash
mkdir -p "$root/-src"
raw_ppm "$root/-src/a.ppm" 2 2
run_folder "$root" -j 1 -- -src -dest
[ "$status" -eq 0 ] && [ -f "$root/-dest/a.ppm.pgm" ] || fail "-src and -dest: status $status: $(cat "$root/stderr")"
echo "SOURCE and DEST starting with a dash: ok"

# togray missing: neither beside the script nor on the PATH.
root=$work/no-togray
mkdir -p "$root/alone"
cp "$folder" "$root/alone/"
make_pnm_tree "$root"
path_with "$root/path"
status=0
(cd "$root" && PATH=$root/path "$run_shell" alone/togray-folder photos gray) >"$root/stdout" 2>"$root/stderr" || status=$?
[ "$status" -eq 1 ] && grep -q "^togray-folder: togray is neither beside togray-folder .* nor on the PATH: install togray" "$root/stderr" ||
    fail "no togray: status $status: $(cat "$root/stderr")"
# On the PATH, it is found there.
ln -s "$work/bin/togray" "$root/path/togray"
status=0
(cd "$root" && PATH=$root/path "$run_shell" alone/togray-folder photos gray) >"$root/stdout" 2>"$root/stderr" || status=$?
[ "$status" -eq 0 ] && [ -f "$root/gray/top.ppm.pgm" ] || fail "togray on the PATH: status $status: $(cat "$root/stderr")"
echo "togray missing: said what to install; found on the PATH: ok"

# Decoders missing, or only ImageMagick: the default decoder.
if [ "${#decoders[@]}" -gt 0 ]; then
    root=$work/no-decoder
    mkdir -p "$root"
    make_photo_tree "$root"
    path_with "$root/no-vips" ${im:+"${im##*/}"}
    path_with "$root/none"
    status=0
    (cd "$root" && PATH=$work/bin:$root/none "$run_shell" "$folder" photos gray) >"$root/stdout" 2>"$root/stderr" || status=$?
    [ "$status" -eq 1 ] && grep -q "install libvips (Debian: libvips-tools) or ImageMagick (Debian: imagemagick)" "$root/stderr" &&
        [ ! -e "$root/gray" ] || fail "no decoder: status $status: $(cat "$root/stderr")"
    echo "no decoder: said what to install: ok"
    if [ -n "$im" ]; then
        add_photo_bad "$root"
        status=0
        (cd "$root" && PATH=$work/bin:$root/no-vips "$run_shell" "$folder" photos gray) >"$root/stdout" 2>"$root/stderr" || status=$?
        grep -q '^togray-folder: photos/sub/cut.jpg: not converted: convert-im6.q16: ' "$root/stderr" ||
            fail "without libvips, ImageMagick is not the decoder: $(cat "$root/stderr")"
        check_tree "no libvips: ImageMagick by default" "$root" imagemagick photo_good photo_bad
    fi
fi

# At a terminal, the count of files done; elsewhere nothing of it (the
# checks above find stderr holding the failures alone).
if command -v script >/dev/null; then
    root=$work/terminal
    make_pnm_tree "$root"
    status=0
    (cd "$root" && timeout 300 script -qec "$run_shell $folder photos gray" /dev/null) </dev/null >"$root/terminal" 2>&1 ||
        status=$?
    [ "$status" -eq 0 ] || fail "at a terminal: status $status: $(cat -v "$root/terminal")"
    grep -aq "togray-folder: ${#pnm_good[@]} of ${#pnm_good[@]} files" "$root/terminal" ||
        fail "at a terminal, no count of files: $(cat -v "$root/terminal")"
    echo "at a terminal: the count of files shown: ok"
else
    echo "note: script(1) is not installed; the progress at a terminal is not checked"
fi
