#!/usr/bin/env bash
# The release as a user installs it (after scripts/release.sh, which lintian has checked):
#   the .deb   installed with dpkg (as root, where no zirpa package is installed already;
#              elsewhere unpacked into a throwaway root), a bundled song rendered by the
#              installed zirpa-play and compared byte for byte with the build's render, the
#              window's program started, then the package purged and every file of it gone
#   Windows    the zip's files; the installer run under Wine with /S, the Start-menu entry and
#              the uninstall entry in place, the installed zirpa.exe started and closed as a
#              user closes it, then uninstall.exe /S and nothing of it left
#   the page   the web bundle unpacked under a sub-path of a static host and opened in headless
#              Chromium (tests/release/web_bundle.test.mjs)
# Wine and Xvfb must be running (scripts/services.sh: start_xvfb, start_wine).
#   install_test.sh DIST
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$(realpath "$1")
. scripts/services.sh  # wait_until; the services themselves are the caller's
trap - EXIT
version=$(cat build/native/version/version.txt)
built_play=$PWD/build/native/tools/zirpa-play/zirpa-play
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "install test: FAILED: $*" >&2; exit 1; }
ok() { echo "install test: ok: $*"; }

# --- What dist/ holds ----------------------------------------------------------------------------
deb=$dist/zirpa_${version}_$(dpkg --print-architecture).deb
zip=$dist/zirpa-$version-win32.zip
setup=$dist/zirpa-$version-setup.exe
web=$dist/zirpa-$version-web.tar.gz
for f in "$deb" "$zip" "$setup" "$web" "$dist/SHA256SUMS"; do
  [ -f "$f" ] || fail "dist/ has no $(basename "$f")"
done
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 4 ] || fail "SHA256SUMS does not list the four files"
ok "dist/ has the four files of $version and their SHA256SUMS"

# --- The Debian package --------------------------------------------------------------------------
song=twinkle.mml
"$built_play" -q "examples/$song" -o "$work/built.wav" 2>/dev/null
mapfile -t deb_files < <(dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | grep -v '/$')

check_installed() {  # root: the package's files under root, as the programs see them
  local root=$1 f
  for f in "${deb_files[@]}"; do [ -e "$root$f" ] || fail "$f is not installed"; done
  [ "$("$root/usr/bin/zirpa-play" --version)" = "zirpa-play $version" ] ||
    fail "the installed zirpa-play says $("$root/usr/bin/zirpa-play" --version)"
  # The window's program with all its libraries: Qt answers --version before it opens a window.
  [ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/zirpa" --version 2>/dev/null)" = "zirpa $version" ] ||
    fail "the installed zirpa does not start"
  "$root/usr/bin/zirpa-play" -q "$root/usr/share/doc/zirpa/examples/$song" -o "$work/installed.wav"
  cmp -s "$work/built.wav" "$work/installed.wav" ||
    fail "the installed zirpa-play renders $song otherwise than the build's"
  ok "installed: every file of the package, the version, zirpa starts, $song renders as the build's"
}

installed() { dpkg-query -W -f='${Status}' zirpa 2>/dev/null | grep -q 'ok installed'; }
# Set while this test has the package installed: a run that was killed leaves it, and the next
# purges what that one installed. A zirpa package installed otherwise is the machine's own and
# is left alone.
marker=/var/lib/zirpa-install-test.installed
if [ "$(id -u)" -eq 0 ]; then
  # A machine-wide lock: two test runs on one machine install and purge one package.
  exec 9>/var/lock/zirpa-install-test.lock
  flock 9
  if [ -e "$marker" ] && installed; then dpkg --purge zirpa >/dev/null; fi
  rm -f "$marker"
fi
if [ "$(id -u)" -eq 0 ] && ! installed; then
  touch "$marker"
  trap 'dpkg --purge zirpa >/dev/null 2>&1; rm -f "$marker"; rm -rf "$work"' EXIT
  dpkg -i "$deb" >/dev/null || fail "dpkg -i $(basename "$deb")"
  [ "$(dpkg-query -W -f='${Version}' zirpa)" = "$version" ] || fail "dpkg lists another version"
  [ "$(command -v zirpa-play)" = /usr/bin/zirpa-play ] || fail "zirpa-play is not on the PATH"
  check_installed ""
  dpkg --purge zirpa >/dev/null
  rm -f "$marker"
  trap 'rm -rf "$work"' EXIT
  ! dpkg-query -W zirpa >/dev/null 2>&1 || fail "dpkg still lists zirpa after the purge"
  left=()
  for f in "${deb_files[@]}" /usr/share/doc/zirpa; do [ ! -e "$f" ] || left+=("$f"); done
  [ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
  ok "purged: none of its ${#deb_files[@]} files is left"
else
  echo "install test: not root, or a zirpa package is installed here: the .deb unpacked instead"
  dpkg-deb -x "$deb" "$work/root"
  check_installed "$work/root"
fi
[ "$(id -u)" -ne 0 ] || flock -u 9

# --- Windows: the zip, the installer under Wine ------------------------------------------------------
win=zirpa-$version-win32
expected=$(printf '%s\n' "$win/README.txt" "$win/zirpa.dll" "$win/zirpa.exe" \
  $(cd examples && printf "$win/examples/%s\n" *.mml) | sort)
[ "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" = "$expected" ] || fail "the zip holds $(unzip -Z1 "$zip")"
# The file properties that Windows shows: the version record's strings, in UTF-16.
unzip -p "$zip" "$win/zirpa.exe" >"$work/zirpa.exe"
for field in FileVersion ProductVersion; do
  strings -el "$work/zirpa.exe" | grep -A1 -x "$field" | tail -1 | grep -qxF "$version" ||
    fail "zirpa.exe's $field is not $version"
done
ok "the zip holds zirpa.exe, zirpa.dll, README.txt and the songs; zirpa.exe says $version"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zirpa'
reg_value() {  # name: the installer's entry's value (it is a 32-bit program: its view of the registry)
  wine reg query "$key" /v "$1" /reg:32 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}
wine "$setup" /S || fail "the installer /S exited $?"
dir=$(reg_value InstallLocation)
[ -n "$dir" ] || fail "the installer registered no uninstall entry"
case $dir in *'\Program Files\Zirpa' | *'\Program Files (x86)\Zirpa') ;; *) fail "installed into $dir" ;; esac
[ "$(reg_value DisplayVersion)" = "$version" ] || fail "the uninstall entry says $(reg_value DisplayVersion)"
[ "$(reg_value QuietUninstallString)" = "\"$dir\\uninstall.exe\" /S" ] || fail "no silent uninstall"
host_dir=$(winepath -u "$dir" | tr -d '\r')
menu=$(winepath -u "$(wine cmd /c echo %ProgramData% | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\Zirpa" | tr -d '\r')
for f in "$host_dir/zirpa.exe" "$host_dir/zirpa.dll" "$host_dir/README.txt" "$host_dir/uninstall.exe" \
  "$host_dir/examples/$song" "$menu/Zirpa.lnk"; do
  [ -f "$f" ] || fail "the installer put no ${f#"$host_dir/"}"
done
cmp -s "$host_dir/zirpa.exe" <(unzip -p "$zip" "$win/zirpa.exe") || fail "the installed zirpa.exe is not the zip's"
ok "installed into $dir, with a Start-menu entry and an uninstall entry for $version"

# Started as from the Start menu, its window found, closed as a user closes it (a WM_CLOSE to
# its window): it writes its settings beside itself and exits 0.
wine "$dir\\zirpa.exe" &
pid=$!
wait_until 30 sh -c "xwininfo -root -tree | grep -q '\"Zirpa\": (\"zirpa.exe\"'" || fail "zirpa.exe showed no window"
wine taskkill /im zirpa.exe >/dev/null
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "zirpa.exe exited $status when closed"
[ -f "$host_dir/zirpa.cfg" ] || fail "zirpa.exe kept no settings"
ok "the installed zirpa.exe opened its window, closed with its settings kept"

# The uninstaller copies itself away and returns at once; what it removes is waited for.
wine "$dir\\uninstall.exe" /S
wait_until 60 test ! -e "$host_dir" || fail "left after uninstalling: $(find "$host_dir" | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the Start-menu entry is left after uninstalling"
[ -z "$(reg_value DisplayName)" ] || fail "the uninstall entry is left after uninstalling"
ok "uninstalled: its folder, its Start-menu entry and its uninstall entry are gone"

# --- The page -------------------------------------------------------------------------------------
ZIRPA_BUNDLE=$web ZIRPA_BUNDLE_VERSION=$version node --test tests/release/web_bundle.test.mjs
