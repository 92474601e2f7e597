#!/usr/bin/env bash
# The thumbnail sheet maker (zandrivo/my-vcsi) beside the way vcsi and our earlier maker work:
# one ffmpeg per frame, one after the other (input seeking, scaled in the same ffmpeg), then one
# ffmpeg that tiles the frames. Both run in the same image, started the same way, on a 5-minute
# 1080p H.264 video with sound made from ffmpeg's test sources; the runs alternate.
#
#   bench/sheet_bench.sh [runs] [grid] [width]       (defaults: 5 4x4 1500)
#
# Prints each run and the medians. Needs the engine and the images (scripts/engine). The test
# videos are kept in RUVANTA_BENCH_DIR (default ~/.cache/ruvanta-bench): making one takes a few
# minutes the first time. RUVANTA_BENCH_SECONDS makes them shorter (default 300). Run it on an
# otherwise idle machine.
set -euo pipefail

runs=${1:-5}
grid=${2:-4x4}
width=${3:-1500}
folder=${RUVANTA_BENCH_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ruvanta-bench}
mkdir -p "$folder"
folder=$(cd "$folder" && pwd) # docker mounts only absolute folders
duration=${RUVANTA_BENCH_SECONDS:-300}
# Videos of another length than the default keep it in their names.
length=$([[ $duration == 300 ]] || echo "-${duration}s")

docker_run() { docker run --rm --init -v "$folder:/data" "$@"; }

# make_video NAME KEYFRAME_INTERVAL: $duration seconds of 1080p at 25 frames a second.
make_video() {
    local name=$1 keyint=$2
    [[ -s $folder/$name ]] && return 0
    echo "making $name (keyframes every $keyint frames; takes a few minutes)"
    docker_run zandrivo/my-ffmpeg ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$duration" \
        -f lavfi -i "sine=frequency=440:duration=$duration" -c:v libx264 -preset veryfast -x264-params "keyint=$keyint" \
        -pix_fmt yuv420p -c:a aac -shortest -y ".$name.partial.mp4"
    mv "$folder/.$name.partial.mp4" "$folder/$name"
}

# One frame per ffmpeg, in turn, at the middles of equal stretches of the video without its
# first and last 5 %, each scaled to a tile; then the tiles into one JPEG.
# shellcheck disable=SC2016 # expanded by the shell in the container
one_per_process='
video=$1 cols=$2 rows=$3 width=$4
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$video")
count=$((cols * rows)) tile=$((width / cols)) work=$(mktemp -d)
i=0
while [ $i -lt $count ]; do
    moment=$(awk -v d="$duration" -v i=$i -v n=$count "BEGIN { printf \"%.3f\", d * 0.05 + d * 0.9 * (i + 0.5) / n }")
    ffmpeg -nostdin -v error -ss "$moment" -i "$video" -frames:v 1 -vf "scale=$tile:-2,setsar=1" -y "$work/$(printf %05d $i).png"
    i=$((i + 1))
done
ffmpeg -nostdin -v error -framerate 1 -i "$work/%05d.png" -vf "tile=${cols}x${rows},pad=$width:ih:(ow-iw)/2:0" \
    -frames:v 1 -q:v 3 -update 1 -y one_per_process.jpg
'

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null || return # a failed run fails the bench, even inside $(...)
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}

bench() {
    local video=$1 label=$2 old new old_times=() new_times=()
    cols=${grid%x*} rows=${grid#*x}
    echo "$label: $video, ${grid}, width $width, $runs runs"
    for ((run = 1; run <= runs; run++)); do
        old=$(seconds docker_run --entrypoint sh zandrivo/my-vcsi -c "$one_per_process" sh "$video" "$cols" "$rows" "$width")
        new=$(seconds docker_run zandrivo/my-vcsi "$video" -g "$grid" -w "$width" -o sheet.jpg)
        printf '  run %d: one ffmpeg per frame %6.2f s   my-vcsi %6.2f s\n' "$run" "$old" "$new"
        old_times+=("$old")
        new_times+=("$new")
    done
    old=$(printf '%s\n' "${old_times[@]}" | median)
    new=$(printf '%s\n' "${new_times[@]}" | median)
    awk -v o="$old" -v n="$new" 'BEGIN { printf "  median: one ffmpeg per frame %.2f s, my-vcsi %.2f s: %.2f times as fast\n", o, n, o / n }'
}

make_video "bench-1080p-keyint250$length.mp4" 250
bench "bench-1080p-keyint250$length.mp4" "keyframes every 10 s (x264's default)"
if [[ ${RUVANTA_BENCH_LONG_GOP:-0} == 1 ]]; then
    make_video "bench-1080p-keyint1500$length.mp4" 1500
    bench "bench-1080p-keyint1500$length.mp4" "keyframes every 60 s (further apart than the tiles)"
fi
