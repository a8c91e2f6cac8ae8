# What the phone's benchmark scripts share, sourced by them: the local stack (scripts/local-stack),
# a virtual screen (Xvfb) as DISPLAY, and a clean-up that stops both. Before sourcing, set `root`
# (the source tree), `build` (the build tree) and `screen` (Xvfb's WIDTHxHEIGHTxDEPTH).
# Sets `work` (a scratch folder, removed at exit), `provider` (host:port), `phone` (the program),
# and `pids` (processes stopped at exit, last first).
phone="$build/app/zavoly"
work=$(mktemp -d /tmp/zavoly-bench-XXXXXX)

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ZAVOLY_BUILD="$build" "$root/scripts/local-stack" "$work/stack" --parent $$ &
pids+=($!)
for _ in $(seq 600); do [ -e "$work/stack/ready" ] && break; sleep 0.1; done
[ -e "$work/stack/ready" ] || { echo "the local stack did not start" >&2; exit 1; }
provider="127.0.0.1:$(cat "$work/stack/provider.port")"

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
