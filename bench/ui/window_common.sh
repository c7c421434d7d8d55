# Shared by window_run and window_shot: a throw-away HOME with the settings file of the driver
# (named after the executable), a private runtime folder, and the inner script that plays a tone
# into velmora_test_a while the driver runs. Sourced; expects BUILD.
make_home() { # folder, dpi
  local home=$1/home dpi=$2
  mkdir -p "$home/.local/share/Quorvane/Velmora" "$1/run"
  chmod 700 "$1/run"
  printf '[Display]\nScaling=%s\n[Hints]\nShow style hint=0\n' "$dpi" \
    > "$home/.local/share/Quorvane/Velmora/window_bench.ini"
}

# with_tone <folder> <command...>: runs the command with a tone playing into velmora_test_a.
with_tone() {
  local dir=$1; shift
  # TONE_EFFECTS: further sox effects on the tone (the screenshots pulse it).
  # shellcheck disable=SC2086
  sox -n -r 48000 -c 2 -b 16 "$dir/tone.wav" synth 120 sine 1000 vol 0.5 ${TONE_EFFECTS:-}
  paplay -d velmora_test_a --latency-msec=50 "$dir/tone.wav" &
  local player=$!
  local rc=0
  HOME=$dir/home XDG_DATA_HOME=$dir/home/.local/share XDG_CONFIG_HOME=$dir/home/.config \
    XDG_RUNTIME_DIR=$dir/run QT_QPA_PLATFORM=xcb "$@" || rc=$?
  kill "$player" 2>/dev/null; wait "$player" 2>/dev/null || true
  return $rc
}
