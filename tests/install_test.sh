#!/usr/bin/env bash
# Installs togray into a temporary root, and unpacks its Debian package into
# another, and runs each installed program on the sample image, and
# togray-folder on a folder holding it; checks that
# both carry the licence and the changelog, that removing what CMake lists
# in install_manifest.txt and the documentation folder (the README's way to
# uninstall) leaves nothing, and, given lintian, that the package has no
# error or warning by Debian's rules. Also checks that the manual page
# renders and agrees with --help and --version, and so does togray-folder's
# with its --help.
#   install_test.sh BUILD_DIR SOURCE_DIR [LINTIAN]
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
lintian=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

check_installed() {  # root of an installed tree
    local root=$1
    [ -x "$root/usr/bin/togray" ] || fail "no $root/usr/bin/togray"
    [ -f "$root/usr/share/man/man1/togray.1.gz" ] || fail "no manual page under $root"
    [ -f "$root/usr/share/man/man1/togray-folder.1.gz" ] || fail "no manual page of togray-folder under $root"
    "$root/usr/bin/togray" "$source/samples/sample.ppm" >"$work/out.pgm"
    cmp -s "$work/out.pgm" "$source/tests/golden/sample.pgm" || fail "installed program does not give the golden output"
    [ "$(head -c 2 "$work/out.pgm")" = "P5" ] || fail "no PGM from the installed program"
    # togray-folder, executable, finds the togray beside it with no PATH.
    [ -x "$root/usr/bin/togray-folder" ] || fail "no executable $root/usr/bin/togray-folder"
    rm -rf "$work/folder"
    mkdir -p "$work/folder/photos"
    cp "$source/samples/sample.ppm" "$work/folder/photos/"
    (cd "$work/folder" && env -i "$root/usr/bin/togray-folder" -j 1 photos gray 2>/dev/null) ||
        fail "the installed togray-folder fails on a folder of the sample image"
    cmp -s "$work/folder/gray/sample.ppm.pgm" "$source/tests/golden/sample.pgm" ||
        fail "the installed togray-folder does not give the golden output"
    local doc=$root/usr/share/doc/togray
    [ -f "$doc/changelog.gz" ] || fail "no changelog under $root"
    gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^togray ($version) " ||
        fail "the changelog's first entry is not for version $version"
    # The copyright file carries the licence of LICENSE, in Debian's form:
    # each line indented by one space, an empty line as " .".
    [ -f "$doc/copyright" ] || fail "no copyright file under $root"
    cmp -s <(sed -n '/^Permission/,$p' "$source/LICENSE") \
        <(sed -n '/^ Permission/,/^[^ ]/p' "$doc/copyright" | sed 's/^ //; s/^\.$//') ||
        fail "the copyright file's licence differs from LICENSE"
}

version=$("$build/togray" --version)
version=${version#togray }

# cmake --install into a temporary root, then uninstalled as the README says.
cmake --install "$build" --prefix "$work/installed/usr" >/dev/null
check_installed "$work/installed"
xargs rm -f <"$build/install_manifest.txt"
rmdir "$work/installed/usr/share/doc/togray"
left=$(find "$work/installed" ! -type d)
[ -z "$left" ] || fail "left after removing what install_manifest.txt lists: $left"

# The Debian package, unpacked with dpkg -x.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/togray_*.deb)
fields=$(dpkg-deb -f "$deb" Package Version Maintainer Description)
for field in Package Version Maintainer Description; do
    grep -q "^$field: ." <<<"$fields" || fail "package has no $field"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version differs from '$version'"
# A field that is there points somewhere real: the project has no web page
# yet, so no Homepage at all rather than a made-up one.
homepage=$(dpkg-deb -f "$deb" Homepage)
[ -z "$homepage" ] || fail "package names a Homepage ($homepage), but the project has no web page"
# togray-folder's libraries come in with the package.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libvips42 libdeflate0 libjpeg62-turbo; do
    grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
dpkg-deb -x "$deb" "$work/unpacked"
check_installed "$work/unpacked"

# What a distribution asks of a package: no error or warning from lintian.
# Its info tags are printed, not failed on.
if [ -n "$lintian" ]; then
    status=0
    report=$("$lintian" --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
    grep -v 'running with root privileges' <<<"$report" || true
    [ "$status" -eq 0 ] || fail "lintian finds errors or warnings in the package (status $status)"
fi

# The manual pages: each renders without warnings, carries the version, and
# names every option that its program's --help lists.
check_manual_page() {  # name page help-command...
    local name=$1 file=$2 page warnings option
    shift 2
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$name's manual page warnings: $warnings"
        page=$(MANWIDTH=80 man -l "$file" 2>/dev/null)
    else
        page=$(sed 's/\\-/-/g' "$file")
    fi
    grep -q "togray ${version}" <<<"$page" || fail "$name's manual page does not name togray $version"
    for option in $("$@" --help | grep -o -E -- '(^| )--?[a-z]+' | sort -u); do
        grep -q -- "$option" <<<"$page" || fail "$name's manual page does not describe $option"
    done
}
check_manual_page togray "$source/doc/togray.1" "$build/togray"
check_manual_page togray-folder "$source/doc/togray-folder.1" "$build/togray-folder"
echo "installed, packaged and documented: ok"
