#!/usr/bin/env bash
# Installs togray into a temporary root, and unpacks its Debian package into
# another, and runs each installed program on the sample image. Also checks
# that the manual page renders and agrees with --help and --version.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

check_installed() {  # root of an installed tree
    local root=$1
    [ -x "$root/usr/bin/togray" ] || fail "no $root/usr/bin/togray"
    [ -f "$root/usr/share/man/man1/togray.1.gz" ] || fail "no manual page under $root"
    "$root/usr/bin/togray" "$source/samples/sample.ppm" >"$work/out.pgm"
    cmp -s "$work/out.pgm" "$source/tests/golden/sample.pgm" || fail "installed program does not give the golden output"
    [ "$(head -c 2 "$work/out.pgm")" = "P5" ] || fail "no PGM from the installed program"
}

# cmake --install into a temporary root.
cmake --install "$build" --prefix "$work/installed/usr" >/dev/null
check_installed "$work/installed"

# The Debian package, unpacked with dpkg -x.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/togray_*.deb)
fields=$(dpkg-deb -f "$deb" Package Version Maintainer Description)
for field in Package Version Maintainer Description; do
    grep -q "^$field: ." <<<"$fields" || fail "package has no $field"
done
version=$("$build/togray" --version)
[ "togray $(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version differs from '$version'"
dpkg-deb -x "$deb" "$work/unpacked"
check_installed "$work/unpacked"

# The manual page: it renders without warnings, carries the version, and
# names every option that --help lists.
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$source/doc/togray.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "manual page warnings: $warnings"
    page=$(MANWIDTH=80 man -l "$source/doc/togray.1" 2>/dev/null)
else
    page=$(sed 's/\\-/-/g' "$source/doc/togray.1")
fi
grep -q "${version}" <<<"$page" || fail "manual page does not name $version"
for option in $("$build/togray" --help | grep -o -E -- '(^| )--?[a-z]+' | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "manual page does not describe $option"
done
echo "installed, packaged and documented: ok"
