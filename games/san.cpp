// SPDX-License-Identifier: GPL-3.0-or-later
// SAN reading and writing, the FEN check and the FEN writer.
#include "games/san.h"

#include <algorithm>
#include <memory>

#include "board/fen.h"
#include "board/makemove.h"
#include "board/startup.h"
#include "board/text.h"
#include "movegen/check.h"
#include "movegen/movelist.h"
#include "movegen/picker.h"

namespace games {
namespace {
// Indexed by piece code, which is twice the type, plus one for Black. So 2 * type gives the
// capital letter SAN wants, and the two blanks fill codes 0 and 1, which belong to no piece.
constexpr char PIECE_LETTERS[] = "  PpNnBbRrQqKk";

// Gives 0 for a move that does not promote, so sanToMove can compare it directly with the piece it
// read or did not read.
int promotionType(Move move) {
    switch (moveType(move)) {
    case PROMOTE_KNIGHT: return KNIGHT;
    case PROMOTE_BISHOP: return BISHOP;
    case PROMOTE_ROOK: return ROOK;
    case PROMOTE_QUEEN: return QUEEN;
    default: return 0;
    }
}

// Takes capitals only: a small 'b' has to remain the b-file, as in "bxc4".
int typeOfLetter(char c) {
    switch (c) {
    case 'N': return KNIGHT;
    case 'B': return BISHOP;
    case 'R': return ROOK;
    case 'Q': return QUEEN;
    case 'K': return KING;
    default: return 0;
    }
}

// The first `count` blank-separated fields of a text.
std::vector<std::string_view> splitFields(std::string_view text, std::size_t count) {
    // The fields are views into the text, which must outlive them. A text with fewer fields gives
    // a shorter vector, so callers test its size. Only the blank separates, not the tab.
    std::vector<std::string_view> fields;
    while (fields.size() < count) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        // The last field has no blank after it; find then gives npos, which is cut down to the
        // length of the text.
        const std::size_t end = std::min(text.find(' '), text.size());
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return fields;
}

std::string joined(const std::vector<std::string_view>& fields) {
    std::string text;
    for (std::string_view field : fields)
        text += std::string(field) + " ";
    return text;
}

bool isFile(char c) { return c >= 'a' && c <= 'h'; }
bool isRank(char c) { return c >= '1' && c <= '8'; }

// "+" after a checking move, "#" after a mating one.
std::string checkSuffix(Position& pos, Move move) {
    // Plays the move, looks at the opponent and takes the move back, so the caller finds the
    // position as it was.
    if (!makeMove(pos, move))
        return "";
    // Replies are generated only when the opponent is in check. A stalemating move gives no check
    // and so gets no suffix.
    const char* suffix = !inCheck(pos) ? "" : legalMoves(pos).empty() ? "#" : "+";
    unmakeMove(pos);
    return suffix;
}
}  // namespace

std::vector<Move> legalMoves(Position& pos) {
    auto list = std::make_unique<RootMoveList>();
    buildLegalMoves(pos, *list);
    std::vector<Move> moves;
    for (int i = 0; i < list->count; ++i)
        moves.push_back(list->entries[i].move);
    return moves;
}

// The move is not taken back, so the position moves on; false means that makeMove refused it.
bool playMove(Position& pos, Move move) { return makeMove(pos, move) != 0; }

std::string moveToUci(Move move) {
    char text[8];
    moveToText(move, text);
    return text;
}

Move uciToMove(Position& pos, std::string_view text) {
    // The text is compared with the legal moves written out, so an illegal or malformed one simply
    // finds no match and gives 0.
    for (Move move : legalMoves(pos))
        if (moveToUci(move) == text)
            return move;
    return 0;
}

// The move has to be legal in pos, and pos must still be the position before it: the moving piece,
// the capture and the rivals are all read from the board.
std::string moveToSan(Position& pos, Move move) {
    const Square from = moveFrom(move), to = moveTo(move);
    char square[3];
    squareToText(to, square);
    // The king's direction tells the sides apart: from e1 to g1 the file grows, which is "O-O",
    // and to c1 it shrinks.
    if (moveType(move) == CASTLE)
        return std::string(fileOf(to) > fileOf(from) ? "O-O" : "O-O-O") + checkSuffix(pos, move);
    const int type = pieceType(pos.board[from]);
    // In an en passant capture the target square is empty, so the board alone would not show it.
    const bool capture = pos.board[to] != 0 || moveType(move) == EN_PASSANT;
    std::string san;
    if (type == PAWN) {
        if (capture)
            san += char('a' + fileOf(from));
    } else {
        san += PIECE_LETTERS[2 * type];
        bool sameFile = false, sameRank = false, other = false;
        // Rivals come from the legal moves, so a pinned piece that could otherwise reach the
        // square causes no disambiguation.
        for (Move rival : legalMoves(pos)) {
            const Square rivalFrom = moveFrom(rival);
            if (rival == move || moveTo(rival) != to || rivalFrom == from
                || pieceType(pos.board[rivalFrom]) != type)
                continue;
            other = true;
            sameFile |= fileOf(rivalFrom) == fileOf(from);
            sameRank |= rankOf(rivalFrom) == rankOf(from);
        }
        // The file is preferred, the rank is used when a rival shares the file, and both when one
        // rival shares the file and another the rank. Knights on b1 and f3 give "Nbd2", rooks on
        // a1 and a5 give "R1a3". With queens on e4, h4 and h1 going to e1, the one on h4 has a
        // rival on its rank and one on its file and becomes "Qh4e1".
        if (other && (!sameFile || sameRank))
            san += char('a' + fileOf(from));
        if (other && sameFile)
            san += char('1' + rankOf(from));
    }
    if (capture)
        san += 'x';
    san += square;
    if (const int promoted = promotionType(move))
        san += std::string("=") + PIECE_LETTERS[2 * promoted];
    return san + checkSuffix(pos, move);
}

Move sanToMove(Position& pos, std::string_view text, std::string& error) {
    // Kept whole for the messages, since text is trimmed below.
    const std::string written(text);
    while (!text.empty() && std::string_view("+#!?").find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
    if (text.size() > 4 && text.substr(text.size() - 4) == "e.p.")
        text.remove_suffix(4);
    // Some programs write long algebraic moves ("g1f3", "e7e8q") into their game files.
    if ((text.size() == 4 || text.size() == 5) && isFile(text[0]) && isRank(text[1])
        && isFile(text[2]) && isRank(text[3]))
        if (const Move move = uciToMove(pos, text))
            return move;
    const std::vector<Move> legal = legalMoves(pos);
    std::vector<Move> fits;
    if (text == "O-O" || text == "0-0" || text == "O-O-O" || text == "0-0-0") {
        // After the marks are gone, three characters mean the king's side and five the queen's
        // side, with letters or zeros alike.
        const bool king = text.size() == 3;
        for (Move move : legal)
            if (moveType(move) == CASTLE && (fileOf(moveTo(move)) > fileOf(moveFrom(move))) == king)
                fits.push_back(move);
    } else {
        // A move is a pawn's until a piece letter says otherwise; -1 means that the text does not
        // give the file or rank of origin.
        int type = PAWN, promoted = 0, fromFile = -1, fromRank = -1;
        std::string_view rest = text;
        if (!rest.empty() && typeOfLetter(rest[0])) {
            type = typeOfLetter(rest[0]);
            rest.remove_prefix(1);
        } else if (!rest.empty() && rest[0] == 'P')
            rest.remove_prefix(1);
        // The promotion at the end: "=Q", "Q" or "=q".
        if (type == PAWN && rest.size() >= 2) {
            const char last = rest.back();
            // Small letters are raised to capitals by their ASCII distance of 32, so 'q' becomes
            // 'Q'.
            const int piece = typeOfLetter(char(last >= 'a' ? last - 32 : last));
            // The character before the letter must be '=' or a rank digit. "e8=Q" loses two
            // characters and "e8q" one, and both leave "e8".
            if (piece && piece != KING && (rest[rest.size() - 2] == '=' || isRank(rest[rest.size() - 2]))) {
                promoted = piece;
                rest.remove_suffix(rest[rest.size() - 2] == '=' ? 2 : 1);
            }
        }
        if (rest.size() < 2 || !isFile(rest[rest.size() - 2]) || !isRank(rest.back())) {
            error = "unreadable move " + written;
            return 0;
        }
        // Squares count from a1 = 0 along the ranks, so "e4" is 8 * 3 + 4 = 28.
        const Square to = Square(8 * (rest.back() - '1') + rest[rest.size() - 2] - 'a');
        rest.remove_suffix(2);
        // The capture sign is optional and not compared with the board, so "Nd5" is also read when
        // the knight captures there.
        if (!rest.empty() && (rest.back() == 'x' || rest.back() == ':'))
            rest.remove_suffix(1);
        // What is left names the origin: a file, a rank, or the file followed by the rank. A
        // second file, or a rank before the file, is unreadable.
        for (char c : rest) {
            if (isFile(c) && fromFile < 0 && fromRank < 0)
                fromFile = c - 'a';
            else if (isRank(c) && fromRank < 0)
                fromRank = c - '1';
            else {
                error = "unreadable move " + written;
                return 0;
            }
        }
        for (Move move : legal) {
            const Square from = moveFrom(move);
            // Castling is left out so that "Kg1" means a plain king step. The promotion has to
            // agree too: "e8" without a piece matches no promoting pawn and ends as illegal.
            if (moveTo(move) != to || moveType(move) == CASTLE || pieceType(pos.board[from]) != type
                || promotionType(move) != promoted || (fromFile >= 0 && fileOf(from) != fromFile)
                || (fromRank >= 0 && rankOf(from) != fromRank))
                continue;
            fits.push_back(move);
        }
    }
    // Exactly one legal move must fit. A text that several moves fit is refused and not settled by
    // their order.
    if (fits.size() == 1)
        return fits[0];
    error = (fits.empty() ? "illegal move " : "ambiguous move ") + written;
    return 0;
}

std::string fenProblem(std::string_view fen) {
    initTablesOnce();
    const std::vector<std::string_view> fields = splitFields(fen, 4);
    // The board and the side to move are required; castling rights and en passant square may be
    // missing and are checked only when given.
    if (fields.size() < 2)
        return "FEN without a side to move";
    int board[64] = {};
    int rank = 7, file = 0;
    for (char c : fields[0]) {
        if (c == '/') {
            // A slash is accepted only after eight full squares, and the rank count refuses a
            // ninth rank.
            if (file != 8 || --rank < 0)
                return "FEN rank of the wrong length";
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            // The search starts behind the two blanks, so adding 2 to the place found gives the
            // piece code: 'P' is found at 0 and becomes 2.
            const std::size_t letter = std::string_view(PIECE_LETTERS + 2).find(c);
            if (letter == std::string_view::npos)
                return std::string("FEN with a wrong character ") + c;
            // The guard keeps a ninth piece from being written outside its rank; the test below
            // then reports the length.
            if (file < 8)
                board[8 * rank + file] = int(letter) + 2;
            ++file;
        }
        if (file > 8)
            return "FEN rank of the wrong length";
    }
    if (rank != 0 || file != 8)
        return "FEN without eight ranks";
    int kings[2] = {};
    for (int s = 0; s < 64; ++s) {
        // The lowest bit of the code is the colour, so index 0 counts White's kings and 1 Black's.
        if (board[s] == WHITE_KING || board[s] == BLACK_KING)
            ++kings[board[s] & 1];
        if ((board[s] == WHITE_PAWN || board[s] == BLACK_PAWN) && (s < 8 || s >= 56))
            return "FEN with a pawn on the first or last rank";
    }
    if (kings[0] != 1 || kings[1] != 1)
        return "FEN without one king for each side";
    if (fields[1] != "w" && fields[1] != "b")
        return "FEN with a wrong side to move";
    if (fields.size() > 2 && fields[2] != "-") {
        for (char c : fields[2]) {
            const bool white = c == 'K' || c == 'Q';
            if (c != 'K' && c != 'Q' && c != 'k' && c != 'q')
                return std::string("FEN with a wrong castling right ") + c;
            const int king = white ? E1 : E8;
            // A right needs the king on e1 or e8 and its own rook still in the corner.
            const int rook = (c == 'K' ? H1 : c == 'Q' ? A1 : c == 'k' ? H8 : A8);
            if (board[king] != (white ? WHITE_KING : BLACK_KING)
                || board[rook] != (white ? WHITE_ROOK : BLACK_ROOK))
                return std::string("FEN castling right ") + c + " without king and rook";
        }
    }
    if (fields.size() > 3 && fields[3] != "-") {
        const std::string_view ep = fields[3];
        // With White to move Black has just made the double step, so the square passed over lies
        // on rank 6; with Black to move it is on rank 3.
        const char rankWanted = fields[1] == "w" ? '6' : '3';
        if (ep.size() != 2 || !isFile(ep[0]) || ep[1] != rankWanted)
            return "FEN with a wrong en passant square";
    }
    // The side not to move must not be in check.
    auto pos = std::make_unique<Position>();
    setFen(*pos, joined(fields));
    // The side to move is swapped so that inCheck looks at the king of the side that has just
    // moved. The position is local and thrown away, so it is not swapped back.
    pos->player ^= 1;
    if (inCheck(*pos))
        return "FEN where the side not to move is in check";
    return "";
}

void setFen(Position& pos, std::string_view fen) {
    initTablesOnce();
    // Only four fields are used; move counters in the text are ignored.
    std::vector<std::string_view> fields = splitFields(fen, 4);
    setPositionFromFen(pos, joined(fields).c_str());
    // An en passant square without the pawn that just passed it is dropped.
    if (pos.enPassant) {
        // With White to move and e6 (44) given, the black pawn must stand on e5, 44 - 8 = 36.
        const int behind = pos.player == WHITE ? pos.enPassant - 8 : pos.enPassant + 8;
        const Piece pawn = pos.player == WHITE ? BLACK_PAWN : WHITE_PAWN;
        if (behind < 0 || behind > 63 || pos.board[behind] != pawn || pos.board[pos.enPassant]) {
            fields[3] = "-";
            setPositionFromFen(pos, joined(fields).c_str());
        }
    }
}

std::string placementOf(const Position& pos) {
    std::string text;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int piece = pos.board[8 * rank + file];
            if (!piece) {
                ++empty;
                continue;
            }
            // A run of empty squares is written before the piece that ends it, and once more at
            // the end of the rank, so a lone pawn on e4 gives "4P3".
            if (empty)
                text += char('0' + empty);
            empty = 0;
            text += PIECE_LETTERS[piece];
        }
        if (empty)
            text += char('0' + empty);
        if (rank)
            text += '/';
    }
    return text;
}

// Halfmoves and fullmove come from the caller and go into the text unchecked.
std::string positionToFen(const Position& pos, int halfmoves, int fullmove) {
    std::string text = placementOf(pos) + (pos.player == WHITE ? " w " : " b ");
    const char rights[] = {'K', 'Q', 'k', 'q'};
    const int bits[]    = {CASTLE_WK, CASTLE_WQ, CASTLE_BK, CASTLE_BQ};
    std::string castling;
    for (int i = 0; i < 4; ++i)
        if (pos.castling & bits[i])
            castling += rights[i];
    text += castling.empty() ? "-" : castling;
    // Stays "-" unless there is an en passant square; the third character holds the terminator.
    char square[3] = "-";
    if (pos.enPassant)
        squareToText(Square(pos.enPassant), square);
    return text + " " + square + " " + std::to_string(halfmoves) + " " + std::to_string(fullmove);
}

}  // namespace games
