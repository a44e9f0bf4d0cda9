#!/bin/sh
# Builds the Debian package of a configured and built tree in a scratch folder (the build tree
# is only read), checks its control fields and file list, then runs the programs as unpacked
# from it: the CLI on the example map, the picture export, and the GUI headless for two seconds.
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
# Last, lintian: no error, and no warning that is not overridden in the package.
# Exits 77 (skipped) where the Debian tools are missing.
set -u
cpack=$1
build=$2
src=$3
version=$4
id=org.kestrel.NetworkManager

for tool in dpkg dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-deb.XXXXXX") || exit 1
gui=
cleanup() {
  if [ -n "$gui" ]; then kill "$gui" 2>/dev/null; wait "$gui" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# CPack installs the tree as "cmake --install" does, which (re)writes install_manifest.txt in
# the build folder; it is put back as it was, so the test leaves the build tree unchanged.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$scratch/manifest.before"
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1
cpack_status=$?
if [ -f "$scratch/manifest.before" ]; then
  cp -p "$scratch/manifest.before" "$manifest"
else
  rm -f "$manifest"
fi
if [ $cpack_status -ne 0 ]; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/kestrel-netman_${version}-1_${arch}.deb
if [ ! -f "$deb" ]; then
  ls -l "$scratch/out"
  echo "FAIL: no $(basename "$deb")"
  exit 1
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrel-netman ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version-1" ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
names=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6svg6; do
  printf '%s\n' "$names" | grep -Fqx "$lib" || fail "Depends lacks $lib: $depends"
done

# File list: every expected path, nothing but usr/bin and usr/share, programs executable and owned by root.
dpkg-deb -c "$deb" >"$scratch/list" || { echo "FAIL: dpkg-deb -c"; exit 1; }
paths=$(awk '{print $6}' "$scratch/list")
has() { printf '%s\n' "$paths" | grep -Eqx "$1" || fail "package lacks $(printf '%s' "$1" | tr -d '\\')"; }
for prog in kestrel-netman kestrel-netman-cli; do
  grep -Eq "^-rwxr-xr-x root/root .* \./usr/bin/$prog\$" "$scratch/list" ||
    fail "usr/bin/$prog missing or not an executable owned by root"
  has "\./usr/share/man/man1/$prog\.1(\.gz)?"
done
has "\./usr/share/applications/$id\.desktop"
has "\./usr/share/metainfo/$id\.metainfo\.xml"
has "\./usr/share/mime/packages/$id\.xml"
has "\./usr/share/icons/hicolor/scalable/apps/$id\.svg"
has "\./usr/share/doc/kestrel-netman/copyright"
has "\./usr/share/kestrel-netman/schemas/kestrel-network-2\.schema\.json"
has "\./usr/share/lintian/overrides/kestrel-netman"
has "\./usr/share/doc/kestrel-netman/changelog\.Debian\.gz"
has "\./usr/share/bash-completion/completions/kestrel-netman-cli"
has "\./usr/share/zsh/vendor-completions/_kestrel-netman-cli"
has "\./usr/share/fish/vendor_completions\.d/kestrel-netman-cli\.fish"
for schema in check verify atlas; do
  has "\./usr/share/kestrel-netman/schemas/kestrel-$schema-1\.schema\.json"
done
has "\./usr/share/doc/kestrel-netman/examples/example\.map"
for size in 16 32 48 64 128 256; do
  has "\./usr/share/icons/hicolor/${size}x${size}/apps/$id\.png"
done
unexpected=$(printf '%s\n' "$paths" | grep -Ev '^\./(usr/((bin|share)/.*)?)?$')
[ -z "$unexpected" ] || fail "paths outside usr/bin and usr/share: $unexpected"

# Unpacked, the installed files must agree with each other.
root=$scratch/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }
desktop=$root/usr/share/applications/$id.desktop
exec_prog=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_prog" ] || fail "the desktop entry starts '$exec_prog', which is not in usr/bin"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's Icon is not $id"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $id.desktop"
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "the newest release in the metainfo is '$newest', the program is $version"
"$(dirname "$0")/validate.sh" tree "$root" >"$scratch/tree.log" 2>&1
case $? in
0 | 77) ;;
*) cat "$scratch/tree.log"; fail "appstreamcli validate-tree of the unpacked package" ;;
esac
copyright=$root/usr/share/doc/kestrel-netman/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: GPL-3.0+' "$copyright" || fail "the copyright file does not give GPL-3.0+"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
  fail "the metainfo does not give the project licence GPL-3.0-or-later"
for page in "$root"/usr/share/man/man1/*.gz; do
  [ -e "$page" ] || continue
  gzip -t "$page" || fail "$page is not a valid gzip file"
done

# The programs as unpacked. The working folder is the scratch folder, so nothing lands elsewhere.
cd "$scratch" || exit 1
cli=$root/usr/bin/kestrel-netman-cli
if ! "$cli" --help >help.txt 2>&1 || ! grep -q '^Usage: kestrel-netman-cli' help.txt; then
  cat help.txt
  fail "kestrel-netman-cli --help"
fi
# Both programs name the package's version, the desktop program without a display.
for program in kestrel-netman-cli kestrel-netman; do
  shown=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$program" --version 2>&1)
  [ "$shown" = "$program $version" ] || fail "$program --version gave '$shown', not '$program $version'"
done
# The manual page's example: the installed example map, copied, checked.
cp -r "$root/usr/share/doc/kestrel-netman/examples" . || fail "no examples folder"
if ! "$cli" check examples/example.map >check.txt 2>&1; then
  cat check.txt
  fail "kestrel-netman-cli check examples/example.map"
fi
# The picture export needs no display and picks its platform itself.
if ! env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/kestrel-netman" \
    --export map.svg "$src/examples/example.map" >export.log 2>&1 || ! grep -q '<svg' map.svg; then
  cat export.log
  fail "kestrel-netman --export map.svg examples/example.map"
fi
QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrel-netman" --no-about "$src/examples/example.map" \
  >gui.log 2>&1 &
gui=$!
sleep 2
if kill -0 "$gui" 2>/dev/null; then
  kill "$gui"
  wait "$gui" 2>/dev/null
else
  wait "$gui"
  echo "exit status $?"
  cat gui.log
  fail "kestrel-netman did not keep running"
fi
gui=

# Errors and warnings fail; information tags do not. Run from the scratch folder: lintian
# reads no settings of the source tree.
lintian --fail-on error,warning "$deb" >lintian.log 2>&1 || {
  cat lintian.log
  fail "lintian $(basename "$deb")"
}

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; file list:"
  cat "$scratch/list"
  exit 1
fi
echo "package $(basename "$deb") passed"
