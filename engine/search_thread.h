// "go", "stop" and the search thread.
#pragma once

// The handler of "go"; text is everything after the command word.
void goCommand(const char* text);
// Sets stopFlag and joins the search thread if one exists (it prints its own "bestmove").
void stopSearch();
