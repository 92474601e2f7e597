#!/bin/sh
# smoke_run.sh IMAGES COMMAND...: runs one benchmark at its smallest size for the test run,
# judging no figure: it fails only when the benchmark does. IMAGES is "-" for a benchmark that
# needs no engine, else the comma-separated images it runs: then exit 77 (skipped) when no engine
# answers, and fail when an image is not built.
images=$1
shift
if [ "$images" != - ]; then
    if ! timeout 30 docker info >/dev/null 2>&1; then
        echo "no Docker engine answers; scripts/engine starts one"
        exit 77
    fi
    for image in $(echo "$images" | tr , ' '); do
        if ! docker image inspect "$image" >/dev/null 2>&1; then
            echo "$image is not built; run scripts/engine" >&2
            exit 1
        fi
    done
fi
exec "$@"
