// The client's start: builds the GameManager, picks the first scene from the
// command line and runs the loop.
#pragma once

// Runs the client; returns the process exit status.
int client_main(int argc, char** argv);
