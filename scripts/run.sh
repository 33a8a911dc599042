#!/usr/bin/env bash
# Installs what is missing, builds the two programs and the game data, and
# starts a local match: the server with the bundled scripts and map on port
# 7777, and a client joined to it when a display is present. Ctrl+C stops the
# server (and closing the client ends the match).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== Checking the Debian packages the game needs (missing ones are installed; needs root or sudo)"
bash scripts/install-deps.sh

# Only what a match needs: the tests are built by scripts/test.sh.
if [ ! -f build/build.ninja ]; then
  echo "== Configuring the build in build/"
  cmake -S . -B build -G Ninja >/dev/null
fi
echo "== Building the server, the client and the game data (the first build takes several minutes)"
cmake --build build -j"$(nproc)" --target server client game_data

cd build/game
log=$(mktemp)
echo "== Starting the server on UDP port 7777 (its console below)"
../src/server 7777 > >(tee "$log") 2>&1 &
server_pid=$!
trap 'kill -INT $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; rm -f "$log"' EXIT INT TERM

# The server goes on without a network host when the port is taken.
for _ in $(seq 50); do
  grep -q "Running Brackenfall on" "$log" && break
  sleep 0.1
done
sleep 0.5
if grep -q "Could not initialize host" "$log"; then
  echo "UDP port 7777 is in use (another server running?): stop it and start again." >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  # Without a sound device every sound the game plays would print an OpenAL
  # error; OpenAL Soft's null output plays silently instead.
  pulse="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native"
  if [ -z "${ALSOFT_DRIVERS:-}" ] && [ ! -d /dev/snd ] && [ ! -S "$pulse" ] && [ -z "${PULSE_SERVER:-}" ]; then
    echo "== No sound device found: the game plays silently"
    export ALSOFT_DRIVERS=null
  fi
  cat <<'EOF'
== Starting the client, joined to 127.0.0.1:7777
   1 or 2: join the Greenites or the Bluekins; W A S D: walk; Space: jump;
   mouse: aim, left button: use the tool; 1-5: pickaxe, blocks, handgun,
   Lazer, RPG; T: chat; V: quick chat; Tab: scores; E: camera behind you;
   Escape then Y: leave the game, Escape in the menu: quit.
   Settings and keys: build/game/config.txt.
EOF
  ../src/client "bf://127.0.0.1:7777"
else
  echo "No display: the server runs alone (connect a client to 127.0.0.1:7777; Ctrl+C stops it)."
  wait $server_pid
fi
