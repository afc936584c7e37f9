// SPDX-License-Identifier: GPL-3.0-or-later
// FEN set-up from any bytes (standard and Chess960), then what the engine does with a position it accepted: list the
// legal moves, make and unmake each, and evaluate. The search refuses illegal positions (a king
// missing or doubled, the side not to move in check), so only legal ones are evaluated.
#include "board/fen.h"
#include "board/makemove.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "fuzz/fuzz_support.h"
#include "movegen/check.h"
#include "movegen/picker.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    fuzzInitTables();
    static Position pos;
    static RootMoveList moves;
    const std::string text = fuzzText(data, size);
    // Every text is read twice: as standard chess and as Chess960, whose castling field names
    // rooks by their files.
    for (const bool chess960 : {false, true}) {
        try {
            setPositionFromFen(pos, text.c_str(), chess960);
            const bool evaluable = isLegalPosition(pos);
            if (evaluable)
                (void)evaluate(pos);
            buildLegalMoves(pos, moves);
            for (int i = 0; i < moves.count; ++i)
                if (makeMove(pos, moves.entries[i].move)) {
                    if (evaluable)
                        (void)evaluate(pos);
                    unmakeMove(pos);
                }
        } catch (const FatalExit&) {
        }
    }
    return 0;
}
