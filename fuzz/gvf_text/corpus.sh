#!/usr/bin/env bash
# Writes the damaged texts the reader must refuse or report into the kept
# inputs of this target: a zero-filled file, zeros after a whole document,
# stray braces, bare words, and numbers beyond their type's range.
set -euo pipefail
out="$(dirname "$0")/../corpus/gvf_text"
mkdir -p "$out"
head -c 177 /dev/zero > "$out/zeros-177"
{ printf 'Graphics\n{\n   Width = 640\n}\n'; head -c 64 /dev/zero; } > "$out/zeros-after-document"
printf '}}}}{{{' > "$out/stray-braces"
printf 'A\n{\n   x = 1\n}\n}\ny = 2\nG {\n   z = 3\n}\n' > "$out/stray-closing-brace"
printf 'hello world' > "$out/bare-words"
printf 'a = [ -2147483649, 4294967296 ]\nu = [ 1, 4294967296 ]\nw = 99999999999999999999i64\nl = [ 1i64, -99999999999999999999 ]\nf = 1e50\ng = [ 1.5, -1e50 ]\n' > "$out/numbers-beyond-range"
printf 'F = 1e5\nG = 2.5E-3\nH = -4e+2\nA = [ 1e5, 2 ]\nE = 5e\nX = 0x1e5\nN = -nan.5\n' > "$out/exponents"
