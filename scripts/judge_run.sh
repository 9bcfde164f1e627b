#!/usr/bin/env bash
# Runs what a user runs and judges it. `./run.sh --batch` (the demo project; a Release build with
# the default compiler in build-run): the render judged with ffprobe and ffmpeg, DV video 720x576
# at 25 frames a second, 16-bit PCM at 48 kHz in stereo, as long as the demo maker says the demo
# is, the demo's sine and its DV clip's tone in the sound, the clip's bars the same in every
# frame, a decode without a message, and vmedit's exit code 0; a missing project must be refused.
# `./run.sh` with a display (Xvfb): the editor's window must appear. Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

build=build-run
failed=0
fail() {
  echo "judge: FAIL: $*"
  failed=1
}
field() { # field KEY TEXT: the value of KEY=value in ffprobe's key=value lines
  sed -n "s/^$1=//p" <<<"$2" | head -n 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A project that does not exist: a non-zero exit with a message naming it.
missing="$tmp/missing.vmpf"
out=$(env -u CC -u CXX VM_BUILD_DIR="$build" ./run.sh --batch "$missing" 2>&1)
status=$?
if [ "$status" = 0 ]; then
  fail "./run.sh --batch MISSING.vmpf exited 0"
elif ! grep -qF "$missing" <<<"$out"; then
  fail "./run.sh --batch MISSING.vmpf exited $status without naming the file: $out"
fi

env -u CC -u CXX VM_BUILD_DIR="$build" ./run.sh --batch 2>&1 | tee "$tmp/run.log"
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || fail "./run.sh --batch exited $status"
grep -qx "Result: render completed" "$tmp/run.log" || fail "no line 'Result: render completed'"
movie=$(sed -n 's/^Output: //p' "$tmp/run.log" | tail -n 1)
if [ -z "$movie" ] || [ ! -s "$movie" ]; then
  fail "no output file (line 'Output: ...': '$movie')"
  exit 1
fi

length=$("$build/bin/vm_make_demo" --length) || fail "vm_make_demo --length failed"
frames=$(awk -v s="$length" 'BEGIN { printf "%d", s * 25 + 0.5 }')
samples=$(awk -v s="$length" 'BEGIN { printf "%d", s * 48000 + 0.5 }')

video=$(ffprobe -v error -select_streams v:0 -count_frames -of default=noprint_wrappers=1 \
  -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames "$movie")
audio=$(ffprobe -v error -select_streams a:0 -of default=noprint_wrappers=1 \
  -show_entries stream=codec_name,sample_rate,channels "$movie")
check() { # check WHAT GOT WANTED
  [ "$2" = "$3" ] || fail "$1 is '$2', not '$3'"
}
check "video codec" "$(field codec_name "$video")" dvvideo
check "width" "$(field width "$video")" 720
check "height" "$(field height "$video")" 576
check "frame rate" "$(field r_frame_rate "$video")" 25/1
check "video frames (the demo's $length s)" "$(field nb_read_frames "$video")" "$frames"
check "audio codec" "$(field codec_name "$audio")" pcm_s16le
check "sample rate" "$(field sample_rate "$audio")" 48000
check "channels" "$(field channels "$audio")" 2

# The sound lasts the demo's length within one video frame.
bytes=$(ffmpeg -v error -i "$movie" -map 0:a:0 -f s16le -ac 2 - | wc -c)
got=$((bytes / 4))
if [ $((got > samples ? got - samples : samples - got)) -gt 1920 ]; then
  fail "audio holds $got samples, not about $samples"
fi

# The demo's sound: its 1000 Hz sine until 4 s, then the DV clip's 440 Hz tone (periods counted
# by the sign changes of the decoded samples, the edges left out).
periods() { # periods FROM SECONDS: rising zero crossings of the first channel
  ffmpeg -nostdin -v error -ss "$1" -t "$2" -i "$movie" -map 0:a:0 -ac 1 -f s16le - |
    od -An -v -td2 -w2 | awk 'NR > 1 && p < 0 && $1 >= 0 { n++ } { p = $1 } END { print n + 0 }'
}
near() { # near WHAT GOT WANTED TOLERANCE
  [ $(($2 > $3 ? $2 - $3 : $3 - $2)) -le "$4" ] || fail "$1: $2 periods, not about $3"
}
near "the sine (0.2 .. 3.8 s)" "$(periods 0.2 3.6)" 3600 10
near "the DV clip's tone (4.2 .. 5.8 s)" "$(periods 4.2 1.6)" 704 10

# The DV clip's bars do not move: its frames (the last two seconds) are one picture, whichever
# thread rendered each of them.
pictures=$(ffmpeg -nostdin -v error -i "$movie" -map 0:v:0 -vf "select=gte(n\\,$((frames - 50)))" -vsync 0 \
  -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }' | sort -u | wc -l)
[ "$pictures" = 1 ] || fail "the DV clip's 50 frames are $pictures different pictures, not one"

errors=$(ffmpeg -nostdin -v error -i "$movie" -f null - 2>&1)
[ -z "$errors" ] || fail "the decode reports: $errors"

if [ "$failed" = 0 ]; then
  echo "judge: $movie is DV 720x576 at 25/1, $frames frames, PCM 48000 Hz stereo, $got samples, the sine and the tone, the bars in one picture; decodes clean"
fi

# With a display ./run.sh starts the editor: its window appears within a minute. The editor runs
# with a home of its own and is ended by its process id.
mkdir -p "$tmp/home"
if HOME="$tmp/home" timeout 300 xvfb-run -a env -u WAYLAND_DISPLAY bash -c '
    env -u CC -u CXX VM_BUILD_DIR="$1" ./run.sh >"$2" 2>&1 &
    editor=$!
    shown=1
    for _ in $(seq 1 120); do
      if xdotool search --onlyvisible --name "^Velmira" >/dev/null 2>&1; then shown=0; break; fi
      kill -0 "$editor" 2>/dev/null || break
      sleep 0.5
    done
    kill "$editor" 2>/dev/null
    wait "$editor"
    exit $shown' _ "$build" "$tmp/editor.log"; then
  echo "judge: ./run.sh with a display shows the editor's window"
else
  fail "./run.sh under Xvfb showed no window named Velmira"
  tail -n 20 "$tmp/editor.log"
fi
exit $failed
