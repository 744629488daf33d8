#!/usr/bin/env bash
# Runs a private sound server in the foreground until it is stopped:
#   tools/sound-server.sh pulseaudio|pipewire DIR SINK
# Everything it keeps (runtime, configuration, state, home, logs) lives in
# DIR, which should be fresh. The server's only sink is a null sink named
# SINK at 48000 Hz; clients reach it through the PulseAudio protocol at
# unix:DIR/native. DIR/ready appears once a client can play into SINK.
#
# One process group holds the whole server, so a caller can freeze, thaw or
# kill it at once (kill -STOP -PGID); TERM stops it cleanly. PipeWire's
# session manager may die alone, as on a desktop (its pid is in
# DIR/wireplumber.pid): the server runs on, and USR1 to this script (its pid
# in DIR/server.pid) starts it again. The test
# environment and the server-loss tests both start their servers here.
set -uo pipefail
server=${1:?server: pulseaudio or pipewire}
dir=${2:?folder}
sink=${3:?sink name}
dir=$(cd "$dir" && pwd) || exit 1
# A server address is a whitespace-separated list, and PulseAudio's module
# arguments split on it too: such a folder cannot be reached at all.
case "$dir" in
  *[[:space:]]*)
    echo "sound-server: the folder '$dir' holds whitespace, which a sound server's address cannot; use another" >&2
    exit 2
    ;;
esac
socket="$dir/native"
# A server killed outright leaves its sockets behind; a restart in the same
# folder begins with none (configuration and state are kept).
rm -rf "$dir/runtime" "$dir/ready" "$dir/native" "$dir/bus"
mkdir -p "$dir/runtime" "$dir/config" "$dir/state" "$dir/home"
chmod 700 "$dir/runtime"
export XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
export XDG_STATE_HOME="$dir/state" HOME="$dir/home"
export PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state"
export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
export PULSE_SERVER="unix:$socket"

children=()
stop_children() {
  local i
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do
    kill -TERM "${children[i]}" 2>/dev/null
    wait "${children[i]}" 2>/dev/null
  done
}
trap 'stop_children; exit 0' TERM INT
trap stop_children EXIT

# Waits up to 10 s for COMMAND to succeed while the child PID lives.
wait_for() {
  local pid=$1 i
  shift
  for i in $(seq 1 200); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

fail() {
  echo "sound-server: $server did not start ($1); its logs:" >&2
  tail -n 20 "$dir"/*.log >&2
  exit 1
}

case "$server" in
  pulseaudio)
    # -n: no default script, so nothing but these modules is loaded; the
    # stream-restore one, as on desktops, keeps the levels of earlier streams.
    # No memfd: this server version aborts (memblock.c, n_imported) when it
    # passes a player's memfd blocks on to a monitor recorder, which every
    # sound test has running; POSIX shared memory does not trip it.
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --enable-memfd=no \
      --load="module-null-sink sink_name=$sink rate=48000" \
      --load="module-stream-restore" \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
      >"$dir/pulseaudio.log" 2>&1 &
    children+=($!)
    wait_for "${children[0]}" pactl info || fail "no answer at $socket"
    ;;
  pipewire)
    # The null sink belongs to the graph itself, so it outlives a restart
    # of the protocol server (a sink loaded through pactl would not).
    mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" \
             "$XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf.d"
    cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/null-sink.conf" <<EOF
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "$sink"
      node.description = "$sink"
      media.class = Audio/Sink
      audio.rate = 48000
      audio.position = [ FL FR ]
      monitor.channel-volumes = true
      object.linger = true
    }
  }
]
EOF
    cat >"$XDG_CONFIG_HOME/pipewire/pipewire-pulse.conf.d/socket.conf" <<EOF
pulse.properties = {
  server.address = [ "unix:$socket" ]
}
EOF
    # WirePlumber wants a session bus; a private one, so nothing else on
    # the machine sees or disturbs this server.
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$dir/bus" \
      >"$dir/dbus.log" 2>&1 &
    children+=($!)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    wait_for "${children[0]}" test -S "$dir/bus" || fail "no session bus"
    pipewire >"$dir/pipewire.log" 2>&1 &
    children+=($!)
    wait_for "${children[1]}" test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "no graph"
    # The monitor recorders ask for 10 ms, which would shrink the graph's
    # period to 256 frames; a loaded 2-core machine then misses cycles and
    # the recordings hold gaps the player never made.
    pw-metadata -n settings 0 clock.force-quantum 1024 >/dev/null 2>&1 ||
      fail "cannot fix the quantum"
    wireplumber >"$dir/wireplumber.log" 2>&1 &
    children+=($!)
    echo "$!" >"$dir/wireplumber.pid"
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
    children+=($!)
    wait_for "${children[3]}" pactl info || fail "no answer at $socket"
    # The session manager makes the sink the default once it has seen it.
    wait_for "${children[2]}" sh -c "pactl get-default-sink | grep -qx '$sink'" ||
      fail "$sink never became the default sink"
    ;;
  *)
    echo "sound-server: unknown server '$server' (pulseaudio or pipewire)" >&2
    exit 2
    ;;
esac
pactl set-default-sink "$sink" >/dev/null 2>&1
# What the server cannot run without: all but PipeWire's session manager.
essential=("${children[@]}")
if [ "$server" = pipewire ]; then
  essential=("${children[0]}" "${children[1]}" "${children[3]}")
  trap 'wireplumber >>"$dir/wireplumber.log" 2>&1 & children+=($!); echo "$!" >"$dir/wireplumber.pid"' USR1
fi
echo "$$" >"$dir/server.pid"
touch "$dir/ready"
while true; do
  wait -n "${essential[@]}"
  # A trapped signal ends the wait too; only a process that ended ends it all.
  for pid in "${essential[@]}"; do
    kill -0 "$pid" 2>/dev/null || break 2
  done
done
echo "sound-server: a process of $server ended" >&2
exit 1
