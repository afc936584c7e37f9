// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the bitbase library with GLib's module loader.
#include "bitbase/bitbase.h"

#include <gmodule.h>

#include <cstdio>
#include <string>

#include "bitbase/settings.h"
#include "board/fatal.h"
#include "system/data_path.h"

BitbaseProbe bitbaseProbe         = nullptr;
BitbaseProbe bitbaseDistanceProbe = nullptr;
BitbaseHits bitbaseHits;
constinit thread_local int BitbaseHits::ownLine = 0;

namespace {
GModule* library = nullptr;
using BitbaseLoader = int (*)(const char* directory, int cacheBytes, int loadMode);

void* findSymbol(const char* name) {
    gpointer address = nullptr;
    if (!g_module_symbol(library, name, &address))
        fatalError("%s\n", g_module_error());
    if (!address)
        fatalError("Symbol %s is NULL\n", name);
    return address;
}
}  // namespace

void bitbaseLoad() {
    // A relative directory without the library from the working directory is looked for beside
    // the engine and in its installed library directory.
    const std::string directory =
        findDataPath(bitbasesPath, INSTALLED_BITBASES_DIRECTORY, "egbbso.so", executablePath());
    const std::string path = directory + "egbbso.so";
    bitbaseUnload();
    library = g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
    if (!library) {
        std::printf("info %s\n", g_module_error());
        return;
    }
    const auto load = reinterpret_cast<BitbaseLoader>(findSymbol("load_egbb_5men"));
    const auto probe = reinterpret_cast<BitbaseProbe>(findSymbol("probe_egbb_5men"));
    // The cache size travels as a 32-bit byte count; 256 MB, the largest, still fits.
    load(directory.c_str(), bitbaseCacheMegabytes << 20, 2);
    bitbaseProbe = probe;
    // The distances are optional: a library without them is used for the results alone.
    gpointer distance = nullptr;
    if (g_module_symbol(library, "probe_egbb_5men_distance", &distance))
        bitbaseDistanceProbe = reinterpret_cast<BitbaseProbe>(distance);
}

void bitbaseUnload() {
    bitbaseProbe         = nullptr;
    bitbaseDistanceProbe = nullptr;
    if (library) {
        g_module_close(library);
        library = nullptr;
    }
}
