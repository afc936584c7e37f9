// SPDX-License-Identifier: GPL-3.0-or-later
// Tests that run outside programs (chess clients, other engines, a browser) skip when one is
// missing, except in CI, which installs them all, where a missing program fails the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

namespace support {

// The first of the programs that cannot run, or an empty text.
inline std::string missingProgram(std::initializer_list<const char*> programs) {
    for (const char* program : programs)
        if (access(program, X_OK) != 0)
            return program;
    return "";
}

}  // namespace support

#define REQUIRE_PROGRAMS(...)                                                                      \
    do {                                                                                           \
        const std::string missing = support::missingProgram({__VA_ARGS__});                        \
        if (!missing.empty()) {                                                                    \
            if (std::getenv("CI"))                                                                 \
                FAIL() << "CI installs " << missing;                                               \
            GTEST_SKIP() << "no " << missing;                                                      \
        }                                                                                          \
    } while (false)
