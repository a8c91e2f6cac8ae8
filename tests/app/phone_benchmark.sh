#!/usr/bin/env bash
# Benchmark of the phone program (not a test; run by hand after a build):
#   exec -> phone window shown, exec -> registered (provisioning on loopback included),
#   resident memory 10 s after registration, CPU time of a minute of an idle registered phone.
# The phone runs on a virtual screen (Xvfb) against scripts/local-stack. It takes SIP port 5060:
# on a shared machine run it in a network namespace of its own, e.g.
#   unshare -n bash -c 'ip link set lo up && tests/app/phone_benchmark.sh'
# usage: phone_benchmark.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
idle=${2:-60}
screen=800x600x24
# shellcheck source=tests/app/desktop_rig.sh
. "$root/tests/app/desktop_rig.sh"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

# Writes the time (ms) at which the next window is mapped on the screen into FILE. The X server
# tells as it happens, so no polling sits between the phone and its measurement.
watch_first_map() {
  stdbuf -oL xev -root -event substructure 2>/dev/null | while read -r line; do
    case $line in MapNotify*) now_ms >"$1"; break ;; esac
  done
}

# Writes the time (ms) at which the provider hears of the next registration into FILE. tail
# follows the report file by inotify, so neither watcher takes the CPU from the phone meanwhile.
watch_next_registration() {
  touch "$work/stack/reports.txt"
  tail -n0 -F "$work/stack/reports.txt" 2>/dev/null | while read -r line; do
    case $line in *sipstatus=200*) now_ms >"$1"; break ;; esac
  done
}

# One start of the phone on the profile; prints "window_ms registered_ms" and leaves it running.
start_phone() {
  local profile=$1 t0 watchers=()
  rm -f "$work/mapped" "$work/registered"
  watch_first_map "$work/mapped" &
  watchers+=($!)
  watch_next_registration "$work/registered" &
  watchers+=($!)
  sleep 0.5
  t0=$(now_ms)
  "$phone" --profile "$profile" --provider "$provider" >>"$work/phone.out" 2>>"$work/phone.err" &
  phone_pid=$!
  pids+=($phone_pid)
  while [ ! -s "$work/mapped" ] || [ ! -s "$work/registered" ]; do
    [ $(($(now_ms) - t0)) -lt 30000 ] || { echo "the phone did not come up within 30 s" >&2; exit 1; }
    sleep 0.1
  done
  # The watchers' readers have ended; their writers end with the pipes.
  pkill -P "${watchers[0]}" 2>/dev/null || true
  pkill -P "${watchers[1]}" 2>/dev/null || true
  echo "$(($(cat "$work/mapped") - t0)) $(($(cat "$work/registered") - t0))"
}

start_phone "$work/profile" >"$work/first"
read -r first_window first_registered <"$work/first"
sleep 10
rss_kib=$(awk '/VmRSS/ {print $2}' "/proc/$phone_pid/status")
c0=$(ticks "$phone_pid")
sleep "$idle"
c1=$(ticks "$phone_pid")
kill "$phone_pid"; wait "$phone_pid" 2>/dev/null || true

# A second start: the user key exists, so this is the everyday start.
start_phone "$work/profile" >"$work/again"
read -r again_window again_registered <"$work/again"
sleep 10
again_rss_kib=$(awk '/VmRSS/ {print $2}' "/proc/$phone_pid/status")
kill "$phone_pid"; wait "$phone_pid" 2>/dev/null || true

cpu_ms=$(((c1 - c0) * 1000 / hz))
echo "first start (creates the user key): window ${first_window} ms, registered ${first_registered} ms"
echo "second start:                       window ${again_window} ms, registered ${again_registered} ms"
echo "resident memory 10 s after registration: first start $((rss_kib / 1024)) MiB (${rss_kib} KiB)," \
  "second start $((again_rss_kib / 1024)) MiB (${again_rss_kib} KiB)"
awk -v ms="$cpu_ms" -v s="$idle" 'BEGIN { printf "idle CPU: %d ms in %d s = %.3f %%\n", ms, s, ms / (s * 10) }'
