#!/usr/bin/env bash
# Runs the manual page's recipes for converting a folder (its FOLDERS
# section, for people without togray-folder) exactly as printed: for
# PPM, PGM, PBM and PAM files with togray alone, and for photos through
# ImageMagick where it is installed, each with xargs (in sh, as the README
# says any shell will do) and, where GNU parallel is installed, with GNU
# parallel (in bash).
#
# The PPM tree has nested folders, one name in two folders, one stem with
# two extensions, names with spaces and a newline, a folder named like an
# image, every extension the recipes take, and then bad files: not an image,
# an image cut short, and files of no image (empty, or a comment alone),
# which togray converts to nothing. Each file is checked against togray run
# on it alone.
#
# The photo tree has JPEG, PNG, TIFF, GIF, BMP, WebP and HEIC files (where
# ImageMagick writes them), with names that ImageMagick would read otherwise
# ([1] beside a file named like what it matches, %d), and the cases where
# what ImageMagick gives togray matters, each checked against values known
# here: transparency (flattened on white), a 16-bit PNG (a 16-bit gray PNG,
# exact), a CMYK JPEG (the gray of its colours), a JPEG turned by its EXIF
# orientation, and an animated GIF (its first frame). Its bad files are the
# ones ImageMagick fails on, and the ones it decodes with a warning alone
# into an image that looks whole: a JPEG cut short and one with damaged
# data.
#
# For both: a good file gives its gray version at its place under gray/, a
# bad one leaves nothing behind (no output, no temporary file) and is named
# on standard error as not converted, nothing else is said, and the status
# is non-zero exactly when a file failed. What is no regular file is not
# taken at all: a pipe named like an image, which would keep a recipe
# waiting for a writer forever (so a run is bounded in time), and symbolic
# links, to an image or to nothing. A tree with no file to convert gives
# "no file to convert" and a non-zero status. The GNU parallel recipes show
# their progress at a terminal (under script(1)), and nothing of it
# elsewhere. Also checks that the manual page, rendered by man, prints the
# recipes as its source holds them.
#   folder_recipe_test.sh TOGRAY MANUAL_PAGE
set -euo pipefail
# The photos both folder tests make.
source "$(dirname "${BASH_SOURCE[0]}")/photo_fixtures.sh"
togray=$(realpath "$1")
manual_page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The recipes: the blocks of lines kept as they are (.nf to .fi) of a
# sub-section of FOLDERS, with the escapes of the page's source undone.
recipe() {  # sub-section, and a word that only the wanted recipe of it holds
    awk -v section=".SS \"$1\"" -v word="$2" '
        /^\.SH / { on = ($0 == ".SH FOLDERS") }
        /^\.S[SH] / { here = ($0 == section) }
        on && here && /^\.nf/ { inside = 1; text = ""; next }
        inside && /^\.fi/ { inside = 0; if (index(text, word)) { printf "%s", text; exit } next }
        inside && /^\.R[SE]/ { next }
        inside { text = text $0 "\n" }' "$manual_page" |
        sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\e/\\/g'
}
declare -A recipes
for kind in photos pnm; do
    section="PPM, PGM, PBM and PAM to PGM"
    [ "$kind" = photos ] && section="Photos to gray PNG"
    for runner in xargs parallel; do
        text=$(recipe "$section" "$runner")
        [ -n "$text" ] || fail "no $runner recipe under '.SS \"$section\"' in $manual_page"
        recipes[$kind-$runner]=$text
    done
done

# The manual page renders them as its source holds them (compared without
# indentation).
if command -v man >/dev/null; then
    page=$(MANWIDTH=200 man -E ascii -l "$manual_page" 2>/dev/null | sed 's/^ *//')
    for text in "${recipes[@]}"; do
        [[ $'\n'"$page"$'\n' == *$'\n'"$(sed 's/^ *//' <<<"$text")"$'\n'* ]] || fail "the manual page does not print this recipe:
$text"
    done
fi

# togray, and ImageMagick 6 as users call it.
mkdir -p "$work/bin"
ln -s "$togray" "$work/bin/togray"
im=$(command -v convert-im6.q16 || true)
[ -z "$im" ] || ln -s "$im" "$work/bin/convert"
export PATH="$work/bin:$PATH"

raw_ppm() {  # file width height: random samples
    printf 'P6\n%d %d\n255\n' "$2" "$3" >"$1"
    head -c $(($2 * $3 * 3)) /dev/urandom >>"$1"
}

# A run that takes a pipe waits for ever; a good run takes seconds.
recipe_seconds=120

# --- The PPM tree --------------------------------------------------------------
# Good files, one of each extension the recipes take. The PAM file is good
# where togray reads PAM; the checks ask togray alone what each file is.
pnm_good=(
    "photos/top.ppm"
    "photos/top.pgm"
    "photos/mono.pbm"
    "photos/plain.pnm"
    "photos/with space.ppm"
    $'photos/new\nline.pgm'
    "photos/sub/top.ppm"
    "photos/sub/deeper dir/deep.ppm"
    "photos/folder.ppm/inside.ppm"
    "photos/alpha.pam"
)
pnm_bad=("photos/bad.ppm" "photos/sub/cut.ppm" "photos/empty.ppm" "photos/sub/comment.pgm")
# Named like images, but no regular files: the recipes leave them alone.
pnm_skipped=("photos/pipe.ppm" "photos/link.ppm" "photos/dangling.pgm")

make_pnm_tree() {  # root
    local root=$1
    mkdir -p "$root/photos/sub/deeper dir" "$root/photos/folder.ppm"
    raw_ppm "$root/photos/top.ppm" 5 3
    printf 'P5\n4 2\n1023\n\0\0\3\377\1\2\2\1\0\7\3\0\0\1\3\376' >"$root/photos/top.pgm"
    printf 'P4\n10 2\n\xa5\xc0\x5a\x40' >"$root/photos/mono.pbm"
    printf 'P3\n2 1\n65535\n65535 0 300 1 2 3\n' >"$root/photos/plain.pnm"
    raw_ppm "$root/photos/with space.ppm" 3 3
    printf 'P2\n2 2\n15\n0 5\n10 15\n' >"$root/photos/new"$'\n'"line.pgm"
    raw_ppm "$root/photos/sub/top.ppm" 2 7
    raw_ppm "$root/photos/sub/deeper dir/deep.ppm" 7 2
    raw_ppm "$root/photos/folder.ppm/inside.ppm" 1 1
    { printf 'P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
      printf '\xff\x00\x00\x80\x00\xff\x00\xff'; } >"$root/photos/alpha.pam"
    echo "not taken: no image extension" >"$root/photos/notes.txt"
    mkfifo "$root/photos/pipe.ppm"
    ln -s top.ppm "$root/photos/link.ppm"
}

add_pnm_bad_files() {  # root
    local root=$1
    echo "just text" >"$root/photos/bad.ppm"
    # Big enough that rows reach the output before its data ends.
    raw_ppm "$root/photos/sub/cut.ppm" 600 600
    truncate -s 700000 "$root/photos/sub/cut.ppm"
    ln -s "$root/photos/nowhere.pgm" "$root/photos/dangling.pgm"
    : >"$root/photos/empty.ppm"
    echo "# just a comment" >"$root/photos/sub/comment.pgm"
}

# What togray alone makes of a file: the expected output, or status 1 for a
# file that must fail.
pnm_expected() {  # input expected-file
    "$togray" "$1" >"$2" 2>/dev/null && [ -s "$2" ]
}

# The output as it is: togray wrote it.
pnm_result() {  # output result-file
    cp "$1" "$2"
}

# --- The photo tree ------------------------------------------------------------
photo_good=(
    "photos/beach.jpg"
    "photos/with space/IMG 0001.JPG"
    "photos/sub/logo.png"
    "photos/sub/deep/scan16.png"
    "photos/print cmyk.jpg"
    "photos/portrait.jpg"
    "photos/anim.gif"
    "photos/a[1].png"
    "photos/a1.png"
    "photos/100%d.png"
    $'photos/new\nline.png'
    "photos/its 'quote'.png"
)
# One of each other format that ImageMagick writes here.
im_formats=$([ -z "$im" ] || "$im" -list format)
for format in tiff webp bmp heic; do
    if grep -qiE "^ *${format}\*? +[A-Z0-9]+ +rw" <<<"$im_formats"; then
        photo_good+=("photos/formats/picture.$format")
    else
        echo "note: ImageMagick does not write .$format here; not in the photo tree"
    fi
done
photo_bad=(
    "photos/corrupt.jpg"
    "photos/sub/cut.jpg"
    "photos/damaged data.jpg"
    "photos/sub/cut.png"
    "photos/empty.png"
    "photos/text.png"
)
photo_skipped=("photos/pipe.jpg" "photos/link.jpg" "photos/dangling.png")

make_photo_tree() {  # root
    local root=$1 photos=$1/photos
    make_shared_photos "$root"
    mkdir -p "$photos/formats"
    # %d is ImageMagick's scene number.
    "$im" -size 3x2 xc:gray40 "png:$root/percent.png"
    mv "$root/percent.png" "$photos/100%d.png"
    little_photo "$root/newline.png"
    mv "$root/newline.png" "$photos/new"$'\n'"line.png"
    little_photo "$photos/its 'quote'.png"
    local input
    for input in "${photo_good[@]}"; do
        [[ "$input" == photos/formats/* ]] && little_photo "$root/$input"
    done
    # Not taken: no photo's extension, or no regular file.
    echo "not taken" >"$photos/notes.txt"
    raw_ppm "$photos/raw.ppm" 2 2
    mkfifo "$photos/pipe.jpg"
    ln -s beach.jpg "$photos/link.jpg"
}

add_photo_bad_files() {  # root
    local root=$1 photos=$1/photos
    # A JPEG's first bytes, then junk: ImageMagick writes an empty image,
    # "P6 0 0 65535", and fails.
    { printf '\xff\xd8\xff\xe0'; head -c 2000 /dev/urandom; } >"$photos/corrupt.jpg"
    # Cut short, and with zeros in place of some of its data: ImageMagick
    # decodes both into an image of the full size, with a warning alone.
    little_photo "$root/whole.jpg" -resize 400x300! -quality 95
    head -c 1200 "$root/whole.jpg" >"$photos/sub/cut.jpg"
    { head -c 700 "$root/whole.jpg"; head -c 3000 /dev/zero; tail -c +3701 "$root/whole.jpg"; } >"$photos/damaged data.jpg"
    little_photo "$root/whole.png" -resize 400x300!
    head -c 600 "$root/whole.png" >"$photos/sub/cut.png"
    : >"$photos/empty.png"
    echo "just text" >"$photos/text.png"
    ln -s "$photos/nowhere.png" "$photos/dangling.png"
}

# The plain values of an image as togray writes them, with its maxval.
plain() {  # PGM on standard input
    "$togray" --plain
}

# What a photo should give: the gray of what ImageMagick decodes from it,
# and where that alone is not the answer, values known here.
photo_expected() {  # input expected-file
    local input=$1 expected=$2
    case $input in
        */logo.png)
            printf 'P2\n3 2\n255\n%d 255 %d\n255 %d 255\n' $(((77 * 255) >> 8)) $(((29 * 255) >> 8)) \
                $(((77 * 96 + 150 * 128 + 29 * 96) >> 8)) >"$expected"
            ;;
        */scan16.png)
            # The double-precision luma, rounded, on 65535.
            python3 -c 'print("P2\n3 1\n65535\n" + " ".join(str(int(((r * 0.2989 + g * 0.5866) + b * 0.1145) + 0.5))
                for r, g, b in ((0x1234, 0xabcd, 0x0001), (0xffff, 0x0000, 0x8000), (0x0100, 0x0200, 0x0300))))' \
                >"$expected"
            ;;
        */anim.gif)
            printf 'P2\n5 4\n255\n' >"$expected"
            yes $(((29 * 255) >> 8)) | head -n 20 >>"$expected"
            ;;
        */portrait.jpg)
            "$im" - -auto-orient ppm:- <"$input" | "$togray" >"$expected"
            [ "$(sed -n 2p "$expected")" = "4 8" ] || fail "portrait.jpg turned by ImageMagick is not 4 x 8"
            ;;
        *)
            "$im" - ppm:- <"$input" 2>/dev/null | "$togray" >"$expected" 2>/dev/null && [ -s "$expected" ] || return 1
            ;;
    esac
    plain <"$expected" >"$expected.plain"
    mv "$expected.plain" "$expected"
    # Values that do not depend on ImageMagick's decoding alone.
    case $input in
        */print\ cmyk.jpg)
            # Each field's gray within a few levels of its colour's.
            local field x want got
            for field in 0 1 2 3; do
                x=$((field * 16 + 8))
                want=$(((77 * ${reds[field]} + 150 * ${greens[field]} + 29 * ${blues[field]}) >> 8))
                got=$(awk -v n=$((8 * 64 + x + 1)) 'NR > 3 { for (i = 1; i <= NF; i++) if (++k == n) print $i }' "$expected")
                [ $((got - want)) -le 4 ] && [ $((want - got)) -le 4 ] ||
                    fail "the CMYK JPEG's field $field decodes to gray $got, not about $want"
            done
            ;;
        */a\[1\].png)
            grep -qx '255 255 255' "$expected" || fail "a[1].png does not decode to white"
            ;;
    esac
}
reds=(255 0 0 200)
greens=(0 255 0 150)
blues=(0 0 255 50)

# The gray PNG's values, on the maxval that its depth gives (16-bit PNGs on
# 65535), as togray writes them. Read from standard input, as ImageMagick
# would take "[1]" in a name for a frame number.
photo_result() {  # output result-file
    local depth type
    # The PNG header's bit depth and colour type, 0 for gray.
    read -r depth type < <(od -An -tu1 -j24 -N2 "$1")
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] && [ "$type" = 0 ] ||
        fail "$1 is not a gray PNG (colour type $type)"
    # One image: the file ends with its first end chunk (ImageMagick writes
    # several images to one stream one after the other).
    [ "$(grep -ao IEND "$1" | wc -l)" -eq 1 ] && [ "$(tail -c 8 "$1" | head -c 4)" = IEND ] ||
        fail "$1 holds more than one PNG image"
    "$im" png:- -depth "$((depth > 8 ? 16 : 8))" pgm:- <"$1" | plain >"$2"
}

# --- Running a recipe ------------------------------------------------------------
run_recipe() {  # runner recipe root: status in $status, messages in root/stderr
    local shell=sh
    [ "$1" = parallel ] && shell=bash
    status=0
    (cd "$3" && timeout "$recipe_seconds" "$shell" -c "$2") 2>"$3/stderr" || status=$?
    [ "$status" -ne 124 ] || fail "not done after $recipe_seconds s: it took a file that keeps it waiting (a pipe?)"
}

# What each file of a tree should give, worked out once: every run takes
# a copy of the same trees. A file that must fail has none. Not run in a
# subshell, so that the cache and a failure reach the test itself.
declare -A expected_of
expect() {  # kind root input: sets wanted to the expected result's file, or returns 1
    local kind=$1 root=$2 input=$3 bad_one
    local -n bad=${kind%s}_bad
    wanted=
    for bad_one in "${bad[@]}"; do [ "$input" = "$bad_one" ] && return 1; done
    if [ -z "${expected_of[$kind:$input]+set}" ]; then
        expected_of[$kind:$input]=
        mkdir -p "$work/expected"
        local file
        file=$(mktemp "$work/expected/XXXXXX")
        if "${kind%s}_expected" "$root/$input" "$file"; then
            expected_of[$kind:$input]=$file
        fi
    fi
    wanted=${expected_of[$kind:$input]}
    [ -n "$wanted" ]
}

# Runs a recipe in root and checks every file there.
check_recipe() {  # name kind runner root
    local name=$1 kind=$2 runner=$3 root=$4
    local -n good=${kind%s}_good bad=${kind%s}_bad skipped=${kind%s}_skipped
    local extension=pgm
    [ "$kind" = photos ] && extension=png
    run_recipe "$runner" "${recipes[$kind-$runner]}" "$root"
    local expected=() failed=() input output wanted
    for input in "${good[@]}" "${bad[@]}"; do
        [ -e "$root/$input" ] || [ -L "$root/$input" ] || continue
        output="$root/gray/${input#photos/}.$extension"
        if expect "$kind" "$root" "$input"; then
            expected+=("$output")
            [ -f "$output" ] || fail "$name: no output for '$input'; stderr: $(cat "$root/stderr")"
            "${kind%s}_result" "$output" "$root/result"
            cmp -s "$root/result" "$wanted" || fail "$name: the output for '$input' is not right:
$(head -c 300 "$root/result")
instead of:
$(head -c 300 "$wanted")"
        else
            failed+=("$input")
            [ ! -e "$output" ] || fail "$name: '$input' failed but left $output"
            grep -qxF "not converted: $input" "$root/stderr" ||
                fail "$name: '$input' failed unnamed; stderr: $(cat "$root/stderr")"
        fi
    done
    for input in "${skipped[@]}"; do
        output="$root/gray/${input#photos/}.$extension"
        [ ! -e "$output" ] && [ ! -L "$output" ] || fail "$name: '$input' is no regular file, but was converted"
    done
    # Nothing else failed: every line on stderr is about a file that fails
    # (what togray, ImageMagick or libpng says of it, ending with its name
    # or quoting it).
    local line known
    while IFS= read -r line; do
        known=no
        for input in "${failed[@]}"; do
            [[ "$line" == "not converted: $input" || "$line" == "togray: $input: "* ||
               "$line" == "convert"*": "* || "$line" == "libpng "* ]] && known=yes
        done
        [ "$known" = yes ] || fail "$name: unexpected message: $line"
    done <"$root/stderr"
    # Nothing else under gray/: no temporary file, nothing for what was not taken.
    local found=() file
    while IFS= read -r -d '' file; do found+=("$file"); done < <(find "$root/gray" -type f -print0)
    [ "${#found[@]}" -eq "${#expected[@]}" ] ||
        fail "$name: gray/ holds ${#found[@]} files for ${#expected[@]} good inputs: $(printf '[%s] ' "${found[@]}")"
    if [ "${#failed[@]}" -gt 0 ]; then
        [ "$status" -ne 0 ] || fail "$name: ${#failed[@]} files failed, but the status is 0"
    else
        [ "$status" -eq 0 ] || fail "$name: every file is good, but the status is $status; stderr: $(cat "$root/stderr")"
    fi
    echo "$name: ${#expected[@]} converted, ${#failed[@]} failed and named, status $status: ok"
}

# A tree with no file the recipe takes: it says so, fails, and makes nothing.
check_nothing_to_do() {  # name kind runner root
    local name=$1 kind=$2 runner=$3 root=$4
    mkdir -p "$root/photos/sub"
    echo "not taken" >"$root/photos/notes.txt"
    raw_ppm "$root/photos/sub/other kind.$([ "$kind" = photos ] && echo ppm || echo jpg)" 2 2
    run_recipe "$runner" "${recipes[$kind-$runner]}" "$root"
    [ "$status" -ne 0 ] || fail "$name: nothing to convert, but the status is 0"
    [ "$(cat "$root/stderr")" = "no file to convert" ] ||
        fail "$name: nothing to convert, and stderr says: $(cat "$root/stderr")"
    [ ! -e "$root/gray" ] || fail "$name: nothing to convert, but gray/ was made"
    echo "$name, nothing to convert: status $status, said so: ok"
}

# At a terminal, GNU parallel's progress bar: "N% done:left=ETA".
check_progress() {  # name kind root
    local name=$1 kind=$2 root=$3
    if ! command -v script >/dev/null; then
        echo "note: script(1) is not installed; $name's progress is not checked"
        return
    fi
    cp -a "$work/$kind-good/photos" "$root/"
    status=0
    (cd "$root" && SHELL=/bin/bash timeout "$recipe_seconds" script -qec "${recipes[$kind-parallel]}" /dev/null) \
        </dev/null >"$root/terminal" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "$name at a terminal: status $status: $(cat "$root/terminal")"
    grep -aqE '100% [0-9]+:0=' "$root/terminal" || fail "$name at a terminal shows no progress: $(cat -v "$root/terminal")"
    echo "$name at a terminal: progress shown: ok"
}

# --- The trees, made once, and what they must hold -----------------------------
# Each kind has a tree of good files and one with the bad files too, which
# every run copies.
make_trees() {  # kind
    local kind=$1
    mkdir "$work/$kind-good" "$work/$kind-bad"
    "make_${kind%s}_tree" "$work/$kind-good"
    cp -a "$work/$kind-good/photos" "$work/$kind-bad/"
    "add_${kind%s}_bad_files" "$work/$kind-bad"
}
make_trees pnm
for input in "${pnm_good[@]}"; do
    [ -n "$("$togray" "$work/pnm-bad/$input" | head -c 1)" ] || fail "test tree: '$input' should be good"
done
for input in "${pnm_bad[@]}"; do
    [ -z "$("$togray" "$work/pnm-bad/$input" 2>/dev/null | head -c 1)" ] || ! "$togray" "$work/pnm-bad/$input" >/dev/null 2>&1 ||
        fail "test tree: '$input' should be bad"
done
kinds=(pnm)
if [ -n "$im" ]; then
    kinds+=(photos)
    make_trees photos
    # ImageMagick decodes the JPEGs cut short or damaged with status 0:
    # without -regard-warnings they would pass.
    for input in "photos/sub/cut.jpg" "photos/damaged data.jpg"; do
        "$im" - ppm:- <"$work/photos-bad/$input" >/dev/null 2>&1 || fail "test tree: ImageMagick fails on '$input' by itself"
    done
    [ "$("$im" - ppm:- <"$work/photos-bad/photos/corrupt.jpg" 2>/dev/null | head -c 13)" = $'P6\n0 0\n65535' ] ||
        fail "test tree: ImageMagick does not write an empty image for corrupt.jpg"
    [ "$("$im" - -format '%[orientation] %w' info: <"$work/photos-bad/photos/portrait.jpg")" = "RightTop 8" ] ||
        fail "test tree: portrait.jpg is not an 8-pixel-wide JPEG turned by EXIF"
    [ "$("$im" - -format '%[colorspace] ' info: <"$work/photos-bad/photos/print cmyk.jpg")" = "CMYK " ] ||
        fail "test tree: 'print cmyk.jpg' is not CMYK"
    [ "$("$im" - -format '%z ' info: <"$work/photos-bad/photos/sub/deep/scan16.png")" = "16 " ] ||
        fail "test tree: scan16.png is not 16-bit"
    [ "$("$im" - -format '%n ' info: <"$work/photos-bad/photos/anim.gif" | cut -d ' ' -f 1)" = 3 ] ||
        fail "test tree: anim.gif does not hold 3 frames"
else
    echo "note: ImageMagick 6 (convert-im6.q16) is not installed; the photo recipes are not run"
fi

runners=(xargs)
if parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
    runners+=(parallel)
else
    echo "note: GNU parallel is not installed; its recipes are not run"
fi
for kind in "${kinds[@]}"; do
    for runner in "${runners[@]}"; do
        name="$kind, $runner"
        root="$work/$kind-$runner"
        mkdir "$root"
        # First the good files alone, then again with the bad ones among them.
        cp -a "$work/$kind-good/photos" "$root/"
        check_recipe "$name" "$kind" "$runner" "$root"
        rm -rf "$root/photos"
        cp -a "$work/$kind-bad/photos" "$root/"
        check_recipe "$name, with bad files" "$kind" "$runner" "$root"
        mkdir "$root-empty"
        check_nothing_to_do "$name" "$kind" "$runner" "$root-empty"
    done
    if [[ " ${runners[*]} " == *" parallel "* ]]; then
        mkdir "$work/$kind-terminal"
        check_progress "$kind, parallel" "$kind" "$work/$kind-terminal"
    fi
done
