#!/usr/bin/env bash
# check-needed.sh [--sanitized] MODULE.so [LIBRARY...]
# Checks a built module with readelf: its NEEDED entries are exactly LIBRARY..., and it carries
# neither a RUNPATH nor an RPATH: the process that loads the module provides the libraries.
# --sanitized (a sanitizer build): the sanitizer's runtime and the C++ runtime libraries it
# brings along are not counted.
set -euo pipefail
runtime='^$'
if [ "${1:-}" = --sanitized ]; then
  runtime='^(lib(asan|ubsan|tsan|lsan)\.so\.[0-9]+|libstdc\+\+\.so\.6|libm\.so\.6|libgcc_s\.so\.1)$'
  shift
fi
so=$1; shift
file=$(basename "$so")
fail() { echo "check-needed $file: $*" >&2; exit 1; }

dynamic=$(readelf -d "$so")
want=$(printf '%s\n' "$@" | sort)
got=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
      { grep -Ev "$runtime" || true; } | sort)
[ "$got" = "$want" ] || fail "needs '$(echo $got)', expected '$(echo $want)'"
paths=$(echo "$dynamic" | grep -E '\((RUNPATH|RPATH)\)' || true)
[ -z "$paths" ] || fail "carries a search path: $(echo $paths)"
echo "check-needed $file: ok ($(echo $want))"
