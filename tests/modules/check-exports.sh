#!/usr/bin/env bash
# check-exports.sh MODULE.so DEFINED TAG [NAME...]
# Checks a built module with readelf: its soname is its file name, it defines exactly the
# version tags DEFINED (comma-separated, besides the file's own base definition), its dynamic
# symbol table exports exactly NAME... each under TAG, and every other defined dynamic symbol
# is absent.
set -euo pipefail
so=$1; tag=$3; defined_tags=$(echo "$2" | tr , "\n" | sort -u); shift 3
want=$(printf '%s\n' "$@" | sort)
file=$(basename "$so")
fail() { echo "check-exports $file: $*" >&2; exit 1; }

soname=$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "$file" ] || fail "soname is '$soname', expected '$file'"

# Version definitions: index 1 is the file itself, the rest must be TAG alone.
defs=$(readelf -V "$so" | awk '/Version definition section/{d=1;next} /Version needs section/{d=0} d && /Name:/ && !/BASE/{print $NF}' | sort -u)
[ "$defs" = "$defined_tags" ] || fail "version tags are '$(echo $defs)', expected '$(echo $defined_tags)'"

# Defined dynamic symbols (not UND), with their version.
defined=$(readelf -W --dyn-syms "$so" | awk 'NR>3 && $7!="UND" && $8!="" {print $8}' | grep -vxF -f <(echo "$defined_tags") || true)
got=$(echo "$defined" | sed -n 's/@@\{1,2\}.*//p' | sort)
tags=$(echo "$defined" | grep -v "@@$tag\$" | grep . || true)
[ -z "$tags" ] || fail "exported outside $tag: $(echo $tags)"
plain=$(echo "$defined" | grep -v '@' | grep . || true)
[ -z "$plain" ] || fail "unversioned exports: $(echo $plain)"
[ "$got" = "$want" ] || fail "exports '$(echo $got)', expected '$(echo $want)'"
echo "check-exports $file: ok ($(echo $want))"
