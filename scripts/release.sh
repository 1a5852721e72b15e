#!/usr/bin/env bash
# Builds what a user installs, into dist/ (emptied first), from the presets' builds:
#   zirpa_VERSION_ARCH.deb        zirpa and zirpa-play for Debian 12, checked by lintian
#   zirpa-VERSION-win32.zip       zirpa.exe, zirpa.dll, README.txt, the bundled songs
#   zirpa-VERSION-setup.exe       the same, as an installer (NSIS)
#   zirpa-VERSION-web.tar.gz      the web page's files, for any static host under any path
#   SHA256SUMS                    of the four
# VERSION is the build's (cmake/zirpa_version.cmake). Installs what it needs first.
#   bash scripts/release.sh
# ZIRPA_JOBS=N builds with N jobs (default: every core); ZIRPA_MAINTAINER="Name <address>" names
# the Debian package's maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
jobs=${ZIRPA_JOBS:-$(nproc)}
maintainer=${ZIRPA_MAINTAINER:-"Zirpa developers <zirpa@example.org>"}

say() { echo "release: $*" >&2; }
build() {  # preset [cmake --build arguments...]
  say "building $1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$@" -j"$jobs" >/dev/null
}

# Only the programs and what they install: the tests are test.sh's.
build native --target zirpa zirpa-play zirpa_play_documents
build win32 --target zirpa
build web
version=$(cat build/native/version/version.txt)
for other in build/win32/version/version.txt build/web/version/version.txt; do
  [ "$(cat "$other")" = "$version" ] || { say "$other says $(cat "$other"), not $version"; exit 1; }
done
numbers=$(grep -o '^[0-9]*\.[0-9]*\.[0-9]*' <<<"$version")
project_version=$(sed -n 's/^project(zirpa VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The commit's time, so that two runs on one commit make the same files (SOURCE_DATE_EPOCH, or now
# outside a checkout).
# The packing tools take it from SOURCE_DATE_EPOCH (strip, for the Windows files' PE headers).
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$epoch
say "version $version"

stage=build/release
rm -rf "$stage" dist
mkdir -p "$stage" dist

# --- The Debian package -----------------------------------------------------------------------
arch=$(dpkg --print-architecture)
deb_root=$stage/deb
DESTDIR=$PWD/$deb_root cmake --install build/native --prefix /usr --strip >/dev/null
doc=$deb_root/usr/share/doc/zirpa
mkdir -p "$doc/examples" "$deb_root/DEBIAN"
cp examples/*.mml "$doc/examples/"
cp packaging/deb/copyright "$doc/copyright"
python3 packaging/deb/changelog.py CHANGELOG.md "$project_version" "$version" "$maintainer" \
  "$(date -R -u -d "@$epoch")" | gzip -9n >"$doc/changelog.gz"
gzip -9n "$deb_root"/usr/share/man/man1/*.1
find "$deb_root" -type d -exec chmod 0755 {} +
find "$deb_root" -type f ! -path '*/usr/bin/*' -exec chmod 0644 {} +
# The libraries it needs, from the programs' own dynamic sections: dpkg-shlibdeps reads a
# debian/control of the package, which a folder of its own holds.
mkdir -p "$stage/shlibdeps/debian"
printf 'Source: zirpa\n\nPackage: zirpa\nArchitecture: any\n' >"$stage/shlibdeps/debian/control"
depends=$(cd "$stage/shlibdeps" && dpkg-shlibdeps -O -e"$OLDPWD/$deb_root/usr/bin/zirpa" \
  -e"$OLDPWD/$deb_root/usr/bin/zirpa-play" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { say "dpkg-shlibdeps found no libraries"; exit 1; }
# The audio device's libraries are loaded only when a device is opened (emulator/audio_libraries.h),
# so no dynamic section names them: the sound server's client library, or SDL where there is none.
depends="$depends, libpulse0 | libsdl2-2.0-0"
size_kb=$(du -sk --exclude=DEBIAN "$deb_root" | cut -f1)
sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@MAINTAINER@|$maintainer|" \
  -e "s|@INSTALLED_SIZE@|$size_kb|" -e "s#@DEPENDS@#$depends#" packaging/deb/control.in \
  >"$deb_root/DEBIAN/control"
(cd "$deb_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$deb_root/DEBIAN/control" "$deb_root/DEBIAN/md5sums"
find "$deb_root" -exec touch -h -d "@$epoch" {} +
deb=dist/zirpa_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$deb_root" "$deb" >/dev/null
say "lintian $deb"
lintian --fail-on error,warning --display-info "$deb"

# --- Windows: the zip and the installer ---------------------------------------------------------
win=zirpa-$version-win32
win_dir=$stage/win32/$win
mkdir -p "$win_dir/examples"
i686-w64-mingw32-strip -o "$win_dir/zirpa.exe" build/win32/bin/zirpa.exe
i686-w64-mingw32-strip -o "$win_dir/zirpa.dll" build/win32/bin/zirpa.dll
cp examples/*.mml "$win_dir/examples/"
sed "s/@VERSION@/$version/g" packaging/win32/README.txt | sed 's/$/\r/' >"$win_dir/README.txt"
find "$win_dir" -exec touch -h -d "@$epoch" {} +
(cd "$stage/win32" && find "$win" | LC_ALL=C sort | zip -X -q -9 "$OLDPWD/dist/$win.zip" -@)
{
  echo '!macro InstallSongs'
  for f in examples/*.mml; do echo "  File \"\${STAGE}/examples/${f#examples/}\""; done
  echo '!macroend'
  echo '!macro RemoveSongs'
  for f in examples/*.mml; do echo "  Delete \"\$INSTDIR\\examples\\${f#examples/}\""; done
  echo '!macroend'
} >"$stage/win32/songs.nsh"
say "makensis dist/zirpa-$version-setup.exe"
makensis -V2 -NOCD -DVERSION="$version" -DNUMBERS="$numbers" \
  -DSTAGE="$PWD/$win_dir" -DOUTFILE="$PWD/dist/zirpa-$version-setup.exe" \
  -DSIZE_KB="$(du -sk "$win_dir" | cut -f1)" packaging/win32/zirpa.nsi >/dev/null

# --- The web page -------------------------------------------------------------------------------
web=zirpa-$version-web
mkdir -p "$stage/web"
cp -r build/web/site "$stage/web/$web"
tar -C "$stage/web" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
  -cf - "$web" | gzip -9n >"dist/$web.tar.gz"

(cd dist && sha256sum -- *.deb *.zip *.exe *.tar.gz >SHA256SUMS)
say "made in dist/:"
(cd dist && ls -l --time-style=+ -- * | awk '{ print "  " $5 "  " $NF }') >&2
