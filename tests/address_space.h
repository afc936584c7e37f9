// SPDX-License-Identifier: GPL-3.0-or-later
// The memory-limit death tests: the child process of a death test cuts its own address space
// down (RLIMIT_AS), so that a thread cannot start or a table cannot be allocated, and the test
// sees what the engine does then. Not under AddressSanitizer or ThreadSanitizer, whose shadow
// memory needs address space of its own, nor in the 32-bit suite under an emulator, which does
// not hold a program to the limit (the release32 test preset leaves these tests out).
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <cstdio>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    #define QUELMAR_ADDRESS_SPACE_TESTS 1
#endif

namespace support {

// Limits the address space to bytes.
inline void limitAddressSpace(std::size_t bytes) {
    const rlimit limit = {rlim_t(bytes), rlim_t(bytes)};
    setrlimit(RLIMIT_AS, &limit);
}

// Leaves the process extraBytes of address space beyond what it has mapped now: with 1 MB, too
// little for a thread's stack.
inline void limitAddressSpaceToMappedPlus(std::size_t extraBytes) {
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    limit.rlim_cur = rlim_t(pages) * 4096 + rlim_t(extraBytes);
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace support
