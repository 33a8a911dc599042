#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (1024x768, 24 bits), which
# goes away when the command ends. The test phases and the benchmarks start
# theirs through here.
#   bash scripts/with-xserver.sh <first display number to try> <command...>
# The server never resets (-noreset). By default an X server resets when its
# last client leaves, and a client that connects during the reset is turned
# away: a test that opened the display just as another test closed the last
# connection failed with "Failed to open display".
set -euo pipefail
first=$1
shift
exec xvfb-run -a -n "$first" -s "-screen 0 1024x768x24 -noreset" "$@"
