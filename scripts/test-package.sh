#!/usr/bin/env bash
# Builds the Debian package from the build folder, installs it as a user
# would (apt-get install ./stampel_*.deb), checks the installed programs and
# files, starts the installed desktop program from its menu entry under a
# virtual display until its main window shows, and removes the package.
# Needs root or sudo. CI runs it after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD_DIR=${BUILD_DIR:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' stampel 2>/dev/null | grep -q "install ok installed"; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq stampel >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-package: FAILED: $*" >&2; exit 1; }
step() { echo "test-package: $*"; }

# The package, from the programs and their files (built already by the tests).
cmake --build "$BUILD_DIR" --target stampel_programs
rm -f "$BUILD_DIR"/stampel_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
deb=$(ls "$BUILD_DIR"/stampel_*.deb)
step "built $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb -f "$deb" Depends | grep -q "libavcodec" || fail "the package does not depend on the FFmpeg libraries"

# Installed like any Debian package.
(cd "$BUILD_DIR" && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$(basename "$deb")" >/dev/null)
for f in /usr/bin/stampel /usr/bin/stampel-cli /usr/share/stampel/data/oldfilm.dat \
         /usr/share/stampel/Complete.wav /usr/share/stampel/data/help/index.html \
         /usr/share/applications/stampel.desktop /usr/share/icons/hicolor/48x48/apps/stampel.png \
         /usr/share/icons/hicolor/256x256/apps/stampel.png /usr/share/metainfo/org.example.stampel.metainfo.xml \
         /usr/share/man/man1/stampel.1 /usr/share/man/man1/stampel-cli.1 \
         /usr/share/bash-completion/completions/stampel-cli; do
  [ -e "$f" ] || fail "$f is not installed"
done
[ -n "$(ls /usr/share/stampel/Example)" ] || fail "the picture gallery is not installed"
desktop-file-validate /usr/share/applications/stampel.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.example.stampel.metainfo.xml >/dev/null
bash -n /usr/share/bash-completion/completions/stampel-cli

export HOME=$work XDG_RUNTIME_DIR=$work
version=$(/usr/bin/stampel-cli --version)
[ "$version" = "stampel-cli $(sed -n 's/^project(Stampel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] \
  || fail "stampel-cli --version says \"$version\""
step "$version"

# One conversion, with the old-film effect, whose overlay the installed
# program reads from /usr/share/stampel.
ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=160x120:rate=25:duration=1" \
  -f lavfi -i "sine=duration=1" -shortest -c:v mpeg4 -c:a mp2 "$work/clip.avi"
cat > "$work/design.json" <<'JSON'
{"version": 1, "layers": [{"kind": "text", "Lines": ["installed"]}],
 "effects": {"OldFilm": 10}, "output": {"Format": ".mp4"}}
JSON
mkdir "$work/out"
/usr/bin/stampel-cli convert "$work/design.json" "$work/clip.avi" --out-dir "$work/out" 2>"$work/convert.log" \
  || { cat "$work/convert.log" >&2; fail "the installed stampel-cli convert failed"; }
[ -s "$work/out/clip_(new).mp4" ] || fail "no converted file"
/usr/bin/stampel-cli summary "$work/out" >/dev/null || fail "the summary of the conversion"
step "converted $work/out/clip_(new).mp4"

# The menu entry's command, started on a virtual display until the main
# window shows.
read -ra command <<<"$(sed -n 's/^Exec=//p' /usr/share/applications/stampel.desktop | sed 's/ %[fFuU]//g')"
cat > "$work/start.sh" <<'SH'
#!/usr/bin/env bash
"$@" >"$HOME/stampel.log" 2>&1 &
pid=$!
python3 "$WAIT_FOR_WINDOW" Stampel 60
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ $status -eq 0 ] || cat "$HOME/stampel.log" >&2
exit $status
SH
chmod +x "$work/start.sh"
WAIT_FOR_WINDOW=$root/scripts/wait-for-window.py xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$work/start.sh" "${command[@]}" || fail "the installed stampel showed no main window"
step "the menu entry started ${command[*]}: its main window showed"

$SUDO env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq stampel >/dev/null
[ ! -e /usr/bin/stampel ] || fail "the package was not removed"
step "removed; all good"
