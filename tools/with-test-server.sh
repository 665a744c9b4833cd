#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL server and stops the server
# afterwards, whatever happens:
#
#   tools/with-test-server.sh ctest --test-dir build
#
# The server lives in a temporary folder, is run by the unprivileged user
# "postgres" (Debian's postgresql package creates it), listens only on a Unix
# socket in that folder and trusts local connections. It holds one role
# "qilu" that is not a superuser but may create databases, and its database
# "qilu". A second role "qilu_pw" must give a password (its database
# "qilu_pw"), for the tests of the password prompt: QILU_TEST_PG_PASSWORD_ADDRESS
# names it and QILU_TEST_PG_PASSWORD is its password.
# The command finds the server through QILU_TEST_PG (a libpq URI);
# QILU_TEST_PG_REQUIRED=1 tells the server tests to fail rather than skip
# when it cannot be reached.
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
    echo "with-test-server: no PostgreSQL server installed (tools/install-deps.sh --tests installs it)" >&2
    exit 1
fi

as_server_user=()
if [[ $(id -u) -eq 0 ]]; then as_server_user=(runuser -u postgres --); fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/qilu-pg.XXXXXX")
chmod 0755 "$dir"
[[ $(id -u) -eq 0 ]] && chown postgres: "$dir"

stop_server() {
    if [[ -f "$dir/data/postmaster.pid" ]]; then
        "${as_server_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

"${as_server_user[@]}" "$bindir/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
# The first matching line wins: qilu_pw alone must give its password.
sed -i '1i local all qilu_pw scram-sha-256' "$dir/data/pg_hba.conf"
server_options="-c listen_addresses='' -k $dir -c fsync=off -c max_connections=100"
"${as_server_user[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "$server_options" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }

# "control.sh stop" stops the server as a crash would, "control.sh start"
# starts it again as before: for a test that has this server to itself
# (tests/CMakeLists.txt runs such a test under a server of its own).
{
    echo '#!/usr/bin/env bash'
    echo 'set -euo pipefail'
    printf 'case "$1" in\n'
    printf '    stop) %s %q -D %q -m immediate -w stop ;;\n' "${as_server_user[*]:-}" "$bindir/pg_ctl" "$dir/data"
    printf '    start) %s %q -D %q -l %q -w -t 30 -o %q start ;;\n' "${as_server_user[*]:-}" "$bindir/pg_ctl" \
        "$dir/data" "$dir/server.log" "$server_options"
    printf '    *) echo "usage: $0 stop|start" >&2; exit 2 ;;\n'
    printf 'esac\n'
} >"$dir/control.sh"
chmod 0755 "$dir/control.sh"

"$bindir/psql" -X -q -v ON_ERROR_STOP=1 "host=$dir user=postgres dbname=postgres" <<SQL
create role qilu login createdb;
create database qilu owner qilu;
create role qilu_pw login createdb password 'qilu-test-secret';
create database qilu_pw owner qilu_pw;
SQL

export QILU_TEST_PG="postgresql:///qilu?host=$dir&user=qilu"
export QILU_TEST_PG_REQUIRED=1
export QILU_TEST_PG_PASSWORD_ADDRESS="postgresql:///qilu_pw?host=$dir&user=qilu_pw"
export QILU_TEST_PG_PASSWORD=qilu-test-secret
export QILU_TEST_PG_BINDIR="$bindir"
export QILU_TEST_PG_DATA="$dir/data"
export QILU_TEST_PG_CONTROL="$dir/control.sh"

status=0
"$@" || status=$?
exit "$status"
