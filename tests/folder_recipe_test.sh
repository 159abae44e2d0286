#!/usr/bin/env bash
# Runs the README's recipe for converting a folder in parallel (the xargs
# one, as the README shows it) on a small folder, names with spaces
# included, and checks every result against togray run on its own.
#   folder_recipe_test.sh TOGRAY README
set -euo pipefail
togray=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The recipe: the lines of the README's first sh block after "## Many files".
recipe=$(awk '/^## Many files/ {on = 1} on && /^```sh/ {inside = 1; next} inside && /^```/ {exit} inside {print}' "$readme")
grep -q 'xargs -0 -P' <<<"$recipe" || fail "no xargs recipe found in $readme"

mkdir -p "$work/bin" "$work/photos/sub folder"
ln -s "$(realpath "$togray")" "$work/bin/togray"
for i in 1 2 3 4 5; do
    printf 'P6\n3 2\n255\n' >"$work/photos/image $i.ppm"
    head -c 18 /dev/urandom >>"$work/photos/image $i.ppm"
done
printf 'P3\n1 1\n65535\n65535 0 300\n' >"$work/photos/sub folder/deep.ppm"

(cd "$work" && PATH="$work/bin:$PATH" bash -euo pipefail -c "$recipe")

count=0
for source in "$work"/photos/*.ppm "$work"/photos/*/*.ppm; do
    result="$work/gray/$(basename "$source" .ppm).pgm"
    [ -f "$result" ] || fail "no $result"
    cmp -s "$result" <("$togray" "$source") || fail "$result differs from togray's own output"
    count=$((count + 1))
done
[ "$(ls "$work/gray" | wc -l)" -eq "$count" ] || fail "gray/ holds other files"
echo "the folder recipe converted $count images: ok"
