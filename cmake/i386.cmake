# SPDX-License-Identifier: GPL-3.0-or-later
# The 32-bit (i386) build on an amd64 Debian: gcc's 32-bit code (-m32, packages gcc-multilib and
# g++-multilib) against the i386 libraries of the multiarch tree (libglib2.0-dev:i386,
# libgtest-dev:i386), which ./setup.sh --32 installs. Used by the preset release32; the plain
# build takes it with -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake. The programs run on the same
# machine, so the tests run them as they are.
# Floating point in SSE2 registers, as in 64-bit programs: the x87 unit's 80-bit intermediates
# round differently (10000 x 0.95 truncates to 9499 there, to 9500 in double precision), and the
# time budget must come out the same in both programs.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config finds the i386 GLib only, never the amd64 one beside it.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# Libraries installed outside the multiarch folders (/usr/lib itself) are amd64 ones: the finds
# must not take them for i386 libraries.
set(CMAKE_IGNORE_PATH /usr/lib /lib /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
