#!/usr/bin/env bash
# togray-folder never loses a file: it writes only its own temporary files
# and its results, only beneath DEST, never through a link, never over a
# folder, a link or anything but an earlier result, never in SOURCE; a
# result appears whole or not at all, carries its source's modification
# time, and is kept while the two are equal. Stops (SIGINT, SIGTERM, SIGKILL,
# a closed standard error, a full disk, a read-only DEST) leave no temporary
# file behind the next run, and every failure is one line in plain words
# that names the image by its path under SOURCE.
#   safety_test.sh TOGRAY_FOLDER
set -Eeuo pipefail
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
folder_tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "$*: ok"; }

command -v vips >/dev/null || { echo "vips (libvips-tools) is needed to make the test's photos" >&2; exit 77; }

# A JPEG of random pixels, which is slow to compress: a photo that takes
# long enough to stop a run in the middle of it.
noise_jpeg() {  # file width height
    vips gaussnoise "$1" "$2" "$3" --sigma 60 --mean 128 >/dev/null
}
# A small gray ramp, as a plain PPM.
little_ppm() {  # file
    printf 'P3\n2 1\n255\n10 20 30 200 100 50\n' >"$1"
}
little_jpeg() {  # file
    vips black "$1" 8 6 --bands 3 >/dev/null
}

# Runs the tool in root: status in $status, messages in root/stderr.
run() {  # root arguments...
    local root=$1
    shift
    status=0
    (cd "$root" && timeout 120 "$folder_tool" "$@") >"$root/stdout" 2>"$root/stderr" </dev/null || status=$?
    [ "$status" -ne 124 ] || fail "togray-folder $*: not done after 120 s"
    [ ! -s "$root/stdout" ] || fail "togray-folder $*: wrote to standard output"
}

# Every file, folder and link below a folder with its kind, time and
# contents: equal snapshots mean nothing there was written.
snapshot() {  # folder
    (cd "$1" && find . -printf '%y %T@ %p -> %l\n' | sort && find . -type f -exec sha1sum {} + | sort)
}

said() {  # root extended-regex
    grep -qE "$2" "$1/stderr" || fail "expected a line matching '$2'; stderr: $(cat "$1/stderr")"
}

lines() {  # root
    wc -l <"$1/stderr"
}

no_temporaries() {  # folder what
    local left
    left=$(find "$1" -name '.togray-folder-*.tmp')
    [ -z "$left" ] || fail "$2: temporary files left: $left"
}

# --- Results' names taken by what togray-folder did not make ------------------
root=$work/taken
mkdir -p "$root/photos/a.jpg.png" "$root/gray/a.jpg.png" "$root/outside" "$root/gray/sub"
little_jpeg "$root/photos/a.jpg"
little_jpeg "$root/photos/b.jpg"
little_jpeg "$root/photos/c.jpg"
little_jpeg "$root/photos/d.jpg"
little_jpeg "$root/photos/a.jpg.png/inner.jpg"
mkfifo "$root/photos/pipe.jpg"
echo "the user's own" >"$root/gray/a.jpg.png/1.png"
echo "outside" >"$root/outside/file"
ln -s ../outside "$root/gray/b.jpg.png"
ln -s ../outside/file "$root/gray/c.jpg.png"
mkfifo "$root/gray/d.jpg.png"
before_outside=$(snapshot "$root/outside")
before_photos=$(snapshot "$root/photos")
for round in first second; do
    run "$root" photos gray
    [ "$status" -eq 1 ] || fail "names taken, $round run: status $status"
    said "$root" '^togray-folder: photos/b\.jpg: not converted: its result gray/b\.jpg\.png is a symbolic link, which is left as it is$'
    said "$root" '^togray-folder: photos/c\.jpg: not converted: its result gray/c\.jpg\.png is a symbolic link'
    said "$root" '^togray-folder: photos/d\.jpg: not converted: its result gray/d\.jpg\.png is a special file'
    # A source folder named like a result: its result's name is that folder's.
    said "$root" '^togray-folder: photos/a\.jpg: not converted: its result gray/a\.jpg\.png is a folder'
    [ "$(lines "$root")" -eq 5 ] || fail "names taken: more than one line a file: $(cat "$root/stderr")"
    # The first run converts inner.jpg, the second keeps it.
    if [ "$round" = first ]; then
        said "$root" '^togray-folder: 1 converted, 0 kept, 4 not converted'
    else
        said "$root" '^togray-folder: 0 converted, 1 kept, 4 not converted'
    fi
    [ "$before_outside" = "$(snapshot "$root/outside")" ] || fail "names taken: a file outside DEST was written"
    [ "$before_photos" = "$(snapshot "$root/photos")" ] || fail "names taken: SOURCE was written"
    [ "$(cat "$root/gray/a.jpg.png/1.png")" = "the user's own" ] || fail "names taken: the user's file was written"
    [ -L "$root/gray/b.jpg.png" ] && [ -L "$root/gray/c.jpg.png" ] && [ -p "$root/gray/d.jpg.png" ] ||
        fail "names taken: a link or a pipe was replaced"
    [ -f "$root/gray/a.jpg.png/inner.jpg.png" ] || fail "names taken: the folder's own photo was not converted"
    no_temporaries "$root/gray" "names taken"
done
pass "results' names taken by a folder, links and a pipe: one line each, nothing touched, on every run"

# --- SOURCE and DEST apart under every spelling -------------------------------
root=$work/apart
mkdir -p "$root/D/photos/photos" "$root/elsewhere"
little_jpeg "$root/D/photos/x.jpg"
little_jpeg "$root/D/photos/photos/x.jpg"
ln -s D/photos "$root/link-to-photos"
ln -s D "$root/link-to-D"
before=$(snapshot "$root/D")
# DEST inside SOURCE, or SOURCE itself; SOURCE inside DEST.
for spelling in "D/photos D/photos/gray" "D/photos D/photos" "D/photos D/photos/" "D/photos/ D/photos/./gray" \
    "D/photos nothere/../D/photos/gray" "D/photos nothere/again/../../D/photos/new/gray" \
    "D/photos D/photos/photos/../gray" "D/photos $root/D/photos/x/y" "link-to-photos D/photos/gray" \
    "D/photos link-to-photos/gray" "D/photos link-to-D/photos/gray" "D/photos D" "D/photos/photos D" \
    "D/photos/ link-to-D/" "link-to-photos link-to-D" "D/photos ."; do
    read -r source dest <<<"$spelling"
    run "$root" "$source" "$dest"
    [ "$status" -eq 1 ] && said "$root" 'lies inside' && [ "$(lines "$root")" -eq 1 ] ||
        fail "SOURCE $source, DEST $dest: status $status: $(cat "$root/stderr")"
    [ "$before" = "$(snapshot "$root/D")" ] && [ ! -e "$root/nothere" ] ||
        fail "SOURCE $source, DEST $dest: something was written"
done
# A DEST that is a file, or goes through one: refused, the file as it was.
echo "a file" >"$root/elsewhere/file"
for dest in elsewhere/file elsewhere/file/gray; do
    run "$root" D/photos "$dest"
    [ "$status" -eq 1 ] && said "$root" "^togray-folder: $dest: not a folder$" && [ "$(lines "$root")" -eq 1 ] ||
        fail "DEST $dest through a file: status $status: $(cat "$root/stderr")"
    [ "$(cat "$root/elsewhere/file")" = "a file" ] || fail "DEST $dest: the file was written"
done
rm "$root/elsewhere/file"
# A SOURCE that is not there: said so, and no DEST is made.
run "$root" nosuch elsewhere/from-nosuch
[ "$status" -eq 1 ] && said "$root" "^togray-folder: nosuch: no such folder$" && [ "$(lines "$root")" -eq 1 ] &&
    [ ! -e "$root/elsewhere/from-nosuch" ] || fail "SOURCE not there: status $status: $(cat "$root/stderr")"
# Apart, however spelled: converted, and no folder is made for a name that
# ".." takes back.
run "$root" D/photos nothere/../elsewhere/gray
[ "$status" -eq 0 ] && [ -f "$root/elsewhere/gray/x.jpg.png" ] && [ -f "$root/elsewhere/gray/photos/x.jpg.png" ] ||
    fail "apart: status $status: $(cat "$root/stderr")"
[ ! -e "$root/nothere" ] || fail "nothere/..: the folder nothere was made"
pass "SOURCE and DEST never overlap, under 16 spellings; apart, converted"

# --- No link below DEST is entered -------------------------------------------
root=$work/links
mkdir -p "$root/photos/sub" "$root/gray"
little_jpeg "$root/photos/sub/b.jpg"
little_jpeg "$root/photos/top.jpg"
ln -s ../photos/sub "$root/gray/sub"
before=$(snapshot "$root/photos")
for round in 1 2 3; do
    run "$root" photos gray
    [ "$status" -eq 1 ] || fail "DEST's folder a link into SOURCE, run $round: status $status"
    said "$root" '^togray-folder: photos/sub/b\.jpg: not converted: its folder gray/sub is a symbolic link'
    [ "$before" = "$(snapshot "$root/photos")" ] || fail "DEST's folder a link into SOURCE: SOURCE was written"
done
[ -f "$root/gray/top.jpg.png" ] || fail "links: the photo beside the link was not converted"
pass "a folder of DEST that links into SOURCE: never entered, nothing piles up"

# --- Up to date: the source's time on its result ------------------------------
root=$work/times
mkdir -p "$root/photos" "$root/gray"
little_jpeg "$root/photos/a.jpg"
little_jpeg "$root/photos/old.jpg"
little_ppm "$root/photos/future.ppm"
touch -d '2001-02-03 04:05:06.789' "$root/photos/a.jpg"
touch -d '2100-01-01 00:00:00' "$root/photos/future.ppm"
run "$root" photos gray
[ "$status" -eq 0 ] || fail "times: status $status: $(cat "$root/stderr")"
[ "$(stat -c %y "$root/gray/a.jpg.png")" = "$(stat -c %y "$root/photos/a.jpg")" ] ||
    fail "times: the result does not carry its source's time"
# Results may be read as any file the user makes, and are run by no one.
mode=$(printf '%o' $((0666 & ~$(umask))))
for result in a.jpg.png future.ppm.pgm; do
    [ "$(stat -c %a "$root/gray/$result")" = "$mode" ] ||
        fail "times: $result has mode $(stat -c %a "$root/gray/$result"), not $mode"
done
before=$(snapshot "$root/gray")
run "$root" photos gray
said "$root" '^togray-folder: 0 converted, 3 kept, 0 not converted'
[ "$before" = "$(snapshot "$root/gray")" ] || fail "times: a source in the future was converted again"
# A source replaced by an older file, as cp -p does: converted again.
vips gaussnoise "$root/older.jpg" 8 6 >/dev/null
touch -d '1999-01-01' "$root/older.jpg"
cp -p "$root/older.jpg" "$root/photos/a.jpg"
run "$root" photos gray
said "$root" '^togray-folder: 1 converted, 2 kept'
[ "$(stat -c %Y "$root/gray/a.jpg.png")" = "$(stat -c %Y "$root/older.jpg")" ] ||
    fail "times: the older source's result does not carry its time"
run "$root" -f photos gray
said "$root" '^togray-folder: 3 converted, 0 kept'
# An empty result with its source's time, as a machine that went down may
# leave one that was renamed before its data reached the disk: made again.
: >"$root/gray/old.jpg.png"
touch -r "$root/photos/old.jpg" "$root/gray/old.jpg.png"
run "$root" photos gray
said "$root" '^togray-folder: 1 converted, 2 kept'
[ -s "$root/gray/old.jpg.png" ] || fail "times: an empty result was kept"
pass "a result carries its source's time; an older source is converted again, one in the future is not, an empty result is"

# --- Results without a source, and --prune ------------------------------------
root=$work/prune
mkdir -p "$root/photos/sub" "$root/photos/keep"
little_jpeg "$root/photos/a.jpg"
little_jpeg "$root/photos/sub/b.jpg"
little_ppm "$root/photos/keep/c.ppm"
run "$root" photos gray
rm "$root/photos/a.jpg"
rm -r "$root/photos/sub"
# What is not a result stays, whatever it is called.
echo mine >"$root/gray/notes.txt"
echo mine >"$root/gray/holiday.png"
mkdir -p "$root/gray/album.jpg.png"
ln -s notes.txt "$root/gray/linked.jpg.png"
run "$root" photos gray
[ "$status" -eq 0 ] || fail "without a source: status $status"
said "$root" '^togray-folder: 0 converted, 1 kept, 0 not converted, 2 results without a source, in '
[ -f "$root/gray/a.jpg.png" ] || fail "without a source: removed without --prune"
run "$root" --prune photos gray
said "$root" ', 2 results without a source \(2 removed\), in '
[ ! -e "$root/gray/a.jpg.png" ] && [ ! -e "$root/gray/sub/b.jpg.png" ] || fail "--prune: a result without a source is left"
[ -f "$root/gray/notes.txt" ] && [ -f "$root/gray/holiday.png" ] && [ -d "$root/gray/album.jpg.png" ] &&
    [ -L "$root/gray/linked.jpg.png" ] && [ -f "$root/gray/keep/c.ppm.pgm" ] || fail "--prune: removed what is not a result"
pass "results without a source counted, removed with --prune alone, and nothing else"

# --- Stops -------------------------------------------------------------------
# Waits until a run has begun converting: DEST is made (with its lock) once
# the survey has found work.
started() {  # dest
    local tries
    for ((tries = 0; tries < 400; tries++)); do
        [ ! -e "$1/.togray-folder.lock" ] || break
        sleep 0.05
    done
    sleep 0.3
}
root=$work/stops
mkdir -p "$root/photos"
# Enough to take seconds on a fast machine: noise is slow to compress.
photos=16
for ((i = 1; i <= photos; i++)); do
    noise_jpeg "$root/photos/noise$i.jpg" 3000 2000
done
cp -r "$root/photos" "$root/photos-copy"
for stop in INT TERM; do
    rm -rf "$root/gray"
    (cd "$root" && exec "$folder_tool" -j 2 photos gray) 2>"$root/stderr" &
    pid=$!
    started "$root/gray"
    sent=$(date +%s%N)
    kill -s "$stop" "$pid" || fail "SIG$stop: the run had ended before the signal"
    status=0
    wait "$pid" || status=$?
    took=$((($(date +%s%N) - sent) / 1000000))
    want=$((128 + $(kill -l "$stop")))
    [ "$status" -eq "$want" ] || fail "SIG$stop: status $status, not $want"
    # It stops at once, not after the photos in hand: far sooner than the
    # rest of the tree takes, even under a sanitizer or an emulator.
    [ "$took" -lt 5000 ] || fail "SIG$stop: the run went on for $took ms"
    [ "$(find "$root/gray" -name '*.png' | wc -l)" -lt "$photos" ] || fail "SIG$stop: the run did not stop before its end"
    said "$root" "^togray-folder: stopped by SIG$stop: [0-9]+ left, "
    no_temporaries "$root/gray" "SIG$stop"
    # What was put in place is whole.
    for result in "$root"/gray/*.png; do
        [ -e "$result" ] || continue
        vips copy "$result" "$root/check.v" || fail "SIG$stop: $result is not whole"
    done
done
pass "SIGINT and SIGTERM: stopped at once, 130 and 143, temporary files removed"

# SIGKILL leaves at most temporary files; the next run removes them. A run
# that is alive keeps its own: the lock on DEST tells.
rm -rf "$root/gray"
(cd "$root" && exec "$folder_tool" -j 2 photos gray) 2>/dev/null &
pid=$!
started "$root/gray"
kill -KILL "$pid"
wait "$pid" || true
mkdir -p "$root/gray"
sleep 30 &
alive=$!
# Left by a run that died (its process is gone) and by one that is alive.
: >"$root/gray/.togray-folder-$pid-99.tmp"
: >"$root/gray/.togray-folder-$alive-1.tmp"
# Named like one, but a link: no run makes links.
ln -s photos "$root/gray/.togray-folder-$pid-98.tmp"
if command -v flock >/dev/null; then
    # While another run holds DEST, nothing of any run is removed.
    flock -s "$root/gray/.togray-folder.lock" sleep 3 &
    holder=$!
    sleep 0.2
    run "$root" photos gray
    [ -e "$root/gray/.togray-folder-$pid-99.tmp" ] || fail "SIGKILL: a temporary file was removed while another run held DEST"
    wait "$holder"
fi
run "$root" photos gray
[ "$status" -eq 0 ] || fail "after SIGKILL: status $status: $(cat "$root/stderr")"
[ ! -e "$root/gray/.togray-folder-$pid-99.tmp" ] || fail "after SIGKILL: a dead run's temporary file is left"
[ -e "$root/gray/.togray-folder-$alive-1.tmp" ] || fail "after SIGKILL: a live process's temporary file was removed"
[ -L "$root/gray/.togray-folder-$pid-98.tmp" ] || fail "after SIGKILL: a link named like a temporary file was removed"
rm "$root/gray/.togray-folder-$pid-98.tmp"
kill "$alive"
rm "$root/gray/.togray-folder-$alive-1.tmp"
no_temporaries "$root/gray" "after SIGKILL"
[ "$(find "$root/gray" -name '*.png' | wc -l)" -eq "$photos" ] || fail "after SIGKILL: not every photo converted"
pass "SIGKILL: the next run removes a dead run's temporary files, and only those"

# Two runs at once, on the same trees: both end well, nothing is broken.
rm -rf "$root/gray"
(cd "$root" && "$folder_tool" -j 1 photos gray 2>"$root/first.err") &
first=$!
(cd "$root" && "$folder_tool" -j 1 photos gray 2>"$root/second.err") &
second=$!
wait "$first" || fail "two runs at once: the first failed: $(cat "$root/first.err")"
wait "$second" || fail "two runs at once: the second failed: $(cat "$root/second.err")"
no_temporaries "$root/gray" "two runs at once"
for result in "$root"/gray/*.png; do
    vips copy "$result" "$root/check.v" || fail "two runs at once: $result is broken"
done
[ "$(snapshot "$root/photos")" = "$(snapshot "$root/photos-copy" | sed 's/photos-copy/photos/g')" ] ||
    [ "$(cd "$root/photos" && sha1sum -- * | sort)" = "$(cd "$root/photos-copy" && sha1sum -- * | sort)" ] ||
    fail "two runs at once: SOURCE changed"
pass "two runs at once: both end with status 0, every result whole"

# A run that made DEST lets others in once it has surveyed: a run of one
# photo beside a long one ends first.
rm -rf "$root/gray"
mkdir -p "$root/one"
little_jpeg "$root/one/only.jpg"
(cd "$root" && exec "$folder_tool" -j 1 photos gray) 2>/dev/null &
long_run=$!
started "$root/gray"
run "$root" one gray
[ "$status" -eq 0 ] || fail "beside a run that made DEST: status $status: $(cat "$root/stderr")"
kill -0 "$long_run" 2>/dev/null || fail "beside a run that made DEST: the short run waited for the long one to end"
kill -TERM "$long_run"
wait "$long_run" || true
pass "beside a run that made DEST: not held back"

# A stop when standard error is a pipe that nobody reads (| less, left as
# it is): the run still ends, dropping what the pipe will not take.
rm -rf "$root/gray"
mkdir -p "$root/empty"
for ((i = 0; i < 1500; i++)); do
    : >"$root/empty/an empty file with a long name, one of many, to fill the pipe $i.jpg"
done
mkfifo "$root/unread"
sleep 120 <"$root/unread" &
reader=$!
(cd "$root" && exec "$folder_tool" -j 2 empty gray) 2>"$root/unread" &
pid=$!
sleep 1
kill -TERM "$pid" || fail "a stop, standard error unread: the run had ended before the signal"
for ((tries = 0; tries < 200; tries++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" "$reader"
    fail "a stop, standard error unread: the run did not end"
fi
status=0
wait "$pid" || status=$?
kill "$reader"
wait "$reader" 2>/dev/null || true
[ "$status" -eq 143 ] || fail "a stop, standard error unread: status $status"
no_temporaries "$root/gray" "a stop, standard error unread"
pass "a stop, standard error unread: the run ends"

# A standard error that closes (| head) costs no conversion.
root=$work/head
mkdir -p "$root/photos"
for i in 1 2 3 4 5 6 7 8 9 10; do
    little_jpeg "$root/photos/good$i.jpg"
done
for i in 1 2 3; do
    echo "not a photo" >"$root/photos/bad$i.jpg"
done
status=0
(cd "$root" && "$folder_tool" -j 2 photos gray 2>&1 | head -n 1 >/dev/null) || status=$?
[ "$(find "$root/gray" -name 'good*.jpg.png' | wc -l)" -eq 10 ] ||
    fail "| head: $(find "$root/gray" -name 'good*.jpg.png' | wc -l) of 10 good photos converted"
pass "a closed standard error: every good photo converted"

# Standard streams closed from the start: the run's files never take their
# numbers, so no line goes into one of them.
rm -rf "$root/gray"
(cd "$root" && exec "$folder_tool" -j 2 photos gray </dev/null >&- 2>&-) || true
[ "$(find "$root/gray" -name 'good*.jpg.png' | wc -l)" -eq 10 ] ||
    fail "closed standard streams: $(find "$root/gray" -name 'good*.jpg.png' | wc -l) of 10 good photos converted"
[ ! -s "$root/gray/.togray-folder.lock" ] || fail "closed standard streams: lines went into $(cat "$root/gray/.togray-folder.lock")"
pass "standard streams closed from the start: every good photo converted, no line in a file"

# An exported CDPATH changes nothing.
root=$work/cdpath
mkdir -p "$root/photos" "$root/other/photos"
little_jpeg "$root/photos/mine.jpg"
little_jpeg "$root/other/photos/theirs.jpg"
status=0
(cd "$root" && CDPATH=$root/other "$folder_tool" photos gray) 2>/dev/null || status=$?
[ "$status" -eq 0 ] && [ -f "$root/gray/mine.jpg.png" ] && [ ! -e "$root/gray/theirs.jpg.png" ] ||
    fail "CDPATH: the run went into another tree"
pass "an exported CDPATH: no effect"

# --- Messages ----------------------------------------------------------------
root=$work/messages
mkdir -p "$root/photos"
# A name with a terminal's title command in it, and one not UTF-8.
bad_name=$'title \033]0;owned\007.jpg'
echo "not a photo" >"$root/photos/$bad_name"
echo "not a photo" >"$root/photos/"$'latin \351.png'
: >"$root/photos/empty.jpg"
# Names as long as a result's name may be, and one byte longer.
long=$(printf 'n%.0s' $(seq 1 247))
little_jpeg "$root/photos/${long}.jpg"
little_jpeg "$root/photos/${long}x.jpg"
run "$root" photos gray
[ "$status" -eq 1 ] || fail "messages: status $status"
said "$root" '^togray-folder: photos/title \?\]0;owned\?\.jpg: not converted: '
said "$root" '^togray-folder: photos/latin \?\.png: not converted: '
said "$root" "^togray-folder: photos/${long}x\\.jpg: not converted: its result's name would be 256 bytes long, more than the 255"
[ -f "$root/gray/${long}.jpg.png" ] || fail "messages: a result's name of 255 bytes was not made"
! LC_ALL=C grep -q $'[\001-\010\013-\037\177-\377]' "$root/stderr" || fail "messages: a raw byte of a name was shown"
! grep -qE 'not converted: *$' "$root/stderr" || fail "messages: an empty reason"
! grep -qE '\.togray-folder|/tmp/|descriptor|VIPS|\(process' "$root/stderr" ||
    fail "messages: an internal name or a library's noise: $(cat "$root/stderr")"
[ "$(lines "$root")" -eq 5 ] || fail "messages: not one line a file: $(cat -v "$root/stderr")"
pass "messages: names with controls as '?', no raw byte, no internal name, a reason each"

# Unreadable files and folders: the system's reason in plain words. Root
# reads everything, so the run is made as nobody where the test is root.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
if [ "$(id -u)" -ne 0 ] || [ "${#as_user[@]}" -gt 0 ]; then
    # The run's folder lies below one that may be passed through but not
    # read, as homes often do; a folder of SOURCE that cannot be read keeps
    # its results, even with --prune: their sources may be there.
    root=$work/denied/home/user
    mkdir -p "$root/photos/locked" "$root/gray/locked"
    little_jpeg "$root/photos/open.jpg"
    little_jpeg "$root/photos/closed.jpg"
    little_jpeg "$root/photos/locked/inside.jpg"
    echo "an earlier result" >"$root/gray/locked/inside.jpg.png"
    chmod 0 "$root/photos/closed.jpg" "$root/photos/locked"
    chmod 777 "$root" "$root/gray" "$work/denied"
    chmod 711 "$work/denied/home"
    chmod 755 "$work"
    status=0
    (cd "$root" && "${as_user[@]}" "$folder_tool" --prune photos gray) 2>"$root/stderr" || status=$?
    chmod 755 "$root/photos/locked" "$work/denied/home"
    [ "$status" -eq 1 ] || fail "permission denied: status $status: $(cat "$root/stderr")"
    said "$root" '^togray-folder: photos/closed\.jpg: not converted: permission denied$'
    said "$root" '^togray-folder: photos/locked: cannot read the folder: permission denied$'
    said "$root" '^togray-folder: 1 converted, 0 kept, 1 not converted, 1 folder not read, in '
    [ "$(lines "$root")" -eq 3 ] || fail "permission denied: not one line each: $(cat "$root/stderr")"
    [ -f "$root/gray/open.jpg.png" ] || fail "permission denied: the readable photo was not converted"
    [ "$(cat "$root/gray/locked/inside.jpg.png")" = "an earlier result" ] ||
        fail "permission denied: the result of a photo in an unreadable folder was removed"
    pass "permission denied: one line each in plain words, the rest converted, the unread folder's results kept"
else
    echo "note: running as root without setpriv: permissions are not checked"
fi

# A full disk and a read-only DEST, on file systems of the test's own, in a
# mount namespace where the system lets one be made.
if unshare -rm true 2>/dev/null; then
    root=$work/disks
    mkdir -p "$root/photos" "$root/full" "$root/readonly"
    for i in 1 2 3 4 5 6; do
        noise_jpeg "$root/photos/noise$i.jpg" 400 300
    done
    cat >"$root/disks.sh" <<'EOF'
set -u
tool=$1 root=$2
cd "$root"
mount -t tmpfs -o size=200k tmpfs full
status=0
"$tool" -j 2 photos full/gray 2>full.err || status=$?
echo "$status" >full.status
find full -name '.togray-folder-*.tmp' >full.left
find full -name '*.png' >full.results
mount -t tmpfs tmpfs readonly
mkdir readonly/gray
mount -o remount,ro readonly
status=0
"$tool" photos readonly/gray 2>readonly.err || status=$?
echo "$status" >readonly.status
EOF
    unshare -rm bash "$root/disks.sh" "$folder_tool" "$root"
    [ "$(cat "$root/full.status")" -eq 1 ] || fail "full disk: status $(cat "$root/full.status")"
    grep -qE '^togray-folder: full/gray: no space left on the device: the run stops' "$root/full.err" ||
        fail "full disk: $(cat "$root/full.err")"
    [ "$(grep -c 'no space' "$root/full.err")" -eq 1 ] || fail "full disk: more than one line says so: $(cat "$root/full.err")"
    ! grep -qE 'not converted: *$' "$root/full.err" || fail "full disk: an empty reason"
    [ ! -s "$root/full.left" ] || fail "full disk: temporary files left: $(cat "$root/full.left")"
    [ "$(cat "$root/readonly.status")" -eq 1 ] || fail "read-only DEST: status $(cat "$root/readonly.status")"
    [ "$(cat "$root/readonly.err")" = "togray-folder: readonly/gray: cannot write there: the file system is read-only" ] ||
        fail "read-only DEST: $(cat "$root/readonly.err")"
    pass "a full disk and a read-only DEST: one line each, in plain words"
else
    echo "note: no mount namespace here: a full disk and a read-only DEST are not checked"
fi

# SOURCE, or a folder of it, mounted below DEST: never entered, written or
# pruned through; the rest of the tree is converted.
if unshare -rm true 2>/dev/null; then
    root=$work/mounted
    mkdir -p "$root/photos/sub" "$root/photos/all" "$root/gray/sub" "$root/gray/all" "$root/gray/other" \
        "$root/gray/extra/inner"
    little_jpeg "$root/photos/a.jpg"
    little_jpeg "$root/photos/sub/c.jpg"
    echo "the user's own" >"$root/photos/sub/c.jpg.png"
    echo "the user's own" >"$root/photos/sub/gone.jpg.png"
    before=$(snapshot "$root/photos")
    cat >"$root/mounted.sh" <<'EOF'
set -u
tool=$1 root=$2
cd "$root"
mount --bind photos/sub gray/sub
mount --bind photos gray/all
mount --bind photos/sub gray/other
mount --bind photos/sub gray/extra/inner
status=0
"$tool" --prune photos gray 2>mounted.err || status=$?
echo "$status" >mounted.status
EOF
    unshare -rm bash "$root/mounted.sh" "$folder_tool" "$root"
    [ "$before" = "$(snapshot "$root/photos")" ] || fail "SOURCE mounted below DEST: SOURCE changed"
    [ "$(cat "$root/mounted.status")" -eq 1 ] || fail "SOURCE mounted below DEST: status $(cat "$root/mounted.status")"
    grep -q '^togray-folder: photos/sub/c\.jpg: not converted: its folder gray/sub is a mount point, which is left as it is$' \
        "$root/mounted.err" || fail "SOURCE mounted below DEST: $(cat "$root/mounted.err")"
    [ -f "$root/gray/a.jpg.png" ] || fail "SOURCE mounted below DEST: the rest was not converted"
    pass "SOURCE mounted below DEST: never entered, the rest converted"
fi
