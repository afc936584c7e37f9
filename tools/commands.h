// SPDX-License-Identifier: GPL-3.0-or-later
// The subcommands of the companion tool; each takes the arguments after its own name and
// returns the process exit status.
#pragma once

#include <string>

int perftCommand(int argc, char** argv);
int benchCommand(int argc, char** argv);
int evalCommand(int argc, char** argv);
int threadsCommand(int argc, char** argv);
int soakCommand(int argc, char** argv);
int matchCommand(int argc, char** argv);
int speedCommand(int argc, char** argv);
int endgamesCommand(int argc, char** argv);
int probespeedCommand(int argc, char** argv);
int analyseCommand(int argc, char** argv);
int epdCommand(int argc, char** argv);

// The path of this tool itself ("quelmar-tool" when the system cannot tell) and its directory,
// beside which the ready-to-run directory run/ lies.
std::string toolPath();
std::string toolDirectory();
