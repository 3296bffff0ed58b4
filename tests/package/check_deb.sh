#!/usr/bin/env bash
# Builds the Debian package from the already built tree in $1, unpacks it into
# an empty root and checks it: its control fields, its files, its menu entry,
# icons and metainfo, lintian's verdict, and that the unpacked program starts
# and shows its settings window.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(echo "$work"/out/pelmora_*.deb)
[[ -f $deb ]] || fail "no package in $work/out"

info=$(dpkg-deb --info "$deb")
grep -qx ' Package: pelmora' <<<"$info" || fail "package name: $info"
grep -q '^ Architecture: ' <<<"$info" || fail "no architecture: $info"
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for needed in fonts-ipafont-gothic qt6-qpa-plugins qt6-wayland ca-certificates libqt6widgets6 libqt6network6 \
    libqt6keychain1 libsecret-1-0 libc6; do
    grep -q "\b$needed\b" <<<"$depends" || fail "$needed missing from Depends: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
id=io.github.pelmora.Pelmora
expected=(
    usr/bin/pelmora
    usr/share/applications/$id.desktop
    usr/share/metainfo/$id.metainfo.xml
    usr/share/icons/hicolor/16x16/apps/$id.png
    usr/share/icons/hicolor/32x32/apps/$id.png
    usr/share/icons/hicolor/48x48/apps/$id.png
    usr/share/icons/hicolor/128x128/apps/$id.png
    usr/share/doc/pelmora/copyright
    usr/share/doc/pelmora/changelog.gz
    usr/share/man/man1/pelmora.1.gz
    usr/share/doc/pelmora/examples/pelmora-autostart.desktop
)
for file in "${expected[@]}"; do
    [[ -f $root/$file ]] || fail "$file is not in the package"
done
for size in 16 48 128; do
    [[ $(file -b "$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png") == "PNG image data, $size x $size,"* ]] ||
        fail "the ${size}x$size icon is not a PNG of that size"
done
# Installing does not start it at login: the autostart entry is only an example.
[[ ! -e $root/etc/xdg/autostart ]] || fail "the package switches on autostart"

desktop-file-validate "$root/usr/share/applications/$id.desktop" "$root/usr/share/doc/pelmora/examples/pelmora-autostart.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
lintian --fail-on error "$deb" || fail "lintian reports errors"

# The unpacked program, on Qt's offscreen platform with settings of its own.
# Qt's accessibility log names each window's state, which tells when the
# settings window shows.
log=$work/pelmora.log
mkdir "$work/config"
env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES="qt.accessibility.cache.debug=true" "$root/usr/bin/pelmora" >"$log" 2>&1 &
program=$!
shown=no
for _ in $(seq 200); do
    if grep -q 'name="PELMORA SETTING" role=Client.*rect=' "$log"; then
        shown=yes
        break
    fi
    kill -0 $program 2>/dev/null || break
    sleep 0.1
done
kill $program 2>/dev/null || true
wait $program 2>/dev/null || true
[[ $shown == yes ]] || { cat "$log"; fail "the installed program did not show its settings window"; }
echo "package $deb is sound"
