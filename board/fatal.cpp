// SPDX-License-Identifier: GPL-3.0-or-later
// The one exit path of the engine's fatal errors.
#include "board/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

FatalHook fatalHook = nullptr;

void fatalError(const char* format, ...) {
    // The message may quote outside input of any length (a move word, an option value).
    va_list args, sizing;
    va_start(args, format);
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string message(length > 0 ? std::size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);
    std::fflush(stdout);
    if (fatalHook)
        fatalHook(message.c_str());
    // Written by length: a "%c" of a NUL (a text that ended where a character was due) must not
    // cut the message short.
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}
