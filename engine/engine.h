// SPDX-License-Identifier: GPL-3.0-or-later
// The engine process: start-up, the command loop on standard input, and the handlers of the
// commands that the loop answers itself.
#pragma once

struct Position;

// The name that "uci" and "--version" print. The build reads the version from this line.
constexpr const char* ENGINE_NAME = "Quelmar 1.2a Lin32";

// The current position: set by "position", searched by "go", printed by "debug". Owned by the
// main thread.
extern Position* currentPosition;

// The start-up sequence; runs the main loop and returns only after "quit" (or end of input).
void engineStart();
// The start-up sequence without running the loop: for drivers that feed command lines to
// handleCommandLine themselves. "quit" releases what it made.
void engineInit();
// Handles one command line (its terminator may be included). Returns false after "quit".
bool handleCommandLine(const char* line);
void uciCommand();
void positionCommand(const char* text);
void quitCommand();
