#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks what it holds and runs the packaged binary
# from an extracted tree. Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb="$work/out/zavoly_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no package $deb:"; ls "$work/out"; exit 1; }

contents=$(dpkg-deb -c "$deb")
for wanted in ./usr/bin/zavoly ./usr/lib/zavoly/libzavoly_webview.so ./usr/share/applications/zavoly.desktop \
              ./usr/share/icons/hicolor/32x32/apps/zavoly.png ./usr/share/icons/hicolor/64x64/apps/zavoly.png; do
  grep -q " $wanted\$" <<<"$contents" || { echo "the package lacks $wanted"; echo "$contents"; exit 1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
for wanted in libqt6widgets6 libcurl4 libasound2 libasound2-plugins; do
  grep -q "$wanted" <<<"$depends" || { echo "Depends lacks $wanted: $depends"; exit 1; }
done
if grep -q pjproject <<<"$depends"; then echo "the SIP stack must be linked in: $depends"; exit 1; fi

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/zavoly.desktop"
out=$("$work/root/usr/bin/zavoly" --version)
grep -q "$version" <<<"$out" || { echo "--version said: $out"; exit 1; }
echo "package ok: $(du -k "$deb" | cut -f1) KiB"
