#!/usr/bin/python3
# A noisy neighbour for the many-rounds check: keeps binding thousands of UDP
# sockets to port 0 (the kernel hands out ports of its ephemeral range) and
# closing them again, a tenth of a second apart, the way a busy machine's other
# programs use ports. A test that picks a port by probing and binds it later
# loses it to this.
import resource
import socket
import sys
import time

count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft < count + 64:
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))
    count = min(count, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 64)

while True:
    held = []
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("0.0.0.0", 0))
        except OSError:
            s.close()
            break
        held.append(s)
    time.sleep(0.1)
    for s in held:
        s.close()
    time.sleep(0.1)
