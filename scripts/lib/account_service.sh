# The local account service for scripts/run: the demo account over plain HTTP
# on this computer, stopped when the application ends.
# shellcheck shell=bash

# Only for the local stand-in; not an account of the real service.
demo_email=demo@ruvanta.test
demo_password=ruvanta-demo
account_service_pid=
account_service_log=

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

stop_account_service() {
    [[ -n $account_service_pid ]] || return 0
    kill "$account_service_pid" 2>/dev/null || true
    wait "$account_service_pid" 2>/dev/null || true
    account_service_pid=
}

# Starts the service on the first free port from 8787 and points the
# application at it, unless RUVANTA_ACCOUNT_URL already names a service.
start_account_service() {
    if [[ -n ${RUVANTA_ACCOUNT_URL:-} ]]; then
        log "using the account service at $RUVANTA_ACCOUNT_URL"
        return 0
    fi
    local program=$build_dir/tools/account-service/ruvanta-account-service
    [[ -x $program ]] || fail "the account service was not built ($program)"
    local port=8787
    while port_in_use "$port"; do
        port=$((port + 1))
        ((port < 8800)) || fail "no free port from 8787 to 8799 for the account service"
    done

    account_service_log=$build_dir/account-service.log
    "$program" --listen 127.0.0.1 --port "$port" --demo-email "$demo_email" --demo-password "$demo_password" \
        >"$account_service_log" 2>&1 &
    account_service_pid=$!
    trap stop_account_service EXIT
    # A signal ends the script through its EXIT trap, so the service goes too.
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    local tries=0
    until grep -q '^listening on ' "$account_service_log"; do
        if ! kill -0 "$account_service_pid" 2>/dev/null; then
            account_service_pid=
            cat "$account_service_log" >&2
            fail "the account service did not start"
        fi
        tries=$((tries + 1))
        ((tries < 100)) || fail "the account service did not start listening"
        sleep 0.1
    done

    export RUVANTA_ACCOUNT_URL="http://127.0.0.1:$port"
    log "local account service at $RUVANTA_ACCOUNT_URL (log: $account_service_log)"
    log "demo account: e-mail $demo_email, password $demo_password"
}
