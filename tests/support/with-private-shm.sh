#!/usr/bin/env bash
# Runs a command with a /dev/shm of its own: what JACK servers and their clients keep there (the
# servers' registry, shared memory, semaphores and sockets) is the command's alone and goes with
# it, also what a killed server leaves. Where the machine allows no mount namespace, the command
# runs with the machine's /dev/shm, kept apart from other servers by its servers' own names.
#   tests/support/with-private-shm.sh COMMAND ARGUMENTS...
set -euo pipefail
if [ -z "${BRINDLE_PRIVATE_SHM:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private env BRINDLE_PRIVATE_SHM=1 \
        bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' with-private-shm "$@"
fi
exec "$@"
