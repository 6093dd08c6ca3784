#!/usr/bin/env bash
# Qt's resource compiler as the build runs it (see lumora_write_resources_without_times in
# cmake/LumoraCompileSpeed.cmake):
#
#   lumora-rcc.sh <rcc> <checkout> <build folder> <rcc arguments...>
#
# Writes format version 1, which holds no modification times, and in the comments of a C++ source it writes
# names each file relative to the build folder or the checkout: the source then reads the same in every
# clone of the checkout, and its object is fetched from the compiler cache.
set -euo pipefail
rcc=$1
checkout=$2
build=$3
shift 3

output=
previous=
for argument in "$@"; do
    case $previous in
    -o | --output) output=$argument ;;
    esac
    previous=$argument
done

"$rcc" --format-version 1 "$@"

if [[ $output == *.cpp ]]; then
    sed -i -e "s|^\([[:space:]]*// \)$build/|\1|" -e "s|^\([[:space:]]*// \)$checkout/|\1|" "$output"
fi
