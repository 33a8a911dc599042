#!/usr/bin/env bash
# Installs what is missing, builds, and starts a local match: the server with
# the bundled scripts and map on port 7777, and a client joined to it when a
# display is present. Ctrl+C stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build
cd build/game
../src/server 7777 &
server_pid=$!
trap 'kill -INT $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT INT TERM
if [ -n "${DISPLAY:-}" ]; then
  sleep 1
  ../src/client "bf://127.0.0.1:7777"
else
  echo "No display: the server runs alone (connect a client to 127.0.0.1:7777)."
  wait $server_pid
fi
