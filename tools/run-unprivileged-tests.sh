#!/usr/bin/env bash
# Runs the engine tests that need file permissions to bind as the
# unprivileged user "nobody": permissions do not bind root, so as root those
# tests skip. The test binary, the one fixture they read and their temporary
# folder go to a folder that user can reach, wherever the clone lies.
#
#   tools/run-unprivileged-tests.sh STORE_TESTS_BINARY FIXTURES_DIR
set -euo pipefail
binary=$1
fixtures=$2
filter='StoreSessionFailure.ReadOnly*'

if [[ $(id -u) -ne 0 ]]; then
    exit 0  # the ordinary run is unprivileged already and ran them
fi
if ! command -v runuser >/dev/null 2>&1 || ! id -u nobody >/dev/null 2>&1; then
    echo "skipping the read-only file and folder tests: no unprivileged user to run them as (runuser, nobody)"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$binary" "$work/store_tests"
mkdir "$work/fixtures" "$work/tmp"
if [[ -f $fixtures/tbcust-small.db ]]; then
    cp "$fixtures/tbcust-small.db" "$work/fixtures/"
fi
chmod -R a+rX "$work"
chown nobody "$work/tmp"
echo "running the read-only file and folder tests as nobody"
runuser -u nobody -- env TMPDIR="$work/tmp" QILU_FIXTURES_DIR="$work/fixtures" \
    "$work/store_tests" --gtest_filter="$filter" --gtest_brief=0
