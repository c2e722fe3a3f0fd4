#!/bin/sh
# Installs a build under a scratch prefix and checks what lands there: the
# three programs, their manual pages (which man renders without a warning and
# which carry the project's version), and nothing else. The Debian changelog
# and README.md must name the same version.
# usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1 source=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
t=$(mktemp -d) || exit 1
trap 'rm -rf "$t"' EXIT

cmake --install "$build" --prefix "$t/prefix" >"$t/log" 2>&1 || { cat "$t/log"; exit 1; }
(cd "$t/prefix" && find . -type f | sort) >"$t/got"
printf '%s\n' ./bin/CATNEXT ./bin/VOLSCAN ./bin/VOLSTEP \
    ./share/man/man1/CATNEXT.1 ./share/man/man1/VOLSCAN.1 ./share/man/man1/VOLSTEP.1 >"$t/expected"
cmp -s "$t/got" "$t/expected" ||
    fail "installed files, expected beside got:$(echo; diff "$t/expected" "$t/got" | grep '^[<>]')"

for program in CATNEXT VOLSCAN VOLSTEP; do
    [ -x "$t/prefix/bin/$program" ] || fail "bin/$program: expected an executable file"
    page=$t/prefix/share/man/man1/$program.1
    [ -f "$page" ] || continue
    header=$(sed -n '/^\.TH/p' "$page")
    case $header in
    ".TH $program 1 "*"\"tape-catalogue $version\""*) ;;
    *) fail "$program.1: expected '.TH $program 1 DATE \"tape-catalogue $version\" ...', got '$header'" ;;
    esac
    if command -v man >/dev/null; then
        status=0
        rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >"$t/out") ||
            status=$?
        [ "$status" -eq 0 ] || fail "$program.1: man ended with status $status"
        [ -z "$rendered" ] || fail "$program.1: expected no warnings from man, got: $rendered"
        [ -s "$t/out" ] || fail "$program.1: man rendered nothing"
    fi
done

changelog=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "$changelog" = "$version" ] || fail "debian/changelog: expected version $version, got '$changelog'"
readme=$(sed -n 's/.*Version \([0-9][0-9.]*[0-9]\).*/\1/p' "$source/README.md")
[ "$readme" = "$version" ] || fail "README.md: expected 'Version $version', got '$readme'"

if ! command -v man >/dev/null; then
    echo "SKIP: the pages were not rendered: man is not installed (Debian: man-db)"
    [ "$failures" -eq 0 ] && exit 77
fi
[ "$failures" -eq 0 ] && echo "PASS: install layout" || echo "FAIL: install layout ($failures)"
[ "$failures" -eq 0 ]
