#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: the engine and application tests, then the engine tests once
# more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh --tests

# The npm reader used by the conformance tests, kept outside the sources.
node_dir="$PWD/.deps/node"
if [[ ! -d "$node_dir/node_modules/mdb-reader" ]]; then
    npm install --silent --no-audit --no-fund --prefix "$node_dir" mdb-reader@3 >/dev/null
fi
export QILU_NODE_MODULES="$node_dir/node_modules"

jobs=$(nproc)
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 0700 "$XDG_RUNTIME_DIR"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQILU_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
# The server back end's tests need a PostgreSQL server: a throw-away one runs
# beside the tests and is stopped afterwards, whatever happens.
tools/with-test-server.sh ctest --test-dir build --output-on-failure -j"$jobs"
# As root (CI), the read-only file and folder tests skip above: once more as
# an unprivileged user.
tools/run-unprivileged-tests.sh build/store/store_tests ../shared/fixtures

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQILU_BUILD_APP=OFF -DQILU_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs" --target store_tests server_tests jetdb
tools/with-test-server.sh ctest --test-dir build-asan --output-on-failure -j"$jobs"
