#!/usr/bin/env bash
# Makes the small photos that the EXIF orientation tests read (ImageMagick and exiftool).
# Run it from anywhere; it writes into its own folder.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 8x8 xc:gray -strip no-exif.jpg
for orientation in 1 2 3 4 5 6 7 8; do
    cp no-exif.jpg "orientation-$orientation.jpg"
    exiftool -q -overwrite_original -ExifByteOrder=MM "-Orientation#=$orientation" "orientation-$orientation.jpg"
done
cp no-exif.jpg no-orientation.jpg
exiftool -q -overwrite_original -Artist=Lumora no-orientation.jpg

# The same photo with a suffix in capitals, and under a name that is not a JPEG's.
cp orientation-6.jpg upper-suffix-6.JPG
cp orientation-6.jpg jpeg-named-as.png

# Orientation 6 stored as a LONG (type 4) instead of a SHORT (type 3), in little-endian order, where
# the first two bytes of the LONG read as the SHORT 6: entry 1201 0300 01000000 0600.... becomes
# 1201 0400 01000000 06000000.
cp no-exif.jpg orientation-long.jpg
exiftool -q -overwrite_original -ExifByteOrder=II "-Orientation#=6" orientation-long.jpg
perl -0777 -pi -e 's/\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00/\x12\x01\x04\x00\x01\x00\x00\x00\x06\x00\x00\x00/ or die "orientation entry not found\n"' orientation-long.jpg
