#!/bin/sh
# The analog key page beside its floors: page_idle_cpu --pages analog, poll_floor (the blocking
# floor: the read on the window's thread) and poll_floor --worker 1 (the non-blocking floor: the
# read handed to one worker thread and its reply posted back), run one after the other under one
# X server, alternating, on the same cores, for the demo profile (two keys sweep) and for a
# resting copy of it (no key moves). Prints each run, the three medians of each case and two
# ratios against the non-blocking floor, the fair one for a program that never blocks its window:
# page / non-blocking floor and blocking floor / non-blocking floor.
#
#   bench/poll_floor_ratio.sh [build dir] [runs] [seconds] [cores] [display]
#
# Defaults: build, 3 runs, 10 s a run, cores 0,1, display :95. Xvfb must be installed; the two
# programs are built by `cmake --build build --target page_idle_cpu poll_floor`.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
runs=${2:-3}
seconds=${3:-10}
cores=${4:-0,1}
display=${5:-:95}
case $build in /*) ;; *) build=$here/$build ;; esac

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The resting case: the demo devices with the keys' own travel switched off.
sed 's/"demo_travel": *true/"demo_travel": false/' "$here/hidsim/profiles/demo.json" >"$work/resting.json"
if ! grep -q '"demo_travel": false' "$work/resting.json"; then
  echo "the demo profile no longer names demo_travel" >&2
  exit 1
fi

Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
tries=0
until DISPLAY=$display xdpyinfo >/dev/null 2>&1 || [ $tries -ge 50 ]; do
  tries=$((tries + 1))
  sleep 0.1
done

# One run of a program: its share of a core (the number of its last "% of a core" line).
share() {
  DISPLAY=$display QT_QPA_PLATFORM=xcb QUVO_HIDSIM_PROFILE=$1 taskset -c "$cores" "$2" --seconds "$seconds" $3 \
    2>/dev/null | awk '/% of a core/ { v = $2 } END { if (v == "") exit 1; print v }'
}

median() {
  tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "$runs alternating runs of $seconds s on cores $cores, display $display; load $(cut -d' ' -f1-3 /proc/loadavg)"
for case in moving resting; do
  profile=$here/hidsim/profiles/demo.json
  [ $case = resting ] && profile=$work/resting.json
  pages= blockings= floors=
  run=1
  while [ $run -le "$runs" ]; do
    page=$(share "$profile" "$build/bench/page_idle_cpu" "--pages analog")
    blocking=$(share "$profile" "$build/bench/poll_floor" "")
    floor=$(share "$profile" "$build/bench/poll_floor" "--worker 1")
    echo "  $case run $run: page $page %, blocking floor $blocking %, non-blocking floor $floor %"
    pages="$pages $page" blockings="$blockings $blocking" floors="$floors $floor"
    run=$((run + 1))
  done
  page=$(echo "$pages" | median)
  blocking=$(echo "$blockings" | median)
  floor=$(echo "$floors" | median)
  awk -v c=$case -v p="$page" -v b="$blocking" -v f="$floor" 'BEGIN {
    printf "%-8s page %6.2f %%  blocking floor %6.2f %%  non-blocking floor %6.2f %%", c, p, b, f
    printf "  page/non-blocking %.2f  blocking/non-blocking %.2f\n", (f > 0 ? p / f : 0), (f > 0 ? b / f : 0)
  }'
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
