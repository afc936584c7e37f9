// SPDX-License-Identifier: GPL-3.0-or-later
// Move texts: the first line is a FEN (or empty for the start position), the rest a move list
// as it follows "moves" in a "position" command.
#include "board/fen.h"
#include "board/play.h"
#include "board/position.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    fuzzInitTables();
    static Position pos;
    const std::string text = fuzzText(data, size);
    const std::size_t end  = text.find('\n');
    try {
        if (end == std::string::npos || end == 0)
            setInitialPosition(pos);
        else
            setPositionFromFen(pos, text.substr(0, end).c_str());
        playMoves(pos, end == std::string::npos ? "" : text.c_str() + end + 1);
    } catch (const FatalExit&) {
    }
    return 0;
}
