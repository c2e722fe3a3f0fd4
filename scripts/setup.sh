#!/bin/sh
# Installs the Debian packages that are missing for a kind of work. The one
# list is the Build-Depends of debian/control; a kind is a build profile:
#   scripts/setup.sh            the build and every test (the test command)
#   scripts/setup.sh programs   the programs alone (profile nocheck)
#   scripts/setup.sh bench      the build, the tests and the benchmarks
#   scripts/setup.sh dist       the build, the tests and the release's checks (scripts/dist.sh)
# The package tool itself (debhelper-compat) is left to `apt-get build-dep ./`,
# which installs everything for dpkg-buildpackage.
set -eu
cd "$(dirname "$0")/.."
case ${1:-tests} in
tests) profiles="" ;;
programs) profiles="nocheck" ;;
bench) profiles="pkg.tape-catalogue.bench" ;;
dist) profiles="pkg.tape-catalogue.dist" ;;
*) echo "usage: scripts/setup.sh [tests|programs|bench|dist]" >&2; exit 2 ;;
esac

# The names of Build-Depends whose restrictions the profiles meet: no
# <...> list, or one whose every term holds ("!p": p is not active).
packages=$(awk -v active=" $profiles " '
    /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") }
    on && /^[^ \t]/ && !/^Build-Depends:/ { on = 0 }
    on { text = text " " $0 }
    END {
        n = split(text, entries, ",")
        for (i = 1; i <= n; i++) {
            entry = entries[i]
            if (entry !~ /[a-z]/) continue
            split(entry, words, " ")
            name = words[1]
            if (name == "debhelper-compat") continue
            keep = entry !~ /</
            rest = entry
            while (match(rest, /<[^>]*>/)) {
                list = substr(rest, RSTART + 1, RLENGTH - 2)
                rest = substr(rest, RSTART + RLENGTH)
                m = split(list, terms, " ")
                met = 1
                for (j = 1; j <= m; j++) {
                    term = terms[j]
                    negated = sub(/^!/, "", term)
                    on_now = index(active, " " term " ") > 0
                    if (negated == on_now) met = 0
                }
                if (met) keep = 1
            }
            if (keep) printf "%s ", name
        }
    }' debian/control)

missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (install them as root)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
