// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the bitbase library's probe entry, installed for the lifetime of one test: it
// records its calls and gives a chosen answer.
#pragma once

#include "bitbase/bitbase.h"

struct FakeBitbases {
    static inline int answer = BITBASE_NO_ANSWER;
    static inline int calls  = 0;
    static inline int arguments[9];

    static int probe(int player, int whiteKing, int blackKing, int piece1, int square1, int piece2,
                     int square2, int piece3, int square3) {
        const int given[9] = {player, whiteKing, blackKing, piece1, square1,
                              piece2, square2,   piece3,    square3};
        for (int i = 0; i < 9; ++i)
            arguments[i] = given[i];
        ++calls;
        return answer;
    }

    explicit FakeBitbases(int reply) : saved(bitbaseProbe) {
        answer       = reply;
        calls        = 0;
        bitbaseProbe = probe;
    }
    ~FakeBitbases() { bitbaseProbe = saved; }
    FakeBitbases(const FakeBitbases&)            = delete;
    FakeBitbases& operator=(const FakeBitbases&) = delete;

    BitbaseProbe saved;
};
