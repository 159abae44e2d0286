#!/usr/bin/env bash
# Runs the README's recipes for converting a folder exactly as printed: the
# xargs one, and the GNU parallel one where GNU parallel is installed. The
# tree has nested folders, one name in two folders, one stem with two
# extensions, names with spaces and a newline, a folder named like an image,
# every extension the recipes take, and then bad files: not an image, an
# image cut short, and files of no image (empty, or a comment alone), which
# togray converts to nothing. Every file is checked against togray run on it
# alone: a good one gives the same image at its place under gray/, a bad one
# leaves nothing behind (no output, no temporary file) and is named on
# standard error as not converted, and the status is non-zero exactly when a
# file failed. What is no regular file is not taken at all: a pipe named like
# an image, which would keep togray waiting for a writer forever (so a run is
# bounded in time), and symbolic links, to an image or to nothing. Also
# checks that the manual page prints the same recipes.
#   folder_recipe_test.sh TOGRAY README [MANUAL_PAGE]
set -euo pipefail
togray=$(realpath "$1")
readme=$2
manual_page=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The recipes: the sh blocks of the README's section "## Convert a folder".
recipe() {  # a word that only the wanted recipe holds
    awk -v word="$1" '
        /^## / { on = ($0 == "## Convert a folder") }
        on && /^```sh/ { inside = 1; text = ""; next }
        inside && /^```/ { inside = 0; if (index(text, word)) { printf "%s", text; exit } next }
        inside { text = text $0 "\n" }' "$readme"
}
xargs_recipe=$(recipe xargs)
parallel_recipe=$(recipe parallel)
[ -n "$xargs_recipe" ] || fail "no xargs recipe under '## Convert a folder' in $readme"
[ -n "$parallel_recipe" ] || fail "no GNU parallel recipe under '## Convert a folder' in $readme"

# The manual page prints the same recipes (compared without indentation).
if [ -n "$manual_page" ] && command -v man >/dev/null; then
    page=$(MANWIDTH=200 man -E ascii -l "$manual_page" 2>/dev/null | sed 's/^ *//')
    for text in "$xargs_recipe" "$parallel_recipe"; do
        [[ $'\n'"$page"$'\n' == *$'\n'"$(sed 's/^ *//' <<<"$text")"$'\n'* ]] || fail "the manual page does not print this recipe:
$text"
    done
fi

mkdir -p "$work/bin"
ln -s "$togray" "$work/bin/togray"
export PATH="$work/bin:$PATH"

raw_ppm() {  # file width height: random samples
    printf 'P6\n%d %d\n255\n' "$2" "$3" >"$1"
    head -c $(($2 * $3 * 3)) /dev/urandom >>"$1"
}

# Good files, one of each extension the recipes take. The PAM file is good
# where togray reads PAM; the checks below ask togray alone what each file is.
good=(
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
bad=("photos/bad.ppm" "photos/sub/cut.ppm" "photos/empty.ppm" "photos/sub/comment.pgm")
# Named like images, but no regular files: the recipes leave them alone.
skipped=("photos/pipe.ppm" "photos/link.ppm" "photos/dangling.pgm")
# A run that takes a pipe waits for ever; a good run takes seconds.
recipe_seconds=60

make_good_tree() {  # root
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

add_bad_files() {  # root
    local root=$1
    echo "just text" >"$root/photos/bad.ppm"
    # Big enough that rows reach the output before its data ends.
    raw_ppm "$root/photos/sub/cut.ppm" 600 600
    truncate -s 700000 "$root/photos/sub/cut.ppm"
    ln -s "$root/photos/nowhere.pgm" "$root/photos/dangling.pgm"
    : >"$root/photos/empty.ppm"
    echo "# just a comment" >"$root/photos/sub/comment.pgm"
}

# Runs a recipe in root and checks every file there against togray alone.
check_recipe() {  # name recipe root
    local name=$1 recipe=$2 root=$3
    local status=0
    (cd "$root" && timeout "$recipe_seconds" sh -c "$recipe") 2>"$root/stderr" || status=$?
    [ "$status" -ne 124 ] ||
        fail "$name: not done after $recipe_seconds s: it took a file that keeps it waiting (a pipe?)"
    local expected=() failed=() input output
    for input in "${good[@]}" "${bad[@]}"; do
        [ -e "$root/$input" ] || [ -L "$root/$input" ] || continue
        output="$root/gray/${input#photos/}.pgm"
        if "$togray" "$root/$input" >"$root/alone.pgm" 2>/dev/null && [ -s "$root/alone.pgm" ]; then
            expected+=("$output")
            [ -f "$output" ] || fail "$name: no output for '$input'"
            cmp -s "$output" "$root/alone.pgm" || fail "$name: the output for '$input' differs from togray's own"
        else
            failed+=("$input")
            [ ! -e "$output" ] || fail "$name: '$input' failed but left $output"
            grep -qxF "not converted: $input" "$root/stderr" ||
                fail "$name: '$input' failed unnamed; stderr: $(cat "$root/stderr")"
        fi
    done
    for input in "${skipped[@]}"; do
        output="$root/gray/${input#photos/}.pgm"
        [ ! -e "$output" ] && [ ! -L "$output" ] || fail "$name: '$input' is no regular file, but was converted"
    done
    # Nothing else failed: every line on stderr is about a file that fails alone.
    local line known
    while IFS= read -r line; do
        known=no
        for input in "${failed[@]}"; do
            [[ "$line" == "togray: $input: "* || "$line" == "not converted: $input" ]] && known=yes
        done
        [ "$known" = yes ] || fail "$name: unexpected message: $line"
    done <"$root/stderr"
    # Nothing else under gray/: no temporary file, nothing for notes.txt.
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

# The tree must hold what it claims: good files good, bad files bad.
mkdir "$work/probe"
make_good_tree "$work/probe"
add_bad_files "$work/probe"
for input in "${good[@]}"; do
    [ -n "$("$togray" "$work/probe/$input" | head -c 1)" ] || fail "test tree: '$input' should be good"
done
for input in "${bad[@]}"; do
    [ -z "$("$togray" "$work/probe/$input" 2>/dev/null | head -c 1)" ] || ! "$togray" "$work/probe/$input" >/dev/null 2>&1 ||
        fail "test tree: '$input' should be bad"
done

recipes=(xargs)
if parallel --version 2>/dev/null | grep -q '^GNU parallel'; then
    recipes+=(parallel)
else
    echo "note: GNU parallel is not installed; its recipe is not run"
fi
for name in "${recipes[@]}"; do
    text=$xargs_recipe
    [ "$name" = parallel ] && text=$parallel_recipe
    root="$work/$name"
    mkdir "$root"
    # First the good files alone, then again with the bad ones among them.
    make_good_tree "$root"
    check_recipe "$name" "$text" "$root"
    add_bad_files "$root"
    check_recipe "$name, with bad files" "$text" "$root"
done
