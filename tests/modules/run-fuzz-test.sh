#!/usr/bin/env bash
# run-fuzz-test.sh RUN_FUZZ: runs tools/run-fuzz over a bin folder with two stand-in fuzz
# targets, one that passes and one that writes a crash input under its artifact prefix and
# fails as libFuzzer does. The run must fail, keep the crash input under the build folder once
# it has ended, and print where it is.
set -euo pipefail
run_fuzz=$1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "run-fuzz-test: $*" >&2; echo "--- output:" >&2; cat "$tmp/out" >&2; exit 1; }
mkdir -p "$tmp/build/bin"
cat >"$tmp/build/bin/fuzz_fine" <<'T'
#!/usr/bin/env bash
echo "#42 DONE"
T
cat >"$tmp/build/bin/fuzz_crashy" <<'T'
#!/usr/bin/env bash
for a in "$@"; do case "$a" in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac; done
printf 'boom' >"${prefix}crash-0001"
echo "==1== ERROR: deadly signal"; echo "Test unit written to ${prefix}crash-0001"
exit 1
T
chmod +x "$tmp/build/bin/fuzz_fine" "$tmp/build/bin/fuzz_crashy"
if "$run_fuzz" "$tmp/build/bin" 1 >"$tmp/out" 2>&1; then fail "a crashing target did not fail the run"; fi
kept="$tmp/build/fuzz-artifacts/fuzz_crashy/crash-0001"
[ -f "$kept" ] || fail "the crash input is not kept at $kept"
[ "$(cat "$kept")" = boom ] || fail "the kept crash input is not the one written"
grep -qxF "fuzz fuzz_crashy: crash input kept: $kept" "$tmp/out" || fail "the kept input's path is not printed"
grep -q '^fuzz fuzz_fine: ok' "$tmp/out" || fail "the passing target is not reported ok"
echo "run-fuzz-test: ok"
