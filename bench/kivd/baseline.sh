#!/usr/bin/env bash
# The other kivd that KIVD_BENCH_BASELINE names, for the scripts of bench/kivd that set one beside
# the build's; source it, then:
#   kivd_baseline SPEC   SPEC a kivd binary, or a commit that bench/kivd/build-baseline builds
# sets baseline_binary (an absolute path) and baseline_name (for the report), or says why not and
# returns 1. A second call with a commit reuses its build.

# shellcheck disable=SC2034 # set for the caller
kivd_baseline() {
  local spec=$1 here log
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  if [ -f "$spec" ] && [ -x "$spec" ]; then
    baseline_name=$spec
    baseline_binary=$(realpath "$spec")
    return 0
  fi
  baseline_name="kivd of $(git -C "$here" rev-parse --short "$spec^{commit}" 2>/dev/null || echo "$spec")"
  # The build's progress goes to a terminal only, not into the report of scripts/bench.
  log=/dev/stderr
  [ -t 2 ] || log=/dev/null
  baseline_binary=$("$here/build-baseline" "$spec" 2>"$log") || {
    echo "bench/kivd: cannot build kivd from $spec (bench/kivd/build-baseline $spec tells why)"
    return 1
  }
  baseline_binary=$(realpath "$baseline_binary")
}
