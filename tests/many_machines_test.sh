#!/usr/bin/env bash
# Runs the README's recipe for many machines exactly as printed, with GNU
# parallel's ssh replaced by a stand-in (through parallel's PARALLEL
# variable, which adds "--ssh STAND-IN" to its options): the stand-in runs
# each command on this machine, in a folder of its own for each host (the
# host's home), so that rsync really sends every file there, brings each
# result back, and the cleanup really removes both. Checks that every good
# file, named with a space or a quote too, comes back as togray alone
# converts it, that every bad file is named on standard error as not
# converted and leaves nothing, that the status is non-zero exactly when a
# file failed, that the hosts ran some of the files, good and bad, and that
# nothing is left in their homes.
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

# More files than the recipe's 10 job slots (4 on each host, the rest here
# on this machine's 2 cores), so that every host gets some, of both kinds.
good=(a.ppm b.ppm "c d.ppm" "e'f.ppm" g.ppm h.ppm i.ppm j.ppm k.ppm)
bad=("bad one.ppm" bad2.ppm cut.ppm empty.ppm)
here=$work/here
mkdir "$here"
size=1
for input in "${good[@]}"; do
    raw_ppm "$here/$input" $((size * 7)) $((size + 2))
    size=$((size + 1))
done

# Runs the recipe in the folder and checks what comes back, and what is left.
check_run() {  # name
    local name=$1 status=0 input output expected=() failed=()
    : >"$work/host-runs"
    (cd "$here" && PARALLEL="--ssh $work/bin/ssh-stand-in" timeout "$recipe_seconds" sh -c "$recipe") \
        2>"$work/stderr" || status=$?
    [ "$status" -ne 124 ] || fail "$name: not done after $recipe_seconds s"
    for input in "${good[@]}" "${bad[@]}"; do
        [ -e "$here/$input" ] || continue
        output="$here/$input.pgm"
        [ -f "$here/$input" ] || fail "$name: '$input' is gone"
        if "$togray" "$here/$input" >"$work/alone.pgm" 2>/dev/null && [ -s "$work/alone.pgm" ]; then
            expected+=("$input" "$input.pgm")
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
    # Here, nothing but the inputs and their results: no temporary file.
    local left
    left=$(cd "$here" && find . -mindepth 1 | sed 's|^\./||' | sort)
    [ "$left" = "$(printf '%s\n' "${expected[@]}" | sort)" ] || fail "$name: here, besides inputs and results: $left"
    # The hosts converted some of the files, good and bad; nothing is left
    # in their homes, neither the files sent nor the results.
    local host
    for host in host1 host2; do
        grep -q "^$host: " "$work/host-runs" || fail "$name: no file was converted on $host"
    done
    if [ "${#failed[@]}" -gt 0 ]; then
        local remote_failed=no
        for input in "${failed[@]}"; do
            grep -qE "^host[12]: (\./)?$input\$" "$work/host-runs" && remote_failed=yes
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
rm -f "$here"/*.pgm
echo "just text" >"$here/bad one.ppm"
echo "P6 2 2 255" >"$here/bad2.ppm"
raw_ppm "$here/cut.ppm" 50 50
truncate -s 1000 "$here/cut.ppm"
: >"$here/empty.ppm"
check_run "with bad files"
