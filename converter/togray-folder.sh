#!/bin/sh
# togray-folder: converts every image under a folder to a gray image under
# another, at the same relative path, with togray; photos are decoded and
# encoded by libvips or ImageMagick. Installed as togray-folder beside togray.
#   togray-folder [-f] [-j N] [-d vips|imagemagick] SOURCE DEST

me='togray-folder'

say() { printf '%s: %s\n' "$me" "$*" >&2; }
die() { say "$@"; exit 1; }

# A name as messages show it, on one line and with nothing that a terminal
# could take for a command of its own: control characters (C0, DEL, and C1
# written in UTF-8) as '?', as togray shows them; in a name that is not
# UTF-8, every byte past ASCII as '?'.
c1_control=$(printf '\302[\200-\237]')
shown() {
    if printf '%s' "$1" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
        printf '%s' "$1" | LC_ALL=C tr '\001-\037\177' '????????????????????????????????' |
            LC_ALL=C sed "s/$c1_control/?/g"
    else
        printf '%s' "$1" | LC_ALL=C tr -c ' -~' '?'
    fi
}

# The first line that a decoder or togray wrote that says what went wrong,
# without libvips's time-stamped warning prefix, its warnings that only
# follow the error ("error in tile", "read gave 2 warnings"), ImageMagick's
# "`-' @ source/file.c/..." tail, togray's "togray: standard input: ", and
# the name of the temporary link the decoder was given (N.ext).
first_line() {  # file-of-messages
    shown "$(sed -e 's/^([^)]*): VIPS-[A-Z]* \*\*: [0-9:.]*: //' \
        -e '/^error in tile /d' -e '/^read gave [0-9]* warnings*$/d' -e '/^[[:space:]]*$/d' \
        -e "s/ \`[^']*' @ .*//" -e 's/^togray: standard input: //' \
        -e 's/"[0-9][0-9]*\.[A-Za-z]*"/the file/g' -e 's/\([^A-Za-z0-9]\)[0-9][0-9]*\.[A-Za-z]*:/\1the file:/g' \
        "$1" | head -n 1)"
}

# --- One batch of files, run by xargs in a process of its own --------------
# The main part below exports what a batch needs (tf_*), runs every batch in
# SOURCE, and names the files relative to it (./sub/a b.jpg).

# Largest image side that libvips handles: vipsthumbnail shrinks nothing
# that fits in it, so "shrink to at most this" keeps every image's size.
vips_max_side=10000000

batch_failed=0
fail() {  # relative-name what
    if [ -n "$tf_progress" ]; then
        printf '\r\033[K' >&2
    fi
    printf '%s: %s/%s: not converted: %s\n' "$me" "$(shown "$tf_source_name")" "$(shown "${1#./}")" "$2" >&2
    batch_failed=1
}

progress() {
    [ -n "$tf_progress" ] || return 0
    printf . >>"$tf_progress"
    printf '\r%s: %d of %d files' "$me" "$(wc -c <"$tf_progress")" "$tf_total" >&2
}

# The result's name, in $out: the source's whole name under DEST, with
# .pgm added for togray alone and .png for a photo.
result_of() {  # relative-name
    case $1 in
        *.[pP][pPgGbBnNaA][mM]) out=$tf_dest/${1#./}.pgm ;;
        *) out=$tf_dest/${1#./}.png ;;
    esac
}

# Moves a finished result to its place: one rename, within DEST's file
# system, so the result appears whole or not at all.
place() {  # relative-name result-file
    result_of "$1"
    mkdir -p -- "${out%/*}" 2>/dev/null && mv -f -- "$2" "$out" 2>/dev/null ||
        fail "$1" "cannot write its result under $(shown "$tf_dest")"
    progress
}

# Names file n as not converted, with the first line of what its decoder
# or togray said, or what_failed where they said nothing.
not_converted() {  # n relative-name what_failed
    [ -s "$work/$1.err" ] || echo "$3" >"$work/$1.err"
    fail "$2" "$(first_line "$work/$1.err")"
    progress
}

# The batch's own folder inside DEST's temporary one, made only when a file
# needs converting: a run with nothing to do changes nothing in DEST.
work=
make_work() {
    [ -z "$work" ] || return 0
    mkdir -p "$tf_temp" 2>/dev/null
    work=$(mktemp -d "$tf_temp/batch.XXXXXX") || die "cannot make a temporary folder in $(shown "$tf_temp")"
    mkdir "$work/in" "$work/gray"
}

run_batch() {
    n=0
    eight_bit=
    set -f
    for rel in "$@"; do
        n=$((n + 1))
        eval "name_$n=\$rel"
        result_of "$rel"
        # Only what changed: a result newer than its source is kept. (-nt
        # is no POSIX test, but dash, bash, ksh, zsh, busybox's and BSD's
        # sh have it; a find -newer a file would start a process each.)
        if [ "$tf_force" = no ] && [ -f "$out" ] && [ "$out" -nt "$rel" ]; then
            eval "state_$n=kept"
            progress
            continue
        fi
        make_work
        case $rel in
            *.[pP][pPgGbBnNaA][mM])
                # togray alone, from standard input so that its messages
                # name no path of ours.
                if "$tf_togray" <"$rel" >"$work/gray/$n.pgm" 2>"$work/$n.err" && [ -s "$work/gray/$n.pgm" ]; then
                    place "$rel" "$work/gray/$n.pgm"
                else
                    not_converted "$n" "$rel" "holds no image"
                fi
                eval "state_$n=done"
                continue
                ;;
        esac
        if [ "$tf_decoder" = imagemagick ]; then
            # The file on standard input, so that ImageMagick takes no part of
            # its name for a frame number, wildcard or format prefix.
            if "$tf_magick" -regard-warnings "-[0]" -auto-orient -background white -alpha remove ppm:- \
                    <"$rel" >"$work/in/$n.ppm" 2>"$work/$n.err" &&
                "$tf_togray" "$work/in/$n.ppm" >"$work/gray/$n.pgm" 2>>"$work/$n.err" &&
                # A gray PNG as deep as togray's output (its maxval is on
                # its third line), which ImageMagick would make 1-bit where
                # it holds black and white alone.
                bits=8 &&
                { [ "$(head -n 3 "$work/gray/$n.pgm" | tail -n 1)" -le 255 ] || bits=16; } &&
                "$tf_magick" pgm:- -define "png:bit-depth=$bits" -define png:color-type=0 png:- \
                    <"$work/gray/$n.pgm" >"$work/gray/$n.png" 2>>"$work/$n.err"; then
                place "$rel" "$work/gray/$n.png"
            else
                not_converted "$n" "$rel" "ImageMagick failed"
            fi
            rm -f "$work/in/$n.ppm" "$work/gray/$n.pgm"
            eval "state_$n=done"
            continue
        fi
        # libvips gets a link of a plain name (N.ext) to the file, which no
        # loader can take for options, a format prefix or a frame number.
        ext=${rel##*.}
        ln -s "$PWD/${rel#./}" "$work/in/$n.$ext"
        depth=8
        case $rel in
            *.[pP][nN][gG])
                # The bit depth is byte 24 of a PNG.
                [ "$(od -An -tu1 -j24 -N1 <"$rel" 2>/dev/null | tr -d ' ')" != 16 ] || depth=16 ;;
            *.[tT][iI][fF] | *.[tT][iI][fF][fF])
                case $(cd "$work/in" && vipsheader -f format "$n.$ext" 2>/dev/null) in
                    *[uU][sS][hH][oO][rR][tT]*) depth=16 ;;
                esac ;;
        esac
        if [ "$depth" = 16 ]; then
            # 16 bits kept: turned upright and flattened onto white by the
            # saver (65535 in 16-bit units), converted to sRGB by its
            # profile where it has one; vipsthumbnail would give 8 bits.
            if (cd "$work/in" && vipsheader -f icc-profile-data "$n.$ext" >/dev/null 2>&1); then
                (cd "$work/in" && vips icc_transform "$n.${ext}[fail_on=warning]" "$n.v" srgb --embedded --depth 16 &&
                    vips autorot "$n.v" "$n.ppm[background=65535]") 2>"$work/$n.err"
            else
                (cd "$work/in" && vips autorot "$n.${ext}[fail_on=warning]" "$n.ppm[background=65535]") 2>"$work/$n.err"
            fi
            eval "state_$n=decoded"
        else
            eight_bit="$eight_bit $n.$ext"
            eval "state_$n=batch"
        fi
    done
    # The 8-bit photos, all in one vipsthumbnail: libvips starts once for
    # them (its start takes as long as decoding a photo). It turns them
    # upright, converts CMYK and colour profiles to sRGB, takes the first
    # image of a file of several, and its saver flattens transparency
    # onto white. It takes damaged files without a word of failure, so when
    # it says anything, each file goes again alone, failing on warnings.
    if [ -n "$eight_bit" ]; then
        if ! (cd "$work/in" && vipsthumbnail --size "${vips_max_side}x$vips_max_side>" -o '%s.ppm[background=255]' \
                $eight_bit) >/dev/null 2>"$work/batch.err" || [ -s "$work/batch.err" ]; then
            for file in $eight_bit; do
                (cd "$work/in" && rm -f "${file%.*}.ppm" &&
                    vips thumbnail "$file" "${file%.*}.ppm[background=255]" "$vips_max_side" \
                        --height "$vips_max_side" --size down --fail-on warning) 2>"$work/${file%.*}.err"
            done
        fi
    fi
    # Then togray on each, and the 8-bit results encoded in one more
    # vipsthumbnail (exact: a gray image of its size is only saved).
    encode=
    i=0
    while [ "$i" -lt "$n" ]; do
        i=$((i + 1))
        eval "state=\$state_$i rel=\$name_$i"
        case $state in batch | decoded) ;; *) continue ;; esac
        if [ -s "$work/in/$i.ppm" ] && "$tf_togray" "$work/in/$i.ppm" >"$work/gray/$i.pgm" 2>>"$work/$i.err"; then
            rm -f "$work/in/$i.ppm"
            if [ "$state" = batch ]; then
                encode="$encode $i.pgm"
            else
                (cd "$work/gray" && vips copy "$i.pgm" "$i.png") 2>>"$work/$i.err"
            fi
        else
            not_converted "$i" "$rel" "libvips failed"
            eval "state_$i=done"
        fi
    done
    if [ -n "$encode" ]; then
        (cd "$work/gray" && vipsthumbnail --size "${vips_max_side}x$vips_max_side>" -o '%s.png' $encode) \
            >/dev/null 2>>"$work/batch.err"
    fi
    i=0
    while [ "$i" -lt "$n" ]; do
        i=$((i + 1))
        eval "state=\$state_$i rel=\$name_$i"
        case $state in batch | decoded) ;; *) continue ;; esac
        if [ -s "$work/gray/$i.png" ]; then
            place "$rel" "$work/gray/$i.png"
        else
            not_converted "$i" "$rel" "libvips could not encode its result"
        fi
    done
    set +f
    [ -z "$work" ] || rm -rf "$work"
    exit "$batch_failed"
}

if [ "${1-}" = --batch ]; then
    shift
    [ -n "${tf_temp-}" ] || die "--batch is for $me's own use"
    run_batch "$@"
fi

# --- The command line -------------------------------------------------------
usage() {
    cat <<EOF
Usage: $me [-f] [-j N] [-d vips|imagemagick] [--] SOURCE DEST
Convert every image under SOURCE to a gray image under DEST, at the same
relative path, with togray: PPM, PGM, PBM and PAM files to .pgm, and JPEG,
PNG, TIFF, WebP, GIF, BMP and HEIC photos to gray .png (SOURCE/a/cat.jpg
becomes DEST/a/cat.jpg.png). Only what changed is converted again.

  -f          convert every image, even where a newer result is there
  -j N        run N conversions at a time (default: one per processor)
  -d DECODER  decode photos with vips (libvips) or imagemagick (default:
              libvips where it is installed, ImageMagick otherwise)
  -h, --help  print this help and exit
  --          end the options, for a SOURCE that starts with a dash

See $me(1).
EOF
}

force=no
jobs=
decoder=
while [ $# -gt 0 ]; do
    case $1 in
        -f) force=yes ;;
        -j) [ $# -ge 2 ] || die "-j needs a number of jobs (try '$me --help')"
            jobs=$2
            shift ;;
        -j*) jobs=${1#-j} ;;
        -d) [ $# -ge 2 ] || die "-d needs vips or imagemagick (try '$me --help')"
            decoder=$2
            shift ;;
        -d*) decoder=${1#-d} ;;
        -h | --help) usage; exit 0 ;;
        --) shift; break ;;
        -?*) die "unknown option '$(shown "$1")' (try '$me --help')" ;;
        *) break ;;
    esac
    shift
done
[ $# -eq 2 ] || die "needs a SOURCE and a DEST folder (try '$me --help')"
case $jobs in
    '') jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1) ;;
    *[!0-9]* | 0*) die "-j needs a whole number of jobs from 1 up, not '$(shown "$jobs")'" ;;
esac
case $decoder in
    '' | vips | imagemagick) ;;
    *) die "-d takes vips or imagemagick, not '$(shown "$decoder")'" ;;
esac

# The folders as given, without trailing slashes, and with ./ before a name
# that starts with a dash, which cd, find and mkdir would take for an option.
plain_folder() {
    case $1 in
        -*) set -- "./$1" ;;
    esac
    while :; do
        case $1 in
            */) [ "$1" = / ] && break; set -- "${1%/}" ;;
            *) break ;;
        esac
    done
    printf '%s\n' "$1"
}
source_name=$(plain_folder "$1")
dest_name=$(plain_folder "$2")
[ -d "$source_name" ] || die "$(shown "$source_name"): not a folder"

# togray: beside this script first (an unpacked tarball, a package), then on
# the PATH.
here=$(cd -- "$(dirname -- "$0")" 2>/dev/null && pwd)
if [ -n "$here" ] && [ -f "$here/togray" ] && [ -x "$here/togray" ]; then
    togray=$here/togray
elif togray=$(command -v togray 2>/dev/null) && [ -n "$togray" ]; then
    case $togray in /*) ;; *) togray=$(cd -- "$(dirname -- "$togray")" && pwd)/togray ;; esac
else
    die "togray is neither beside $me${here:+ (in $(shown "$here"))} nor on the PATH: install togray, or put it on the PATH"
fi
self=$here/$(basename -- "$0")

# Where the folders really are: DEST may not exist yet, so its deepest
# existing folder is resolved and the rest added.
real_path() {
    rest=
    path=$1
    while [ ! -d "$path" ]; do
        rest=/${path##*/}$rest
        case $path in */*) path=${path%/*} ;; *) path=. ;; esac
        [ -n "$path" ] || path=/
    done
    path=$(cd -P -- "$path" && pwd -P) || return 1
    printf '%s\n' "${path%/}$rest"
}
source_path=$(real_path "$source_name") || die "$(shown "$source_name"): cannot enter it"
dest_path=$(real_path "$dest_name") || die "$(shown "$dest_name"): cannot resolve it"
case $dest_path/ in
    "$source_path"/*)
        die "$(shown "$dest_name"): lies inside $(shown "$source_name"): put the gray images elsewhere, or a second run would take them for images to convert" ;;
esac

# Every image, by its extension, in either case; regular files only, and no
# symbolic link is followed, below SOURCE.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX") || die "cannot make a temporary folder"
list=$scratch/list
temp=
cleanup() {
    rm -rf "$scratch"
    [ -z "$temp" ] || rm -rf "$temp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
status=0
(cd -- "$source_name" && find . -type f \( -iname '*.ppm' -o -iname '*.pgm' -o -iname '*.pbm' -o -iname '*.pnm' \
    -o -iname '*.pam' \) -print0) >"$list" || status=1
pnm_count=$(tr -cd '\000' <"$list" | wc -c)
(cd -- "$source_name" && find . -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.tif' \
    -o -iname '*.tiff' -o -iname '*.webp' -o -iname '*.gif' -o -iname '*.bmp' -o -iname '*.heic' \
    -o -iname '*.heif' \) -print0) >>"$list" || status=1
total=$(tr -cd '\000' <"$list" | wc -c)
[ "$total" -gt 0 ] ||
    die "$(shown "$source_name"): no image to convert (no .jpg, .jpeg, .png, .tif, .tiff, .webp, .gif, .bmp, .heic, .heif, .ppm, .pgm, .pbm, .pnm or .pam file)"

# The photos' decoder: libvips where it is installed, ImageMagick otherwise.
# ImageMagick 6 is convert-im6.q16 on Debian, where convert may be another
# program; ImageMagick 7 is magick.
magick=
find_magick() {
    for candidate in convert-im6.q16 magick convert; do
        if command -v "$candidate" >/dev/null 2>&1 &&
            "$candidate" -version 2>/dev/null | head -n 1 | grep -q ImageMagick; then
            magick=$(command -v "$candidate")
            return 0
        fi
    done
    return 1
}
has_vips() {
    command -v vips >/dev/null 2>&1 && command -v vipsthumbnail >/dev/null 2>&1 &&
        command -v vipsheader >/dev/null 2>&1
}
if [ "$total" -gt "$pnm_count" ]; then
    case $decoder in
        vips) has_vips || die "-d vips: vips, vipsthumbnail or vipsheader is not installed: install libvips (Debian: libvips-tools)" ;;
        imagemagick) find_magick || die "-d imagemagick: ImageMagick is not installed (no convert-im6.q16, magick or convert that is ImageMagick's): install it (Debian: imagemagick)" ;;
        *) if has_vips; then
               decoder=vips
           elif find_magick; then
               decoder=imagemagick
           else
               die "photos need libvips or ImageMagick to decode them, and neither vips nor ImageMagick's convert is installed: install libvips (Debian: libvips-tools) or ImageMagick (Debian: imagemagick)"
           fi ;;
    esac
fi

mkdir -p -- "$dest_name" || die "$(shown "$dest_name"): cannot make it"
# The work happens in a folder inside DEST, so that each result is renamed
# into place on the same file system; the batches make it when they have
# work, and the end of the run removes it.
temp=$dest_path/.$me.$$

# Batches of up to this many files: libvips starts once a batch, and the
# files are spread over the jobs while the last batches run.
most_in_batch=8
batch=$(((total + jobs - 1) / jobs))
[ "$batch" -le "$most_in_batch" ] || batch=$most_in_batch

progress=
if [ -t 2 ]; then
    progress=$scratch/progress
    : >"$progress"
fi
tf_togray=$togray tf_dest=$dest_path tf_temp=$temp tf_force=$force tf_decoder=$decoder tf_magick=$magick \
    tf_source_name=$source_name tf_progress=$progress tf_total=$total
export tf_togray tf_dest tf_temp tf_force tf_decoder tf_magick tf_source_name tf_progress tf_total
(cd -- "$source_name" && xargs -0 -n "$batch" -P "$jobs" sh "$self" --batch) <"$list" || status=1
[ -z "$progress" ] || printf '\n' >&2
exit "$status"
