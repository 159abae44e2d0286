#!/usr/bin/env bash
# Remakes the README's pictures: the sample image and togray's grayscale
# version of it, enlarged three times without smoothing, as PNG files.
# Needs a built togray (cmake --workflow --preset release) and ImageMagick
# (Debian: apt-get install --no-install-recommends imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
convert=/usr/bin/convert-im6.q16
"$convert" samples/sample.ppm -filter point -resize 300% -define png:exclude-chunks=date,time doc/sample.png
build/release/togray samples/sample.ppm | "$convert" pgm:- -filter point -resize 300% -define png:exclude-chunks=date,time doc/sample-gray.png
