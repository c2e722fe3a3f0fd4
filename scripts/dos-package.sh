#!/bin/sh
# Makes the DOS package: a zip laid out as DOS software archives lay theirs
# out, every name 8.3 and upper case, text in CR LF:
#   BIN\VOLSCAN.EXE, BIN\VOLSTEP.EXE, BIN\CATNEXT.EXE   the DOS build's files
#   DOC\TAPECAT\README.TXT, LICENSE.TXT                 doc/dos/README.TXT, LICENSE
#   DOC\TAPECAT\VOLSCAN.TXT, VOLSTEP.TXT, CATNEXT.TXT   the pages, 80 columns
#   APPINFO\TAPECAT.LSM                                 the package's entry
# The same tree and executables give the same bytes: the files are dated at
# SOURCE_DATE_EPOCH, else the last commit, else the changelog's date, in UTC,
# and stored in sorted order with DOS attributes only.
# usage: scripts/dos-package.sh OUTPUT.zip [DOS_BIN]   (default build-dos/bin)
set -eu
[ $# -ge 1 ] || { echo "usage: scripts/dos-package.sh OUTPUT.zip [DOS_BIN]" >&2; exit 2; }
output=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${2:-$top/build-dos/bin}" && pwd)
for tool in zip man col; do
  command -v "$tool" >/dev/null || { echo "dos-package: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
for program in VOLSCAN VOLSTEP CATNEXT; do
  [ -f "$bin/$program.EXE" ] || { echo "dos-package: no $bin/$program.EXE: run scripts/build-dos.sh first" >&2; exit 1; }
done

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch=$SOURCE_DATE_EPOCH
elif ! epoch=$(git -C "$top" log -1 --format=%ct 2>/dev/null) || [ -z "$epoch" ]; then
  epoch=$(date -d "$(sed -n 's/^ -- .*>  //p' "$top/debian/changelog" | head -n 1)" +%s)
fi
export TZ=UTC LC_ALL=C.UTF-8

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
doc=$stage/DOC/TAPECAT
mkdir -p "$stage/BIN" "$doc" "$stage/APPINFO"
crlf() { sed 's/$/\r/'; }

for program in VOLSCAN VOLSTEP CATNEXT; do
  cp "$bin/$program.EXE" "$stage/BIN/$program.EXE"
  # man strips the overstrikes when its output is no terminal; col -b -x takes
  # out any left and turns tabs into blanks.
  env -u MAN_KEEP_FORMATTING -u MANOPT MANWIDTH=80 man -E ascii -l "$top/doc/$program.1" 2>"$stage/man.log" | col -b -x |
    crlf >"$doc/$program.TXT"
  [ ! -s "$stage/man.log" ] && [ -s "$doc/$program.TXT" ] || { cat "$stage/man.log" >&2; exit 1; }
done
sed "s/@VERSION@/$version/" "$top/doc/dos/README.TXT" | crlf >"$doc/README.TXT"
crlf <"$top/LICENSE" >"$doc/LICENSE.TXT"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -d "@$epoch" +%Y-%m-%d)/" "$top/doc/dos/TAPECAT.LSM" |
  crlf >"$stage/APPINFO/TAPECAT.LSM"

find "$stage" -exec touch -h -d "@$epoch" {} +
find "$stage" -type f -exec chmod 644 {} +
rm -f "$output"
# -X: no extra fields (owners, Unix times); -D: no folder entries; -k: DOS
# attributes and the entries marked as made under DOS.
(cd "$stage" && find BIN DOC APPINFO -type f | sort | zip -X -D -k -9 -q -@ "$output")
echo "dos-package: $output"
