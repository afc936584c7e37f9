// SPDX-License-Identifier: GPL-3.0-or-later
// Move generation on whole bitboards: all pawns step and capture at once by shifting the pawn
// set, and every move is written together with its score. The order of the moves matters, since
// the picker keeps it among equal scores: kinds of move in a fixed order, then from-squares and
// to-squares upwards.
#include "movegen/generate.h"

#include "board/castling.h"
#include "board/makemove.h"
#include "movegen/check.h"
#include "movegen/attacks.h"
#include "movegen/history.h"

namespace {
constexpr Bitboard RANK_2 = RANK_1 << 8;
constexpr Bitboard RANK_7 = RANK_1 << 48;

// Where the next move goes; a generator fills it and hands the count to the list.
struct Writer {
    Move* moves;
    int* scores;
    int count = 0;
    void add(int type, Square from, Square to, int score) {
        moves[count]  = encodeMove(type, from, to);
        scores[count] = score;
        ++count;
    }
    // The four promotions of one pawn move, the most valuable first.
    void addPromotions(Square from, Square to, int victimValue) {
        add(PROMOTE_QUEEN, from, to, victimValue + pieceValue[WHITE_QUEEN]);
        add(PROMOTE_ROOK, from, to, victimValue + pieceValue[WHITE_ROOK]);
        add(PROMOTE_BISHOP, from, to, victimValue + pieceValue[WHITE_BISHOP]);
        add(PROMOTE_KNIGHT, from, to, victimValue + pieceValue[WHITE_KNIGHT]);
    }
};

template <Colour US>
constexpr Bitboard pawnsForward(Bitboard b) {
    return US == WHITE ? b << 8 : b >> 8;
}
// The squares that pawns capture onto towards the h-file (east) and towards the a-file (west),
// and the to - from distance of each; the masks keep a capture from wrapping round the board.
template <Colour US>
constexpr int EAST = US == WHITE ? 9 : -7;
template <Colour US>
constexpr int WEST = US == WHITE ? 7 : -9;
template <Colour US>
constexpr Bitboard pawnsEast(Bitboard b) {
    return US == WHITE ? (b & ~FILE_H) << 9 : (b & ~FILE_H) >> 7;
}
template <Colour US>
constexpr Bitboard pawnsWest(Bitboard b) {
    return US == WHITE ? (b & ~FILE_A) << 7 : (b & ~FILE_A) >> 9;
}

// Pawn captures of one direction, already shifted onto their targets; `delta` = to - from.
template <Colour US>
void addPawnCaptures(const Position& pos, Writer& out, Bitboard targets, int delta) {
    constexpr Bitboard LAST_RANK = US == WHITE ? RANK_8 : RANK_1;
    while (targets) {
        const Square to  = popLowest(targets);
        const int victim = pieceValue[pos.board[to]];
        if (squareBit(to) & LAST_RANK)
            out.addPromotions(to - delta, to, victim);
        else
            out.add(CAPTURE, to - delta, to, victim - pieceValue[WHITE_PAWN]);
    }
}

// A set-up text may name an en-passant square that no double step could have left (wrong rank,
// occupied, or no enemy pawn behind it); such a square offers no capture, so that make-move never
// takes away a pawn that is not there.
template <Colour US>
bool enPassantUsable(const Position& pos) {
    const Square ep     = pos.enPassant;
    const Square victim = US == WHITE ? ep - 8 : ep + 8;
    const int rank      = US == WHITE ? 5 : 2;
    return rankOf(ep) == rank && pos.board[ep] == NO_PIECE && pos.board[victim] == BLACK_PAWN - US;
}

// Each piece of the set, from-squares upwards, to each of its targets in `mask`.
template <typename Attacks, typename Score>
void addPieceMoves(Writer& out, int type, Bitboard pieces, Bitboard mask, Attacks attacks,
                   Score score) {
    while (pieces) {
        const Square from = popLowest(pieces);
        Bitboard targets  = attacks(from) & mask;
        while (targets) {
            const Square to = popLowest(targets);
            out.add(type, from, to, score(from, to));
        }
    }
}

template <Colour US>
int captures(const Position& pos, Move* moves, int* scores) {
    constexpr Bitboard SEVENTH_RANK = US == WHITE ? RANK_7 : RANK_2;
    constexpr int UP                = US == WHITE ? 8 : -8;
    const Bitboard enemy            = pos.bitboards[US ^ 1];
    const Bitboard empty            = ~(pos.bitboards[WHITE] | pos.bitboards[BLACK]);
    const Bitboard pawns            = pos.bitboards[WHITE_PAWN + US];
    Writer out{moves, scores};

    Bitboard targets = pawnsForward<US>(pawns & SEVENTH_RANK) & empty;
    while (targets) {
        const Square to = popLowest(targets);
        out.addPromotions(to - UP, to, 0);
    }
    // Towards the h-file first, then towards the a-file.
    addPawnCaptures<US>(pos, out, pawnsEast<US>(pawns) & enemy, EAST<US>);
    addPawnCaptures<US>(pos, out, pawnsWest<US>(pawns) & enemy, WEST<US>);
    if (pos.enPassant && enPassantUsable<US>(pos)) {
        Bitboard takers = pawnAttacks[US ^ 1][pos.enPassant] & pawns;
        while (takers)
            out.add(EN_PASSANT, popLowest(takers), pos.enPassant, 0);
    }

    const auto victimMinus = [&pos](int moverValue) {
        return [&pos, moverValue](Square, Square to) {
            return pieceValue[pos.board[to]] - moverValue;
        };
    };
    const auto bishop = [&pos](Square s) { return bishopAttacks(pos, s); };
    const auto rook   = [&pos](Square s) { return rookAttacks(pos, s); };
    const auto queen  = [&pos](Square s) { return queenAttacks(pos, s); };
    addPieceMoves(
        out, CAPTURE, pos.bitboards[WHITE_KNIGHT + US], enemy,
        [](Square s) { return knightAttacks[s]; }, victimMinus(300));
    addPieceMoves(out, CAPTURE, pos.bitboards[WHITE_BISHOP + US], enemy, bishop, victimMinus(325));
    addPieceMoves(out, CAPTURE, pos.bitboards[WHITE_ROOK + US], enemy, rook, victimMinus(500));
    addPieceMoves(out, CAPTURE, pos.bitboards[WHITE_QUEEN + US], enemy, queen, victimMinus(975));
    addPieceMoves(
        out, CAPTURE, pos.bitboards[WHITE_KING + US], enemy,
        [](Square s) { return kingAttacks[s]; }, victimMinus(0));
    return out.count;
}

template <Colour US>
int quiets(const Position& pos, Move* moves, int* scores) {
    constexpr Bitboard LAST_RANK  = US == WHITE ? RANK_8 : RANK_1;
    constexpr Bitboard START_RANK = US == WHITE ? RANK_2 : RANK_7;
    constexpr int UP              = US == WHITE ? 8 : -8;
    const Bitboard empty          = ~(pos.bitboards[WHITE] | pos.bitboards[BLACK]);
    const Bitboard pawns          = pos.bitboards[WHITE_PAWN + US];
    Writer out{moves, scores};

    // Steps onto the last rank are promotions and belong to the tactical moves.
    Bitboard targets = pawnsForward<US>(pawns) & empty & ~LAST_RANK;
    while (targets) {
        const Square to = popLowest(targets);
        out.add(QUIET, to - UP, to, historyScore(to - UP, to));
    }
    targets = pawnsForward<US>(pawnsForward<US>(pawns & START_RANK) & empty) & empty;
    while (targets) {
        const Square to = popLowest(targets);
        out.add(QUIET, to - 2 * UP, to, historyScore(to - 2 * UP, to));
    }

    // King side before queen side. The rights are trusted to mean that king and rook stand on
    // their squares, except that a set-up text may grant rights without them; castling with a
    // missing piece would corrupt the board, so their presence is checked as well.
    for (int row = 2 * US; row < 2 * US + 2; ++row) {
        const CastlingRow& castling = pos.castlingSetup.rows[row];
        if ((pos.castling & castling.right) && !(castling.between & ~empty)
            && pos.board[castling.kingFrom] == WHITE_KING + US
            && pos.board[castling.rookFrom] == WHITE_ROOK + US)
            out.add(CASTLE, castling.kingFrom, castling.moveTo,
                    historyScore(castling.kingFrom, castling.moveTo));
    }

    const auto history = [](Square from, Square to) { return historyScore(from, to); };
    const auto bishop  = [&pos](Square s) { return bishopAttacks(pos, s); };
    const auto rook    = [&pos](Square s) { return rookAttacks(pos, s); };
    const auto queen   = [&pos](Square s) { return queenAttacks(pos, s); };
    addPieceMoves(
        out, QUIET, pos.bitboards[WHITE_KNIGHT + US], empty,
        [](Square s) { return knightAttacks[s]; }, history);
    addPieceMoves(out, QUIET, pos.bitboards[WHITE_BISHOP + US], empty, bishop, history);
    addPieceMoves(out, QUIET, pos.bitboards[WHITE_ROOK + US], empty, rook, history);
    addPieceMoves(out, QUIET, pos.bitboards[WHITE_QUEEN + US], empty, queen, history);
    addPieceMoves(
        out, QUIET, pos.bitboards[WHITE_KING + US], empty, [](Square s) { return kingAttacks[s]; },
        history);
    return out.count;
}
// The moves of a set of pawns that may move anywhere (`allowed` = every square) or only along a
// pin line; each step or capture onto the last rank is four promotions.
template <Colour US>
int countPawnMoves(Bitboard pawns, Bitboard empty, Bitboard enemy, Bitboard allowed) {
    constexpr Bitboard LAST_RANK  = US == WHITE ? RANK_8 : RANK_1;
    constexpr Bitboard START_RANK = US == WHITE ? RANK_2 : RANK_7;
    const Bitboard single = pawnsForward<US>(pawns) & empty;
    const Bitboard twice  = pawnsForward<US>(pawnsForward<US>(pawns & START_RANK) & empty) & empty;
    const Bitboard east   = pawnsEast<US>(pawns) & enemy;
    const Bitboard west   = pawnsWest<US>(pawns) & enemy;
    const Bitboard onto = allowed & ~LAST_RANK, promoting = allowed & LAST_RANK;
    return popCount(single & onto) + popCount(twice & allowed) + popCount(east & onto)
         + popCount(west & onto)
         + 4 * (popCount(single & promoting) + popCount(east & promoting) + popCount(west & promoting));
}

// The count by generating and making every move, as the picker hands them out (every capture,
// then every quiet move, each that makeMove accepts); the rule the fast count must agree with.
int countByMaking(Position& pos) {
    MoveList list;
    int count = 0;
    for (auto generate : {generateCaptures, generateQuiets}) {
        generate(pos, list);
        for (int i = 0; i < list.count; ++i)
            if (makeMove(pos, list.moves[i])) {
                ++count;
                unmakeMove(pos);
            }
    }
    return count;
}

template <Colour US>
int countLegal(Position& pos) {
    constexpr Colour THEM = US ^ 1;
    const Bitboard ownKing = pos.bitboards[WHITE_KING + US];
    const Bitboard theirKing = pos.bitboards[WHITE_KING + THEM];
    // Only an ordinary position out of check takes the short way: one king each, not touching,
    // and the king of the side not to move not attacked (else a king could be taken).
    if (pos.check || pos.enPassant || popCount(ownKing) != 1 || popCount(theirKing) != 1)
        return countByMaking(pos);
    const Square k = lowestSquare(ownKing);
    if ((kingAttacks[k] & theirKing) || attackedWithoutKing(pos, lowestSquare(theirKing), US))
        return countByMaking(pos);

    const Bitboard own   = pos.bitboards[US];
    const Bitboard enemy = pos.bitboards[THEM];
    const Bitboard empty = ~(own | enemy);
    const Bitboard occ   = own | enemy;

    // Own pieces alone between the king and an enemy slider on that line.
    const Bitboard enemyQueens = pos.bitboards[WHITE_QUEEN + THEM];
    Bitboard snipers = (rookRays[k] & (pos.bitboards[WHITE_ROOK + THEM] | enemyQueens))
                     | (bishopRays[k] & (pos.bitboards[WHITE_BISHOP + THEM] | enemyQueens));
    Bitboard pinned = 0;
    while (snipers) {
        const Bitboard between = betweenSquares[k][popLowest(snipers)] & occ;
        if ((between & own) && !(between & (between - 1)))
            pinned |= between;
    }

    const Bitboard pawns = pos.bitboards[WHITE_PAWN + US];
    int count = countPawnMoves<US>(pawns & ~pinned, empty, enemy, ~Bitboard{0});
    for (Bitboard men = pawns & pinned; men;) {
        const Square s = popLowest(men);
        count += countPawnMoves<US>(squareBit(s), empty, enemy, lineThrough[k][s]);
    }
    // A pinned knight cannot stay on its line.
    for (Bitboard men = pos.bitboards[WHITE_KNIGHT + US] & ~pinned; men;)
        count += popCount(knightAttacks[popLowest(men)] & ~own);
    const Bitboard queens = pos.bitboards[WHITE_QUEEN + US];
    // A pinned slider keeps to the line through its king; a queen counts as both sliders.
    auto countSliders = [&](Bitboard men, auto attacks) {
        while (men) {
            const Square s   = popLowest(men);
            Bitboard targets = attacks(pos, s) & ~own;
            if (pinned & squareBit(s))
                targets &= lineThrough[k][s];
            count += popCount(targets);
        }
    };
    countSliders(pos.bitboards[WHITE_BISHOP + US] | queens,
                 [](const Position& at, Square s) { return bishopAttacks(at, s); });
    countSliders(pos.bitboards[WHITE_ROOK + US] | queens,
                 [](const Position& at, Square s) { return rookAttacks(at, s); });

    // King steps: each target is tested with the king off the board, so that a slider's line
    // through the king's square still counts beyond it.
    Bitboard targets = kingAttacks[k] & ~own;
    if (targets) {
        pos.bitboards[US] ^= ownKing;
        makemove_detail::toggleRotated(pos, k);
        while (targets) {
            const Square to = popLowest(targets);
            count += !attackedWithoutKing(pos, to, THEM) && !(kingAttacks[to] & theirKing);
        }
        pos.bitboards[US] ^= ownKing;
        makemove_detail::toggleRotated(pos, k);
    }

    // Castling: the generator's conditions, then the path test that makeMove applies; in
    // Chess960 makeMove itself, for its test after the move.
    for (int row = 2 * US; row < 2 * US + 2; ++row) {
        const CastlingRow& castling = pos.castlingSetup.rows[row];
        if ((pos.castling & castling.right) && !(castling.between & occ)
            && pos.board[castling.kingFrom] == WHITE_KING + US
            && pos.board[castling.rookFrom] == WHITE_ROOK + US) {
            if (!pos.castlingSetup.chess960) {
                count += castlePathSafe(pos, row);
            } else if (makeMove(pos, encodeMove(CASTLE, castling.kingFrom, castling.moveTo))) {
                unmakeMove(pos);
                ++count;
            }
        }
    }
    return count;
}
}  // namespace

int countLegalMoves(Position& pos) {
    // A full history stack refuses every move.
    if (pos.ply >= HISTORY_SIZE)
        return 0;
    return pos.player == WHITE ? countLegal<WHITE>(pos) : countLegal<BLACK>(pos);
}

// No bound check: MAX_MOVES holds every move of one kind that any position can have.
void generateCaptures(const Position& pos, MoveList& list) {
    list.count      = pos.player == WHITE ? captures<WHITE>(pos, list.moves, list.scores)
                                          : captures<BLACK>(pos, list.moves, list.scores);
    list.sortedUpTo = 0;
    list.current    = 0;
}

void generateQuiets(const Position& pos, MoveList& list) {
    list.count      = pos.player == WHITE ? quiets<WHITE>(pos, list.moves, list.scores)
                                          : quiets<BLACK>(pos, list.moves, list.scores);
    list.sortedUpTo = 0;
    list.current    = 0;
}
