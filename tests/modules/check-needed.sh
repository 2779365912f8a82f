#!/usr/bin/env bash
# check-needed.sh MODULE.so [LIBRARY...]
# Checks a built module with readelf: its NEEDED entries are exactly LIBRARY... (a sanitizer
# build's runtime libraries aside), and it carries neither a RUNPATH nor an RPATH: the process
# that loads the module provides the libraries.
set -euo pipefail
so=$1; shift
file=$(basename "$so")
fail() { echo "check-needed $file: $*" >&2; exit 1; }

dynamic=$(readelf -d "$so")
want=$(printf '%s\n' "$@" | sort)
got=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
      grep -Ev '^lib(asan|ubsan|tsan|lsan)\.so' | sort)
[ "$got" = "$want" ] || fail "needs '$(echo $got)', expected '$(echo $want)'"
paths=$(echo "$dynamic" | grep -E '\((RUNPATH|RPATH)\)' || true)
[ -z "$paths" ] || fail "carries a search path: $(echo $paths)"
echo "check-needed $file: ok ($(echo $want))"
