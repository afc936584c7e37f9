// SPDX-License-Identifier: GPL-3.0-or-later
// Standard algebraic notation (SAN) for the game files: reading and writing moves as players and
// GUIs write them, a FEN check that refuses what the engine's reader would fail on, and the
// position fields as text. Built on the engine's own legal move generator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "board/move.h"
#include "board/position.h"

namespace games {

// The legal moves of the position in generator order.
std::vector<Move> legalMoves(Position& pos);
// The SAN of a legal move: "Nbd7", "exd6", "O-O", "e8=Q", with "+" or "#".
std::string moveToSan(Position& pos, Move move);
// Reads a SAN text as written in game files and suites: check and mate signs, "!" and "?"
// suffixes, "e.p.", "0-0" for "O-O", a promotion with or without "=". Returns 0 and a reason
// ("illegal move Nf3", "ambiguous move Nd7", "unreadable move x") when no single legal move fits.
Move sanToMove(Position& pos, std::string_view text, std::string& error);
// The legal move with this UCI text ("e2e4", "e7e8q"), or 0.
Move uciToMove(Position& pos, std::string_view text);
std::string moveToUci(Move move);
// Plays a legal move on the position (false when the history stack is full).
bool playMove(Position& pos, Move move);

// Checks the first four FEN fields (placement, side, castling, en passant; the counters may
// follow) for everything the engine needs: eight ranks of eight squares, one king each, no pawn
// on the first or last rank, castling rights that match king and rook, an en passant square on
// the right rank, and the side not to move not in check. Empty when sound, else the reason.
std::string fenProblem(std::string_view fen);
// The position of a FEN that fenProblem accepted.
void setFen(Position& pos, std::string_view fen);
// The FEN of the position ("... w KQkq - 0 1"; the move counters are given).
std::string positionToFen(const Position& pos, int halfmoves, int fullmove);
// The piece placement field alone.
std::string placementOf(const Position& pos);

}  // namespace games
