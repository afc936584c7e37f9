// The subcommands of the companion tool; each takes the arguments after its own name and
// returns the process exit status.
#pragma once

int perftCommand(int argc, char** argv);
int benchCommand(int argc, char** argv);
int evalCommand(int argc, char** argv);
int threadsCommand(int argc, char** argv);
int soakCommand(int argc, char** argv);
int matchCommand(int argc, char** argv);
int speedCommand(int argc, char** argv);
int endgamesCommand(int argc, char** argv);
int probespeedCommand(int argc, char** argv);
