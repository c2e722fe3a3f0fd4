#!/bin/sh
# Builds what a release holds into dist/:
#   tape-catalogue-VERSION-dos.zip     the DOS package (scripts/dos-package.sh)
#   tape-catalogue-VERSION.tar.gz      the source of the last commit (git archive)
#   tape-catalogue_VERSION_ARCH.deb    the Debian package (dpkg-buildpackage, its tests run)
#   SHA256SUMS                         for sha256sum -c, in dist/
# VERSION is that of project() in CMakeLists.txt. Installs what is missing
# when run as root (scripts/setup.sh, apt-get build-dep); refuses a tree whose
# tracked files differ from the last commit, which the tarball holds.
set -eu
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "dist: no VERSION in project() of CMakeLists.txt" >&2; exit 1; }
git diff --quiet HEAD -- || { echo "dist: tracked files differ from the last commit; commit them first" >&2; exit 1; }

scripts/setup.sh dist
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || { echo "dist: the package's build tools are missing: apt-get build-dep ./ (as root)" >&2; exit 1; }
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q ./
fi

rm -rf dist
mkdir dist
echo "dist: the DOS executables and package"
scripts/build-dos.sh >/dev/null
scripts/dos-package.sh "dist/tape-catalogue-$version-dos.zip"

echo "dist: the source tarball"
git archive --format=tar --prefix="tape-catalogue-$version/" HEAD | gzip -n -9 >"dist/tape-catalogue-$version.tar.gz"

echo "dist: the Debian package (its build runs the tests)"
package_version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
[ "$package_version" = "$version" ] || { echo "dist: debian/changelog is at $package_version, CMakeLists.txt at $version" >&2; exit 1; }
changes=../tape-catalogue_${package_version}_$arch.changes
DEB_BUILD_OPTIONS="noautodbgsym parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b >dist/dpkg-buildpackage.log 2>&1 ||
  { tail -n 40 dist/dpkg-buildpackage.log; echo "dist: dpkg-buildpackage failed (dist/dpkg-buildpackage.log)" >&2; exit 1; }
lintian --fail-on error,warning "$changes" || { echo "dist: lintian found fault with the package" >&2; exit 1; }
mv "../tape-catalogue_${package_version}_$arch.deb" dist/
rm -f "$changes" "../tape-catalogue_${package_version}_$arch.buildinfo" dist/dpkg-buildpackage.log

(cd dist && find . -maxdepth 1 -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs sha256sum -- >SHA256SUMS)
(cd dist && sha256sum -c --quiet SHA256SUMS)
echo "dist: done"
ls -l dist
