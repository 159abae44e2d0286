#!/usr/bin/env bash
# Runs the README's recipe for many machines exactly as printed, in bash,
# with GNU parallel's ssh replaced by a stand-in (through parallel's
# PARALLEL variable, which adds "--ssh STAND-IN" to its options): the
# stand-in runs each command on this machine, in a folder of its own for
# each host (the host's home), so that rsync really sends every file there,
# brings each result back, and the cleanup really removes both. The files
# lie in a tree, in sub-folders and with names with spaces and quotes, beside
# files the recipe does not take. Checks that every good file comes back
# under gray/ as togray alone converts it, that every bad file is named on
# standard error as not converted and leaves nothing, that the status is
# non-zero exactly when a file failed, that the hosts ran some of the files,
# good and bad, each in a folder of its own, and that nothing is left in
# their homes, not even a folder;
# and that a tree with no file to convert gives "no file to convert" and a
# non-zero status.
#   many_machines_test.sh TOGRAY README
# Skips itself (77) without GNU parallel or rsync.
set -euo pipefail
togray=$(realpath "$1")
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

parallel --version 2>/dev/null | grep -q '^GNU parallel' || { echo "GNU parallel is not installed"; exit 77; }
command -v rsync >/dev/null || { echo "rsync is not installed"; exit 77; }

# The recipe: the sh block of the README's section "## Many machines".
recipe=$(awk '
    /^## / { on = ($0 == "## Many machines") }
    on && /^```sh/ { inside = 1; next }
    inside && /^```/ { exit }
    inside { print }' "$readme")
[[ "$recipe" == *parallel* ]] || fail "no GNU parallel recipe under '## Many machines' in $readme"
# A run takes seconds; one that waits for ever fails instead.
recipe_seconds=120

# togray for this machine, and for the hosts a togray that notes which file
# it converts there before it does.
mkdir -p "$work/bin" "$work/host-bin" "$work/remote"
ln -s "$togray" "$work/bin/togray"
cat >"$work/host-bin/togray" <<EOF
#!/bin/sh
echo "\${TEST_HOST:?}: \$1" >>"$work/host-runs"
pwd >>"$work/host-folders"
exec "$togray" "\$@"
EOF
# The stand-in for ssh: options as ssh takes them (-l USER, -p PORT, ...,
# and "--"), then the host, then the command, whose words it joins with
# spaces and gives to a shell in that host's home, with HOME and SHELL set as
# sshd sets them: GNU parallel's job wrapper runs the job with the $SHELL
# that it finds on the host, and without one it runs nothing.
cat >"$work/bin/ssh-stand-in" <<EOF
#!/bin/sh
host=
while [ \$# -gt 0 ]; do
    case \$1 in
        --) shift; break ;;
        -[BbcDEeFIiJLlmOoPpQRSWw]) shift 2 ;;
        -*) shift ;;
        *) [ -z "\$host" ] || break; host=\$1; shift ;;
    esac
done
home="$work/remote/\$host"
mkdir -p "\$home" && cd "\$home" &&
    HOME=\$home SHELL=/bin/sh TEST_HOST=\$host PATH="$work/host-bin:\$PATH" exec sh -c "\$*"
EOF
chmod +x "$work/host-bin/togray" "$work/bin/ssh-stand-in"
export PATH="$work/bin:$PATH"

raw_ppm() {  # file width height: random samples
    printf 'P6\n%d %d\n255\n' "$2" "$3" >"$1"
    head -c $(($2 * $3 * 3)) /dev/urandom >>"$1"
}

# More files than the recipe's 8 job slots (4 on each host), so that every
# host gets some, of both kinds, and runs jobs side by side: a recipe whose
# jobs share folders there fails now and then, when one job's cleanup
# removes a folder that another has just made.
good=(photos/a.ppm photos/b.ppm "photos/sub/c d.ppm" "photos/sub/e'f.ppm" "photos/sub/deeper dir/g.ppm"
      photos/h.ppm photos/i.ppm "photos/sub/j.ppm" photos/k.ppm photos/l.pgm)
bad=("photos/bad one.ppm" photos/sub/bad2.ppm "photos/sub/deeper dir/cut.ppm" photos/empty.ppm)
# Not taken: not an image's name, or no regular file.
others=(photos/notes.txt photos/link.ppm)
here=$work/here
mkdir -p "$here/photos/sub/deeper dir"
size=1
for input in "${good[@]}"; do
    raw_ppm "$here/$input" $((size * 7)) $((size + 2))
    size=$((size + 1))
done
echo "not taken" >"$here/photos/notes.txt"
ln -s a.ppm "$here/photos/link.ppm"

# Runs the recipe in the folder and checks what comes back, and what is left.
check_run() {  # name
    local name=$1 status=0 input output expected=() failed=()
    : >"$work/host-runs"
    : >"$work/host-folders"
    (cd "$here" && PARALLEL="--ssh $work/bin/ssh-stand-in" timeout "$recipe_seconds" bash -c "$recipe") \
        2>"$work/stderr" || status=$?
    [ "$status" -ne 124 ] || fail "$name: not done after $recipe_seconds s"
    for input in "${good[@]}" "${bad[@]}"; do
        [ -e "$here/$input" ] || continue
        output="$here/gray/$input.pgm"
        [ -f "$here/$input" ] || fail "$name: '$input' is gone"
        if "$togray" "$here/$input" >"$work/alone.pgm" 2>/dev/null && [ -s "$work/alone.pgm" ]; then
            expected+=("$input" "gray/$input.pgm")
            [ -f "$output" ] || fail "$name: no result for '$input'; stderr: $(cat "$work/stderr")"
            cmp -s "$output" "$work/alone.pgm" || fail "$name: the result for '$input' differs from togray's own"
        else
            failed+=("$input")
            expected+=("$input")
            [ ! -e "$output" ] || fail "$name: '$input' failed but left $output"
            grep -qxF "not converted: $input" "$work/stderr" ||
                fail "$name: '$input' failed unnamed; stderr: $(cat "$work/stderr")"
        fi
    done
    # Here, nothing but the inputs, the files not taken and the results: no
    # temporary file.
    local left
    left=$(cd "$here" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
    [ "$left" = "$(printf '%s\n' "${expected[@]}" "${others[@]}" | sort)" ] ||
        fail "$name: here, besides inputs and results: $left"
    # The hosts converted some of the files, good and bad; nothing is left
    # in their homes, neither the files sent nor the results.
    for input in "${others[@]}"; do
        [ ! -e "$here/gray/$input.pgm" ] || fail "$name: '$input' was taken"
    done
    local host
    for host in host1 host2; do
        grep -q "^$host: " "$work/host-runs" || fail "$name: no file was converted on $host"
    done
    # Each job on a host runs in a folder that no other job uses: GNU
    # parallel's cleanup removes the folders that it leaves empty, and in a
    # shared tree that is now and then a folder that another job's rsync has
    # just made for its file, which then fails (a race that a test run hits
    # only under load, so the folders are checked instead).
    [ "$(sort "$work/host-folders" | uniq -d)" = "" ] ||
        fail "$name: jobs on a host shared a folder: $(sort "$work/host-folders" | uniq -d | head -3)"
    if [ "${#failed[@]}" -gt 0 ]; then
        local remote_failed=no
        for input in "${failed[@]}"; do
            grep -qxF -e "host1: $input" -e "host2: $input" "$work/host-runs" && remote_failed=yes
        done
        [ "$remote_failed" = yes ] || fail "$name: no bad file was run on a host: $(cat "$work/host-runs")"
        [ "$status" -ne 0 ] || fail "$name: ${#failed[@]} files failed, but the status is 0"
    else
        [ "$status" -eq 0 ] || fail "$name: every file is good, but the status is $status; stderr: $(cat "$work/stderr")"
        [ ! -s "$work/stderr" ] || fail "$name: every file is good, but stderr says: $(cat "$work/stderr")"
    fi
    left=$(find "$work/remote" -mindepth 2)
    [ -z "$left" ] || fail "$name: left behind on the hosts: $left"
    echo "$name: ${#good[@]} converted, ${#failed[@]} failed and named, status $status," \
        "$(grep -c . "$work/host-runs") files run on the hosts: ok"
}

# First the good files alone, then again with bad ones among them.
check_run "good files"
rm -r "$here/gray"
echo "just text" >"$here/photos/bad one.ppm"
echo "P6 2 2 255" >"$here/photos/sub/bad2.ppm"
raw_ppm "$here/photos/sub/deeper dir/cut.ppm" 50 50
truncate -s 1000 "$here/photos/sub/deeper dir/cut.ppm"
: >"$here/photos/empty.ppm"
check_run "with bad files"

# No file to convert: the recipe says so, fails, and sends nothing anywhere.
empty=$work/empty
mkdir -p "$empty/photos/sub"
echo "not taken" >"$empty/photos/sub/notes.txt"
status=0
(cd "$empty" && PARALLEL="--ssh $work/bin/ssh-stand-in" timeout "$recipe_seconds" bash -c "$recipe") \
    2>"$work/stderr" || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "nothing to convert, but the status is $status"
[ "$(cat "$work/stderr")" = "no file to convert" ] || fail "nothing to convert, and stderr says: $(cat "$work/stderr")"
[ ! -e "$empty/gray" ] && [ -z "$(find "$work/remote" -mindepth 2)" ] || fail "nothing to convert, but something was made"
echo "nothing to convert: status $status, said so: ok"
