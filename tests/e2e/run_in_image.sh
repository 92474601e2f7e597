#!/bin/sh
# run_in_image.sh IMAGE FOLDER SCRIPT: runs the Python test SCRIPT of FOLDER inside IMAGE (with
# the image's own Python, libraries and fonts), FOLDER mounted read-only. Exit 77 (skipped)
# when no engine answers.
image=$1 folder=$2 script=$3
if ! timeout 30 docker info >/dev/null 2>&1; then
    echo "no Docker engine answers; scripts/engine starts one"
    exit 77
fi
if ! docker image inspect "$image" >/dev/null 2>&1; then
    echo "$image is not built; run scripts/engine" >&2
    exit 1
fi
exec docker run --rm --init -v "$folder:/tests:ro" --entrypoint python3 "$image" "/tests/$script"
