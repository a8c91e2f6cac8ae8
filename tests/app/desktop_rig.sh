# What the phone's benchmark scripts share, sourced by them: the local stack (scripts/local-stack),
# a virtual screen (Xvfb) as DISPLAY, and a clean-up that stops them. Before sourcing, set `root`
# (the source tree), `build` (the build tree) and `screen` (Xvfb's WIDTHxHEIGHTxDEPTH).
# Also a session bus and a PulseAudio server reached through ALSA, as on a desktop.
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

# A session bus, as a desktop has one: without it every Qt program spawns dbus-launch at start.
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/bus" ] || { echo "the session bus did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

mkdir -p "$work/sound/home" "$work/sound/run"
cat >"$work/sound/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/sound/native
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=microphone
set-default-sink speaker
set-default-source microphone.monitor
PA
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$work/sound/home/.asoundrc"
HOME="$work/sound/home" XDG_RUNTIME_DIR="$work/sound/run" pulseaudio -n -F "$work/sound/pulse.pa" --daemonize=no \
  --exit-idle-time=-1 --use-pid-file=no --log-target=stderr 2>"$work/sound/pulse.log" &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/sound/native" ] && break; sleep 0.1; done
[ -S "$work/sound/native" ] || { echo "PulseAudio did not start" >&2; exit 1; }
export HOME="$work/sound/home" PULSE_SERVER="unix:$work/sound/native"

now_ms() { local us=${EPOCHREALTIME/./}; echo $((us / 1000)); }
