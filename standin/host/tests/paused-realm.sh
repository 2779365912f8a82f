#!/usr/bin/env bash
# The realm script with pauses, so that a test can interrupt kovohost at a moment it chooses:
# KOVO_TEST_START_PAUSE seconds after a start, KOVO_TEST_STOP_PAUSE seconds before a stop
# (which first leaves DIR/stopping behind). KOVO_TEST_REALM_SCRIPT names the real script.
# Each run appends its blocked-signal mask (the SigBlk line of its status) to
# KOVO_TEST_SIGNAL_MASKS, so that a test sees which signals the script and its KDC can get.
set -euo pipefail
grep '^SigBlk:' "/proc/$$/status" >>"$KOVO_TEST_SIGNAL_MASKS"
case "${1:-}" in
  start) "$KOVO_TEST_REALM_SCRIPT" "$@"; sleep "${KOVO_TEST_START_PAUSE:-0}" ;;
  stop) touch "$2/stopping"; sleep "${KOVO_TEST_STOP_PAUSE:-0}"; exec "$KOVO_TEST_REALM_SCRIPT" "$@" ;;
  *) exec "$KOVO_TEST_REALM_SCRIPT" "$@" ;;
esac
