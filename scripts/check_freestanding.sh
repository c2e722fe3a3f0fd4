#!/bin/sh
# Compiles the portable layer and the three main bodies as the DOS build
# does (16-bit i386, freestanding, no exceptions, no run-time type
# information), links them into one relocatable object and fails when it
# needs anything but the few C routines that each platform's side supplies:
# no heap, no unwinder, no guards or exit handlers of function-local statics,
# no 128-bit arithmetic helpers, no formatted output. It does so at each
# optimisation level a build may pick, as what gets inlined, and so what is
# left to call, differs between them: clang optimising hardest for size
# calls the two 64-bit shifts that it writes out at the other levels.
#
# usage: scripts/check_freestanding.sh [source files]   (default: the layer and the bodies)
# Needs clang-16 (Debian: clang-16), the 32-bit C++ headers (g++-multilib) and ld.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
allowed="memchr memcmp memcpy memmove memset strlen __ashldi3 __lshrdi3"
levels="-O0 -Os -O2 -Oz"

if [ "$#" -eq 0 ]; then
    set -- "$root"/runtime/*.cc "$root"/volume_scanner/volume_scanner.cc \
        "$root"/volume_stepper/volume_stepper.cc "$root"/archive_batch_generator/archive_batch_generator.cc
fi
for tool in clang++-16 ld nm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "freestanding check: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/freestanding.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
status=0
for level in $levels; do
    objects=""
    count=0
    for source in "$@"; do
        count=$((count + 1))
        object=$work/$count$level.o
        if ! clang++-16 -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
            "$level" -Wall -Werror -I"$root" -c "$source" -o "$object" 2>"$work/errors"; then
            echo "does not compile freestanding at $level: $source" >&2
            sed 's/^/    /' "$work/errors" >&2
            status=1
            continue
        fi
        objects="$objects $object"
    done
    [ -n "$objects" ] || continue

    # shellcheck disable=SC2086
    ld -m elf_i386 -r -o "$work/layer$level.o" $objects
    for symbol in $(nm -u "$work/layer$level.o" | awk '{ print $2 }'); do
        case " $allowed " in
            *" $symbol "*) ;;
            *) echo "not allowed at $level: $(echo "$symbol" | c++filt)"; status=1 ;;
        esac
    done
done
[ "$status" -eq 0 ] && echo "freestanding at $levels: $count files, undefined symbols only among: $allowed"
exit "$status"
