#!/bin/sh
# Makes the DOS package twice from the DOS build's folder and checks it: the
# same bytes both times; its names 8.3, upper case, the expected set; the
# executables the DOS build's bytes; its text CR LF, plain ASCII, the pages
# and README.TXT within 80 columns; the LSM entry's fields. Then runs the
# sample turns inside DOSBox from the unpacked BIN\ and compares the folder
# with the Linux turns byte for byte (outside/dos/run_sample_turns.sh).
# usage: package_test.sh SOURCE_DIR DOS_PROGRAM_DIR VERSION
#        (CATALOG_BIN and OUTSIDE_BIN set as for run_sample_turns.sh)
set -eu
source=$1 dos_bin=$2 version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
for tool in zip unzip dosbox man; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"; exit 1; }
done
t=$(mktemp -d /tmp/dospkg.XXXXXX)
trap 'rm -rf "$t"' EXIT

sh "$source/scripts/dos-package.sh" "$t/first.zip" "$dos_bin" >/dev/null
sleep 1  # a second later: a file's time taken from the clock would show
sh "$source/scripts/dos-package.sh" "$t/second.zip" "$dos_bin" >/dev/null
cmp -s "$t/first.zip" "$t/second.zip" || fail "the package was made twice and differs: $(cmp "$t/first.zip" "$t/second.zip")"

unzip -Z1 "$t/first.zip" >"$t/names"
expected=$source/tests/dos/package_names.txt
cmp -s "$t/names" "$expected" ||
    fail "names in the zip, in order, expected beside got:$(echo; diff "$expected" "$t/names" | grep '^[<>]')"
tr '/' '\n' <"$t/names" | LC_ALL=C grep -v -E '^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$' >"$t/bad" &&
    fail "names that are not 8.3 upper case: $(tr '\n' ' ' <"$t/bad")"

mkdir "$t/unpacked"
unzip -q "$t/first.zip" -d "$t/unpacked"
for program in CATNEXT VOLSCAN VOLSTEP; do
    cmp -s "$t/unpacked/BIN/$program.EXE" "$dos_bin/$program.EXE" ||
        fail "BIN/$program.EXE: expected the bytes of $dos_bin/$program.EXE"
done

# text FILE WIDTH: every line ends in CR LF, no other control byte, no byte
# past ASCII, no line wider than WIDTH (0: any width).
text() {
    LC_ALL=C awk -v width="$2" -v name="${1#"$t/unpacked/"}" '
        !/\r$/ { print name ":" NR ": a line without CR LF"; bad = 1; exit }
        { sub(/\r$/, "") }
        /[^ -~]/ { print name ":" NR ": a control byte or one past ASCII: " $0; bad = 1; exit }
        width && length($0) > width { print name ":" NR ": wider than " width " columns: " $0; bad = 1; exit }
        END { if (!bad && NR == 0) print name ": empty" }' "$1"
    [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ] || echo "${1#"$t/unpacked/"}: the last line has no CR LF"
}
for file in README VOLSCAN VOLSTEP CATNEXT; do text "$t/unpacked/DOC/TAPECAT/$file.TXT" 80; done >"$t/text"
for file in DOC/TAPECAT/LICENSE.TXT APPINFO/TAPECAT.LSM; do text "$t/unpacked/$file" 0; done >>"$t/text"
[ ! -s "$t/text" ] || fail "text files: $(cat "$t/text")"
tr -d '\r' <"$t/unpacked/DOC/TAPECAT/LICENSE.TXT" | cmp -s - "$source/LICENSE" || fail "LICENSE.TXT: expected LICENSE in CR LF"
cr=$(printf '\r')
for page in VOLSCAN VOLSTEP CATNEXT; do
    head -n 1 "$t/unpacked/DOC/TAPECAT/$page.TXT" | grep -q "^$page(1) .* $page(1)$cr\$" ||
        fail "$page.TXT: expected the page of $page, got '$(head -n 1 "$t/unpacked/DOC/TAPECAT/$page.TXT")'"
done

# The LSM entry: Begin3, each field once with a value, End.
tr -d '\r' <"$t/unpacked/APPINFO/TAPECAT.LSM" >"$t/lsm"
[ "$(head -n 1 "$t/lsm")" = Begin3 ] || fail "TAPECAT.LSM: expected Begin3 first, got '$(head -n 1 "$t/lsm")'"
[ "$(tail -n 1 "$t/lsm")" = End ] || fail "TAPECAT.LSM: expected End last, got '$(tail -n 1 "$t/lsm")'"
for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy; do
    [ "$(grep -c "^$field: *[^ ]" "$t/lsm")" = 1 ] || fail "TAPECAT.LSM: expected one $field: with a value"
done
grep -q "^Version: *$version\$" "$t/lsm" || fail "TAPECAT.LSM: expected Version: $version, got '$(grep '^Version:' "$t/lsm")'"
grep -q '^Entered-date: *[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]$' "$t/lsm" || fail "TAPECAT.LSM: expected Entered-date: YYYY-MM-DD"
grep -q '^Platforms: *DOS$' "$t/lsm" || fail "TAPECAT.LSM: expected Platforms: DOS"
grep -q '^Copying-policy: *MIT$' "$t/lsm" || fail "TAPECAT.LSM: expected Copying-policy: MIT"
grep -q "version $version" "$t/unpacked/DOC/TAPECAT/README.TXT" || fail "README.TXT: expected 'version $version'"

# The sample turns from the package's BIN\, the tape program's stand-in from the build.
DOS_BIN=$t/unpacked/BIN TAPE_COM=$dos_bin/TAPE.COM sh "$source/outside/dos/run_sample_turns.sh" ||
    fail "the sample turns from the package's BIN differ from the Linux turns (above)"

[ "$failures" -eq 0 ] && echo "PASS: DOS package" || echo "FAIL: DOS package ($failures)"
[ "$failures" -eq 0 ]
