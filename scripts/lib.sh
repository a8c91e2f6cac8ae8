# Shared settings of the setup, build and run scripts. Source it; it defines no commands that run.

ZAVOLY_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZAVOLY_BUILD=${ZAVOLY_BUILD:-$ZAVOLY_ROOT/build}

PJ_VERSION=2.12.1
PJ_CONFIGURE_FLAGS=(
  --disable-video --disable-v4l2 --disable-sdl --disable-ffmpeg --disable-openh264
  --disable-libyuv --disable-libwebrtc --disable-opus --disable-bcg729 --disable-silk
  --disable-upnp --disable-ilbc-codec --disable-g7221-codec
  --with-external-gsm --with-external-speex --disable-libsrtp --enable-epoll
)
PJ_CFLAGS="-O2 -fPIC"
# The AddressSanitizer variant of the stack, for the engine tests built with ZAVOLY_ASAN.
PJ_ASAN_CFLAGS="-O1 -g -fPIC -fsanitize=address -fno-omit-frame-pointer"

# The cache key covers everything that changes the built stack: version, flags, our config_site.h
# and our patches. Argument: the CFLAGS of the variant.
pj_cache_key() {
  { echo "$PJ_VERSION"; printf '%s\n' "${PJ_CONFIGURE_FLAGS[@]}"; echo "$1"
    cat "$ZAVOLY_ROOT/scripts/pjproject/config_site.h" "$ZAVOLY_ROOT"/scripts/pjproject/patches/*.patch
  } | sha256sum | cut -c1-12
}

ZAVOLY_DEPS=${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/zavoly-deps
PJ_PREFIX=$ZAVOLY_DEPS/pjproject-$PJ_VERSION-$(pj_cache_key "$PJ_CFLAGS")
PJ_ASAN_PREFIX=$ZAVOLY_DEPS/pjproject-$PJ_VERSION-asan-$(pj_cache_key "$PJ_ASAN_CFLAGS")

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Configures and builds the whole tree (the SIP stack comes from the cache).
build_tree() {
  cmake -S "$ZAVOLY_ROOT" -B "$ZAVOLY_BUILD" -G Ninja -DCMAKE_PREFIX_PATH="$PJ_PREFIX" "$@" >/dev/null
  cmake --build "$ZAVOLY_BUILD"
}

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }
