// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the move-generation tests: tables set up as the engine does, positions from
// FEN, moves found by their text, and field-by-field comparison of positions.
#pragma once

#include "board/fen.h"
#include "board/makemove.h"
#include "board/position.h"
#include "board/tables.h"
#include "board/text.h"
#include "movegen/generate.h"
#include "movegen/picker.h"
#include "tests/board_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace movegen_test {

using support::initTablesOnce;
using support::moveText;
using support::START_FEN;
inline constexpr const char* KIWIPETE =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Positions are large (the history is inside): keep them off the stack.
inline std::unique_ptr<Position> fenPosition(const char* fen) {
    initTablesOnce();
    auto pos = std::make_unique<Position>();
    setPositionFromFen(*pos, fen);
    return pos;
}

// Every pseudo-legal move, tactical ones first, in generation order.
inline std::vector<Move> pseudoLegalMoves(const Position& pos) {
    auto list = std::make_unique<MoveList>();
    std::vector<Move> moves;
    generateCaptures(pos, *list);
    moves.assign(list->moves, list->moves + list->count);
    generateQuiets(pos, *list);
    moves.insert(moves.end(), list->moves, list->moves + list->count);
    return moves;
}

// The generated move with this text; the test fails when there is none.
inline Move findMove(const Position& pos, const std::string& text) {
    for (Move m : pseudoLegalMoves(pos))
        if (moveText(m) == text)
            return m;
    ADD_FAILURE() << "no move " << text;
    return 0;
}

inline std::vector<Move> legalMoves(Position& pos) {
    auto list = std::make_unique<RootMoveList>();
    buildLegalMoves(pos, *list);
    std::vector<Move> moves;
    for (int i = 0; i < list->count; ++i)
        moves.push_back(list->entries[i].move);
    return moves;
}

// Equal in every field that holds meaning: everything up to the history, and the history entries
// in use (entries above `ply` are scratch space for the next move).
inline bool samePosition(const Position& a, const Position& b) {
    constexpr std::size_t scalars = offsetof(Position, phase) + sizeof(int);
    if (std::memcmp(&a, &b, scalars) != 0 || a.ply != b.ply)
        return false;
    return a.ply <= 0
           || std::memcmp(a.history, b.history, sizeof(HistoryEntry) * std::size_t(a.ply)) == 0;
}

inline std::uint64_t perft(Position& pos, int depth) {
    if (depth == 0)
        return 1;
    MoveList list;
    list.stage          = 0;
    std::uint64_t nodes = 0;
    while (nextMove(pos, list)) {
        nodes += perft(pos, depth - 1);
        unmakeMove(pos);
    }
    return nodes;
}

}  // namespace movegen_test
