#!/bin/sh
# Starts Tavilon under Xvfb at its minimum size, with settings of its own in a
# temporary home, downloads a local test clip served on 127.0.0.1 as MP3, and
# saves a PNG of the finished window.
#   scripts/screenshot.sh [tavilon binary] [output png]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
tavilon=$(realpath "${1:-$here/build/src/tavilon}")
shot=$(realpath -m "${2:-$here/docs/screenshot.png}")

for tool in xvfb-run xdotool import ffmpeg yt-dlp python3; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (make screenshot installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$here/tests/fixtures/make-fixtures.sh" "$work/media"
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/media" 0 >"$work/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 50); do
    port=$(sed -n 's/.*127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "screenshot: the media server did not start" >&2; exit 1; }

mkdir -p "$work/home/.config/Kestrum" "$work/Music"
cat >"$work/home/.config/Kestrum/Tavilon.conf" <<CONF
[General]
outputDirectory=$work/Music
lastUrl=http://127.0.0.1:$port/title.html
formatIndex=0
qualityIndex=1
playlistEnabled=false
CONF
mkdir -p "$(dirname "$shot")"

mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
export TAVILON SHOT WORK
TAVILON=$tavilon SHOT=$shot WORK=$work xvfb-run -a -s "-screen 0 1024x768x24" sh -eu -c '
    "$TAVILON" &
    app=$!
    window=$(xdotool search --sync --onlyvisible --name "^Tavilon - By Kestrum$" | head -n 1)
    xdotool windowsize "$window" 700 550
    xdotool windowfocus --sync "$window"
    sleep 1
    # URL, folder, Browse..., format, quality, playlist box, then Download.
    xdotool key --window "$window" Tab Tab Tab Tab Tab Tab space
    for _ in $(seq 600); do
        ls "$WORK"/Music/*.mp3 >/dev/null 2>&1 && ! pgrep -f "[y]t-dlp --no-playlist" >/dev/null && break
        sleep 0.1
    done
    sleep 1
    import -window "$window" "$SHOT"
    kill "$app"
    wait "$app" || true
'
echo "saved $shot"
