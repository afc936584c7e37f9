// SPDX-License-Identifier: GPL-3.0-or-later
// The build installed with `cmake --install` into a temporary prefix, for the tests of the
// installed engine. Header-only: the test build compiles only *_test.cpp.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/engine_session.h"

namespace install {

// The build directory: the one that holds the ready-to-run directory.
inline std::string buildDirectory() { return QUELMAR_RUN_DIR "/.."; }

// A temporary directory, removed with everything in it at the end.
struct TemporaryDirectory {
    std::filesystem::path path;
    TemporaryDirectory() {
        std::string name = testing::TempDir() + "quelmar-install-XXXXXX";
        path             = mkdtemp(name.data()) ? name : "";
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

// The build installed under `root`/prefix. The four-men files are copied from the build tree
// when the tests have made them (DeepBitbases), else generated, which takes minutes.
struct InstalledTree {
    TemporaryDirectory root;
    std::string prefix;
    session::SessionResult result;

    InstalledTree() : prefix((root.path / "prefix").string()) {
        session::SessionOptions options;
        options.binary    = "/bin/sh";
        options.arguments = {"-c", "exec cmake --install \"$1\" --prefix \"$2\"", "sh",
                             buildDirectory(), prefix};
        options.directory = root.path.string();
        result            = session::runSession("", options, 1800 * 1000);
    }
    bool installed() const { return result.exitCode == 0; }
    std::string engine() const { return prefix + "/games/quelmar"; }
};

}  // namespace install
