#!/bin/sh
# Runs a test in a mount namespace of its own, where it may make a read-only
# bind mount without touching the system's mounts. Where no namespace can be
# made (no privilege for it), the test is reported skipped.
#   in_own_mount_namespace.sh PROGRAM [ARGUMENTS...]
if ! unshare -m --propagation private true 2>/dev/null; then
    echo "no mount namespace of its own can be made here" >&2
    exit 77
fi
ZENTORRA_OWN_MOUNT_NAMESPACE=1 exec unshare -m --propagation private "$@"
