#!/usr/bin/env bash
# Benchmark of the first service page (not a test; run by hand after a build): resident memory of
# the registered phone before the first page and with it shown, and the time from choosing the
# service to the provider having the page's form post (the web engine started, the page window
# created and its request sent).
# The phone runs on a virtual screen (Xvfb) against scripts/local-stack and is driven with real X
# input. It takes SIP port 5060: on a shared machine run it in a network namespace of its own, e.g.
#   unshare -n bash -c 'ip link set lo up && tests/app/service_page_benchmark.sh'
# usage: service_page_benchmark.sh [BUILD_DIR] [SCREENSHOT]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shot=${2:-}
screen=1024x768x24
# shellcheck source=tests/app/desktop_rig.sh
. "$root/tests/app/desktop_rig.sh"

snap() { [ -z "$shot" ] || xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shot"; }
rss_mib() { awk '/VmRSS/ {printf "%d", $2 / 1024}' "/proc/$1/status"; }
posts() { curl -s "http://$provider/admin/requests" | grep -c '^POST /services/' || true; }
wait_for() { # 'CONDITION', evaluated until it holds; at most 30 s
  local t0; t0=$(now_ms)
  until eval "$1"; do
    [ $(($(now_ms) - t0)) -lt 30000 ] || { echo "timed out waiting for: $1" >&2; snap; exit 1; }
    sleep 0.02
  done
}

"$phone" --profile "$work/profile" --provider "$provider" 2>>"$work/phone.err" &
phone_pid=$!
pids+=($phone_pid)
wait_for 'grep -qs "sipstatus=200" "$work/stack/reports.txt"'
# The first start offers the test call: its OK button (template 108: 186 x 94 units, OK at
# 78,79 50x14) closes it.
click_at() { # WINDOW X Y WIDE HIGH, a point in template units
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + WIDTH * $2 / $4)) $((Y + HEIGHT * $3 / $5)) click 1
}
welcome() { xdotool search --onlyvisible --name 'First Time Test' 2>/dev/null | head -n1; }
wait_for '[ -n "$(welcome)" ]'
click_at "$(welcome)" 103 86 186 94
wait_for '[ -z "$(welcome)" ]'
sleep 10
before=$(rss_mib "$phone_pid")

# The menu button of the phone window (template 103: 87 x 184 units, the button at 60,73 23x15),
# then Services > the first service by keyboard.
click_at "$(xdotool search --onlyvisible --name '^ZAVOLY$' | head -n1)" 715 805 870 1840
sleep 1
xdotool key Down Down Down Down Right
sleep 0.5
[ -z "${ZAVOLY_BENCH_MENU_SHOT:-}" ] || { xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$ZAVOLY_BENCH_MENU_SHOT"; }
t0=$(now_ms)
xdotool key Return
wait_for '[ "$(posts)" -ge 1 ]'
posted=$(($(now_ms) - t0))
sleep 10
after=$(rss_mib "$phone_pid")
snap

echo "resident memory, registered, before the first service page: ${before} MiB"
echo "resident memory 10 s after the first service page showed: ${after} MiB"
echo "first service page: its form post reached the provider ${posted} ms after choosing it"
