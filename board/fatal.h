// SPDX-License-Identifier: GPL-3.0-or-later
// Fatal errors: the message goes to standard error and the process ends with a failure status.
// Every deliberate fatal exit of the engine passes through fatalError, so that a fuzzing target
// can intercept it through fatalHook and treat it as an expected outcome.
#pragma once

#include <cstdarg>

// Called with the formatted message before the process exits; may not return (longjmp).
using FatalHook = void (*)(const char* message);
extern FatalHook fatalHook;

[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
