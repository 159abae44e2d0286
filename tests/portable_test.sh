#!/usr/bin/env bash
# Makes the portable package of a static build (cpack: the tarball for
# Linux, the zip for Windows), unpacks it into an empty folder and checks
# it: exactly the program, its manual page, the licence and the changelog
# (not togray-folder, which needs libvips), in one folder named for the
# version and the machine; the program runs from there with an empty
# environment (natively, or under qemu-user or wine for another machine) and
# gives the sample image's golden output; it needs no library beside it (ldd
# and file find a Linux program static, a Windows one imports Windows's own
# DLLs alone); the manual page and the changelog are of its version.
#   portable_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The version and the machine, from the package's name that the build chose.
cpack_setting() { sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$build/CPackConfig.cmake"; }
version=$(cpack_setting CPACK_PACKAGE_VERSION)
folder=$(cpack_setting CPACK_PACKAGE_FILE_NAME)
[[ "$folder" == "togray-$version-"* ]] || fail "the package $folder is not named for version $version"
system=${folder#"togray-$version-"}
case $system in
    linux-*)
        generator=TGZ extension=tar.gz program=togray manual=togray.1
        files=(CHANGELOG.md LICENSE togray togray.1) ;;
    windows-x86_64)
        generator=ZIP extension=zip files=(CHANGELOG.md LICENSE togray.exe togray.txt) program=togray.exe manual=togray.txt ;;
    *)
        fail "no portable package is made for $system" ;;
esac
# The program runs with nothing from the environment: natively; under
# qemu-user without the cross libraries' root, where a program that needs a
# loader or a library would find none; or under wine, with wine's own
# settings alone.
native=no
if [ "$system" = "linux-$(uname -m)" ]; then
    native=yes
    run=(env -i)
elif [[ "$system" == linux-* ]]; then
    run=(env -i "qemu-${system#linux-}-static")
else
    run=(env -i HOME="$HOME" WINEDEBUG=-all ${WINEPREFIX:+"WINEPREFIX=$WINEPREFIX"} wine)
fi

(cd "$work" && cpack -G "$generator" --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null)
package=$work/package/$folder.$extension
[ -f "$package" ] || fail "no package $folder.$extension, but: $(ls "$work/package")"

# Exactly these files, in one folder named like the package.
listed=$(cmake -E tar tf "$package" | sed 's|/$||' | sort)
wanted=$(printf "$folder/%s\n" "${files[@]}" | sort)
[ "$listed" = "$wanted" ] || fail "the package holds:
$listed
instead of:
$wanted"

# Unpacked into an empty folder, the program runs from there; the sample
# image is given by a name relative to the work folder, which a Windows
# program reads too.
mkdir "$work/empty"
(cd "$work/empty" && cmake -E tar xf "$package")
unpacked=$work/empty/$folder
cp "$source/samples/sample.ppm" "$work/sample.ppm"
(cd "$work" && "${run[@]}" "$unpacked/$program" sample.ppm) >"$work/out.pgm" ||
    fail "the unpacked program fails on the sample image"
cmp -s "$work/out.pgm" "$source/tests/golden/sample.pgm" || fail "the unpacked program does not give the golden output"
[ "$("${run[@]}" "$unpacked/$program" --version)" = "togray $version" ] || fail "the unpacked program is not version $version"
# No library beside it. A Linux program is static: ldd (for this machine's
# programs) says "not a dynamic executable" (and fails) or "statically
# linked"; file says "statically linked". A Windows program imports
# Windows's own DLLs alone, none of the compiler's (libstdc++, libgcc,
# winpthread), and is a console program.
file_says=$(file -b "$unpacked/$program")
if [ "$system" = windows-x86_64 ]; then
    grep -q 'PE32+ executable (console) x86-64' <<<"$file_says" || fail "file does not find a 64-bit console program: $file_says"
    objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$build/CMakeCache.txt")
    imports=$("${objdump:-objdump}" -p "$unpacked/$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    [ -n "$imports" ] || fail "objdump finds no imported DLL"
    windows_dll='^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+|advapi32|user32|shell32|ws2_32|bcrypt|ntdll)\.dll$'
    while read -r dll; do
        [[ "${dll,,}" =~ $windows_dll ]] || fail "the program imports $dll, which Windows does not have"
    done <<<"$imports"
    linked="imports: $(tr '\n' ' ' <<<"$imports")"
else
    ldd_says="not run for another machine"
    if [ "$native" = yes ]; then
        ldd_says=$(ldd "$unpacked/$program" 2>&1) || true
        grep -qE 'not a dynamic executable|statically linked' <<<"$ldd_says" || fail "ldd finds dependencies: $ldd_says"
    fi
    grep -q 'statically linked' <<<"$file_says" || fail "file does not find the program statically linked: $file_says"
    linked="ldd: $ldd_says"
    linked=${linked//$'\t'/}
fi

# The manual page, the licence and the changelog are this version's. The
# manual page rendered for Windows is plain text: no backspaces or escapes
# of a terminal's bold and underline.
if [ "$manual" = togray.1 ]; then
    grep -q "\"togray $version\"" "$unpacked/togray.1" || fail "the manual page is not of togray $version"
else
    grep -q "^togray $version  " "$unpacked/$manual" || fail "the manual's text is not of togray $version"
    if LC_ALL=C grep -q '[^[:print:][:blank:]]' "$unpacked/$manual"; then
        fail "the manual's text is not plain text"
    fi
fi
cmp -s "$unpacked/LICENSE" "$source/LICENSE" || fail "the package's LICENSE differs from the source's"
first=$(grep -m 1 '^## [0-9]' "$unpacked/CHANGELOG.md")
[[ "$first" == "## $version "* ]] || fail "the changelog's newest entry is not $version: $first"
echo "portable package $folder.$extension: $linked; file: $file_says: ok"
