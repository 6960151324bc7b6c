#!/usr/bin/env bash
# Runs a command inside a fresh Wine prefix on a private virtual X display, then tears both
# down (wineserver -k for this prefix only). Usage: with-wine.sh COMMAND [ARGS...]
set -euo pipefail

display=""
for n in $(seq 90 140); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
    display=":$n"
    break
  fi
done
[[ -n $display ]] || { echo "no free X display" >&2; exit 1; }

prefix=$(mktemp -d /tmp/lumenor-wine.XXXXXX)
pulse=$(mktemp -d /tmp/lumenor-pulse.XXXXXX)
pulse_pid=""
# LUMENOR_WINE_MONITORS=2: two monitors side by side, the primary 1920x1080 at the origin and a
# second 1280x1024 right of it. Xvfb shows Wine one monitor whatever its screens; TigerVNC's
# Xvnc makes a RandR output per screen of the layout a VNC client asks for.
monitors=${LUMENOR_WINE_MONITORS:-1}
if [[ $monitors == 2 ]]; then
  command -v Xvnc >/dev/null || { echo "two monitors need Xvnc (tigervnc-standalone-server)" >&2; exit 1; }
  vnc_port=$((5900 + ${display#:}))
  Xvnc "$display" -geometry 1920x1080 -depth 24 -SecurityTypes None -localhost -interface 127.0.0.1 \
    -rfbport "$vnc_port" -nolisten tcp >/dev/null 2>&1 &
else
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
fi
xvfb=$!
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  [[ -z $pulse_pid ]] || kill "$pulse_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$prefix" "$pulse"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X${display#:} ]] && break; sleep 0.05; done
if [[ $monitors == 2 ]]; then
  laid_out=""
  for _ in 1 2 3; do
    node "$(dirname "$0")/vnc_layout.mjs" "$vnc_port" 1920x1080+0+0 1280x1024+1920+0 && laid_out=1 && break
    sleep 0.3
  done
  [[ -n $laid_out ]] || { echo "Xvnc took no two-monitor layout" >&2; exit 1; }
fi

# A PulseAudio null sink gives Wine a default audio endpoint. A private server: its own runtime
# folder, no session bus, no X display to autolaunch one from, anonymous clients (it runs as
# root here, which it only warns about). Without it the audio test fails and says why.
if command -v pulseaudio >/dev/null; then
  mkdir -p "$pulse/pulse"
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$pulse" XDG_RUNTIME_DIR="$pulse" \
    PULSE_RUNTIME_PATH="$pulse/pulse" pulseaudio -n --daemonize=no --use-pid-file=no --exit-idle-time=-1 \
    --load="module-native-protocol-unix auth-anonymous=1" --load="module-null-sink sink_name=lumenor" \
    >"$pulse/log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do [[ -S $pulse/pulse/native ]] && break; sleep 0.05; done
  [[ -S $pulse/pulse/native ]] || { echo "pulseaudio did not start:" >&2; cat "$pulse/log" >&2; }
  export PULSE_SERVER=unix:$pulse/pulse/native
fi

export DISPLAY=$display WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko: they would be downloaded, and the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
(
  # A reg.exe in the working directory would shadow Wine's own.
  cd "$prefix"
  wineboot -i
  # Without a window manager every hide or destroy stalls ~2 s unless Wine manages no windows.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
  wine winecfg -v win10
)
"$@"
