#!/usr/bin/env bash
# Makes the portable tarball (cpack -G TGZ) of a static build, unpacks it
# into an empty folder and checks it: exactly the program, togray-folder,
# their manual pages, the licence and the changelog in one folder named for
# the version; the program runs from there with an empty environment and
# gives the sample image's golden output, and so does togray-folder, which
# finds the togray beside it; it has no dynamic dependencies (ldd and file);
# the manual pages and the changelog are of its version.
#   portable_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$("$build/togray" --version)
version=${version#togray }

(cd "$work" && cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
tarballs=("$work"/package/togray-*.tar.gz)
[ "${#tarballs[@]}" -eq 1 ] && [ -f "${tarballs[0]}" ] || fail "not one tarball: ${tarballs[*]}"
tarball=${tarballs[0]}
folder=$(basename "$tarball" .tar.gz)
[[ "$folder" == "togray-$version-"* ]] || fail "the tarball $folder.tar.gz is not named for version $version"

# Exactly these files, in one folder named like the tarball.
listed=$(tar tzf "$tarball" | sed 's|/$||' | sort)
wanted=$(printf "$folder/%s\n" CHANGELOG.md LICENSE togray togray.1 togray-folder togray-folder.1 | sort)
[ "$listed" = "$wanted" ] || fail "the tarball holds:
$listed
instead of:
$wanted"

# Unpacked into an empty folder, the program runs from there, with nothing
# from the environment.
mkdir "$work/empty"
tar xzf "$tarball" -C "$work/empty"
unpacked=$work/empty/$folder
env -i "$unpacked/togray" "$source/samples/sample.ppm" >"$work/out.pgm" ||
    fail "the unpacked program fails on the sample image"
cmp -s "$work/out.pgm" "$source/tests/golden/sample.pgm" || fail "the unpacked program does not give the golden output"
[ "$(env -i "$unpacked/togray" --version)" = "togray $version" ] || fail "the unpacked program is not version $version"
[ -x "$unpacked/togray-folder" ] || fail "the unpacked togray-folder is not executable"
mkdir -p "$work/folder/photos"
cp "$source/samples/sample.ppm" "$work/folder/photos/"
(cd "$work/folder" && env -i /bin/sh "$unpacked/togray-folder" -j 1 photos gray) ||
    fail "the unpacked togray-folder fails on a folder of the sample image"
cmp -s "$work/folder/gray/sample.ppm.pgm" "$source/tests/golden/sample.pgm" ||
    fail "the unpacked togray-folder does not give the golden output"

# Static: no dynamic dependencies. ldd says "not a dynamic executable" (and
# fails) or "statically linked"; file says "statically linked".
ldd_says=$(ldd "$unpacked/togray" 2>&1) || true
grep -qE 'not a dynamic executable|statically linked' <<<"$ldd_says" || fail "ldd finds dependencies: $ldd_says"
file_says=$(file -b "$unpacked/togray")
grep -q 'statically linked' <<<"$file_says" || fail "file does not find the program statically linked: $file_says"

# The manual page, the licence and the changelog are this version's.
grep -q "\"togray $version\"" "$unpacked/togray.1" || fail "the manual page is not of togray $version"
grep -q "\"togray $version\"" "$unpacked/togray-folder.1" || fail "togray-folder's manual page is not of togray $version"
cmp -s "$unpacked/LICENSE" "$source/LICENSE" || fail "the tarball's LICENSE differs from the source's"
first=$(grep -m 1 '^## [0-9]' "$unpacked/CHANGELOG.md")
[[ "$first" == "## $version "* ]] || fail "the changelog's newest entry is not $version: $first"
echo "portable tarball $folder.tar.gz: ldd: ${ldd_says//$'\t'/}; file: $file_says: ok"
