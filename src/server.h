// The dedicated server: host, connected players, game rules and the master-server link.
#pragma once

// Runs the dedicated server; returns the process exit status.
int server_main(int argc, char** argv);
