#!/usr/bin/env bash
# Compiler launcher of the precompiled-header hosts in a Clang tree: runs the compile it is given and, when
# the compile made a precompiled header, writes <header>.sum beside it.
#
#   lumora-pch-checksum.sh <checkout> <build folder> <compiler> <arguments...>
#
# A Clang precompiled header names every header it holds by absolute path, so the header itself differs
# between two checkouts. ccache (pch_external_checksum) keys the objects that use the header on the .sum
# instead: a checksum of the compile command and of every file the header holds, with the checkout and
# build folders written as placeholders. A changed header, flag or definition changes it;
# the folder of the checkout does not.
set -euo pipefail
checkout=$1
build=$2
shift 2
"$@"

output=
depfile=
previous=
for argument in "$@"; do
    case $previous in
    -o) output=$argument ;;
    -MF) depfile=$argument ;;
    esac
    previous=$argument
done
if [[ $output != *.pch || -z $depfile ]]; then
    exit 0
fi

placeholders() {
    sed -e "s|$build|<build>|g" -e "s|$checkout|<checkout>|g"
}
# The dependency file lists the header's files after "<output>:", several to a line, lines continued by a
# backslash. Each file counts by its name and content, folders written as placeholders in both (the
# header's own source, made in the build folder, names headers of the checkout by absolute path). The files
# go in the order of their names with the placeholders, so that the order does not depend on where the
# checkout lies either.
files=$(sed -e '1s/^[^:]*://' -e 's/\\$//' "$depfile" | tr -s ' \t' '\n' | sed '/^$/d')
{
    printf '%s\n' "$@"
    paste <(placeholders <<<"$files") <(printf '%s\n' "$files") | LC_ALL=C sort -u |
        while IFS=$'\t' read -r name file; do
            printf '\n== %s\n' "$name"
            cat "$file"
        done
} | placeholders | sha256sum | cut -d ' ' -f 1 >"$output.sum.new"
mv -f "$output.sum.new" "$output.sum"
