#!/usr/bin/env bash
# Runs a program as a daemon, outside the process tree of whoever starts it, as a desktop runs its
# sound server; ended by force once the process that asked for it has ended, so that a test that
# dies leaves none behind. Returns at once; PID_FILE holds the program's process number once it
# runs, and what it prints goes to LOG_FILE.
#   tests/support/daemon.sh PID_FILE LOG_FILE OWNER_PID PROGRAM ARGUMENTS...
#
# (The tests start jackd so: a test that stops its own process tree now and then, as a stalling
# machine would, must not stop the server too. A stop and continue of jackd by signals, which a
# machine's stalls never send, cuts its timed waits for a client's answer short (signal(7): stop
# signals interrupt socket reads with a time-out), and a client creation that fails so leaves its
# graph stuck.)
set -euo pipefail
pid_file=$1 log=$2 owner=$3
shift 3
rm -f "$pid_file"
setsid -f bash -c '
    pid_file=$1 log=$2 owner=$3
    shift 3
    running() { local state; state=$(ps -o stat= -p "$1" 2>/dev/null) && [[ $state != Z* ]]; }
    "$@" </dev/null >>"$log" 2>&1 &
    program=$!
    echo "$program" >"$pid_file.new" && mv "$pid_file.new" "$pid_file"
    while running "$owner" && running "$program"; do sleep 0.2; done
    kill -KILL "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
' daemon "$pid_file" "$log" "$owner" "$@" </dev/null >/dev/null 2>&1
