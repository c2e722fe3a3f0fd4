#!/bin/sh
# Makes the release as CONTRIBUTING.md gives it, in a fresh clone of the
# last commit: `scripts/dist.sh`, then `cd dist && sha256sum -c SHA256SUMS`.
# Checks what dist/ holds: the DOS package's names, the tarball's files (the
# commit's), the Debian package's programs and pages; lintian's verdict is
# dist.sh's own exit status. The package build's test run is skipped
# (DEB_BUILD_OPTIONS=nocheck): the test command runs every test itself.
#
# The clone sits alone in its folder, where dpkg-buildpackage writes the
# .changes and the .deb, so that what dist.sh leaves there shows.
#
# usage: release_test.sh SOURCE_DIR VERSION
# Exit status 77 (skipped) when SOURCE_DIR is no git work tree, or when the
# release's packages are missing and this user may not install them.
set -eu
source=$(cd "$1" && pwd)
version=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "SKIP: $source is no git work tree, so it has no last commit to release"
    exit 77
}
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
mkdir "$t/beside"
clone=$t/beside/tape-catalogue
git clone -q "$source" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$source" rev-parse HEAD)"

# dist.sh installs what is missing as root only; setup.sh only reports it otherwise.
if [ "$(id -u)" -ne 0 ]; then
    missing=$( (cd "$clone" && scripts/setup.sh dist 2>&1 && dpkg-checkbuilddeps 2>&1) ) || {
        echo "SKIP: the release needs packages that only root may install: $missing"
        exit 77
    }
fi

# As a user's shell runs it (no generator or build type of this build), the
# package build without its tests.
run() {
    (cd "$clone" && env -u CMAKE_GENERATOR -u CMAKE_BUILD_TYPE -u DEB_BUILD_PROFILES DEB_BUILD_OPTIONS=nocheck \
        sh -c "$1") >"$t/log" 2>&1 || {
        fail "'$1' failed; its last lines:"
        tail -n 30 "$t/log"
        return 1
    }
}
run scripts/dist.sh || exit 1
run "cd dist && sha256sum -c SHA256SUMS" || :

arch=$(dpkg-architecture -q DEB_HOST_ARCH)
zip=tape-catalogue-$version-dos.zip
tarball=tape-catalogue-$version.tar.gz
deb=tape-catalogue_${version}_$arch.deb
dist=$clone/dist
(cd "$dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$t/got"
printf '%s\n' SHA256SUMS "$zip" "$tarball" "$deb" | LC_ALL=C sort >"$t/expected"
cmp -s "$t/expected" "$t/got" ||
    fail "dist/ of the commit's version $version, expected beside got:$(echo; diff "$t/expected" "$t/got" | grep '^[<>]')"
sed 's/^[0-9a-f]*  //' "$dist/SHA256SUMS" | LC_ALL=C sort >"$t/summed"
grep -vx SHA256SUMS "$t/got" | cmp -s - "$t/summed" || fail "SHA256SUMS names other files than dist/ holds: $(tr '\n' ' ' <"$t/summed")"
# dpkg-buildpackage's .changes and .buildinfo beside the clone are dist.sh's to take away.
leftovers=$(find "$t/beside" -mindepth 1 -maxdepth 1 ! -name tape-catalogue -printf '%f ')
[ -z "$leftovers" ] || fail "dist.sh left beside the tree: $leftovers"

if [ -f "$dist/$zip" ]; then
    unzip -Z1 "$dist/$zip" >"$t/names"
    cmp -s "$clone/tests/dos/package_names.txt" "$t/names" ||
        fail "$zip: names, expected beside got:$(echo; diff "$clone/tests/dos/package_names.txt" "$t/names" | grep '^[<>]')"
fi
if [ -f "$dist/$tarball" ]; then
    tar -tzf "$dist/$tarball" | grep -v '/$' | LC_ALL=C sort >"$t/archived"
    git -C "$clone" ls-tree -r --name-only HEAD | sed "s|^|tape-catalogue-$version/|" | LC_ALL=C sort >"$t/tracked"
    cmp -s "$t/tracked" "$t/archived" ||
        fail "$tarball: expected the commit's files, expected beside got:$(echo; diff "$t/tracked" "$t/archived" | grep '^[<>]' | head -n 20)"
fi
if [ -f "$dist/$deb" ]; then
    dpkg-deb -c "$dist/$deb" | awk '!/^d/ { print $6 }' | LC_ALL=C sort >"$t/packaged"
    printf './usr/%s\n' bin/CATNEXT bin/VOLSCAN bin/VOLSTEP share/doc/tape-catalogue/changelog.gz \
        share/doc/tape-catalogue/copyright share/man/man1/CATNEXT.1.gz share/man/man1/VOLSCAN.1.gz \
        share/man/man1/VOLSTEP.1.gz | LC_ALL=C sort >"$t/expected"
    cmp -s "$t/expected" "$t/packaged" ||
        fail "$deb: expected beside got:$(echo; diff "$t/expected" "$t/packaged" | grep '^[<>]')"
fi
grep -qx 'BUILD_TESTING:BOOL=OFF' "$clone/build-deb/CMakeCache.txt" ||
    fail "the package build built its tests: DEB_BUILD_OPTIONS=nocheck did not reach debian/rules through dist.sh, or the rules ignore it"

[ "$failures" -eq 0 ] && echo "PASS: the release of $version, made in a fresh clone" || echo "FAIL: the release ($failures)"
[ "$failures" -eq 0 ]
