#!/usr/bin/env bash
# Writes the damaged texts the reader must refuse or report into the kept
# inputs of this target: a zero-filled file, zeros after a whole document,
# stray braces, bare words, numbers beyond their type's range, braces and text
# inside a line, and floats spelled as no finite number.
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
printf 'x }}}}{{{\nx = }}}}{{{\nG {\nhello world {\n   y = 1\n}\nA = [ 1, 2\nB = [ 1, 2 ], 3\n' > "$out/braces-inside-lines"
printf 'a = 0x10\nb = 12abc\nc = 5 junk\nd = "s"t\ne = [ 1, 2x ]\nG 5px\n' > "$out/text-after-values"
printf 'a = -nan.0\nb = -inf.0\nc = [ 1.5, -inf.0 ]\nd = 1e999\n' > "$out/no-finite-number"
printf 'A\n{\n}\n/* a note never closed\nx = 1\n' > "$out/unclosed-comment"
printf '/* a note { } */\nB = 2 // see {here}\nC = 3 /* { */\nG [ -1, -2 ]\nH [ 1.5, 2.5 ] [ 1, 2 ] -3\n' > "$out/comments-and-header-arrays"
printf 'A\n{\n   x = [ 1, 2\n   B\n   {\n      z = 1\n   }\n   w = 3\n}\nC = 4\n' > "$out/one-bad-line-in-a-group"
