#!/bin/sh
# Builds and runs a C client with the flags of the build tree's pkg-config file.
# usage: pkgconfig_check.sh <build folder> <client source> <C compiler>
set -eu
build=$1 source=$2 cc=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export PKG_CONFIG_PATH="$build/lib/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -o "$out/client" "$source" $(pkg-config --cflags --libs vd7300-uninstalled)
"$out/client"
