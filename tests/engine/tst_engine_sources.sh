#!/usr/bin/env bash
# scripts/engine makes its Debian base image from the machine's apt sources: only Debian's own
# archive entries may reach it, since vendors' entries fail without their keyrings.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/engine
source "$here/../../scripts/engine"
fixtures=$here/apt-sources
mixed=("$fixtures/mixed/sources.list" "$fixtures/mixed/vendors.list" "$fixtures/mixed/mirror.list"
    "$fixtures/mixed/debian.sources" "$fixtures/mixed/vendor.sources")
vendors=("$fixtures/vendor-only/vendors.list" "$fixtures/vendor-only/vendor.sources")

passed=0 failed=0
check() {
    local name=$1 expected=$2 actual=$3
    if [[ $actual == "$expected" ]]; then
        echo "PASS: $name"
        passed=$((passed + 1))
    else
        echo "FAIL: $name"
        diff <(echo "$expected") <(echo "$actual") | sed 's/^/    /' || true
        failed=$((failed + 1))
    fi
}

check "Debian's entries of one-line and deb822 files, vendors left out" \
    "$(cat "$fixtures/mixed.expected")" "$(debian_sources "${mixed[@]}")"
check "nothing from a machine with vendors' entries only" "" "$(debian_sources "${vendors[@]}")"
check "the mirror is the first bookworm entry" "http://ftp.de.debian.org/debian" "$(debian_mirror "${mixed[@]}")"
check "Debian's default mirror when the machine has none" "http://deb.debian.org/debian" \
    "$(debian_mirror "${vendors[@]}")"

echo "$passed passed, $failed failed"
((failed == 0))
