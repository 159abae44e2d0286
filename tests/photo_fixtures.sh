# Photos that both folder tests convert, made with ImageMagick ($im), each
# small and with values the tests know. Sourced by folder_recipe_test.sh
# and togray_folder_test.sh, which add the photos of their own.

# A little photo: a gradient and a disc, with every colour in some pixel.
little_photo() {  # file [more ImageMagick options]
    local file=$1
    shift
    "$im" -size 24x16 gradient:orange-navy -fill lime -draw 'circle 12,8 12,3' "$@" "$file"
}

# A JPEG with an EXIF block of one entry, its orientation (1 to 8), put
# first: "Exif", a big-endian TIFF header and IFD0 with the Orientation tag
# (0x0112, one SHORT), then the JPEG without its start marker.
with_orientation() {  # orientation jpeg
    printf '\xff\xd8\xff\xe1\x00\x22Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0'
    printf "\\$(printf '%03o' "$1")"
    printf '\0\0\0\0\0\0'
    tail -c +3 "$2"
}

# Under root/photos: beach.jpg, "with space/IMG 0001.JPG", sub/logo.png,
# sub/deep/scan16.png, "print cmyk.jpg", portrait.jpg, anim.gif, a[1].png
# and a1.png.
make_shared_photos() {  # root
    local root=$1 photos=$1/photos
    mkdir -p "$photos/with space" "$photos/sub/deep"
    little_photo "$photos/beach.jpg" -quality 90
    little_photo "$photos/with space/IMG 0001.JPG"
    # Transparency: opaque red, blue and green-gray beside fully transparent
    # pixels of any colour under them, which flatten to white.
    { printf 'P7\nWIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n'
      printf '\xff\x00\x00\xff\x00\xff\x00\x00\x00\x00\xff\xff'
      printf '\x10\x20\x30\x00\x60\x80\x60\xff\x00\x00\x00\x00'; } | "$im" pam:- "$photos/sub/logo.png"
    # 16 bits: samples no 8-bit image holds.
    printf 'P6\n3 1\n65535\n\x12\x34\xab\xcd\x00\x01\xff\xff\x00\x00\x80\x00\x01\x00\x02\x00\x03\x00' |
        "$im" ppm:- "$photos/sub/deep/scan16.png"
    # CMYK: flat fields of red, green, blue and a brown, 16 pixels wide.
    "$im" -size 16x16 xc:'rgb(255,0,0)' xc:'rgb(0,255,0)' xc:'rgb(0,0,255)' xc:'rgb(200,150,50)' +append \
        -colorspace CMYK -quality 100 "$photos/print cmyk.jpg"
    # EXIF orientation 6 (RightTop): an 8 x 4 JPEG that viewers show as 4 x 8,
    # its black top half turned to the right.
    "$im" -size 8x2 xc:black xc:white -append -quality 95 "$root/landscape.jpg"
    with_orientation 6 "$root/landscape.jpg" >"$photos/portrait.jpg"
    # Three frames, blue first.
    "$im" -size 5x4 xc:blue xc:red xc:lime "$photos/anim.gif"
    # a[1].png is white; a1.png, which a wildcard would read in its place,
    # black.
    "$im" -size 3x3 xc:white "png:$photos/a[1].png"
    "$im" -size 3x3 xc:black "$photos/a1.png"
}
