// Client start-up and the application loop (GameManager).
#pragma once

// Runs the client; returns the process exit status.
int client_main(int argc, char** argv);
