# SPDX-License-Identifier: GPL-3.0-or-later
# For engine-testing frameworks and for people who type `make`:
#
#   make -j [EXE=NAME] [CXX=COMPILER]
#
# builds the Release engine through CMake in its own build directory (build-make/, apart from
# the presets' build/) and copies it to ./NAME (default ./quelmar). Only the engine is built:
# no tests, no book, no bitbases. `./NAME bench` then prints the bench's node count and speed
# ("31044300 nodes 1234567 nps" on its last line). Never installs anything.

EXE ?= quelmar
# make's built-in CXX is left to CMake's own choice; a CXX given on the command line or in the
# environment is used, in a build directory of its own.
ifeq ($(origin CXX),default)
BUILD_DIR := build-make/default
COMPILER  :=
else
BUILD_DIR := build-make/$(subst /,_,$(CXX))
COMPILER  := -DCMAKE_CXX_COMPILER=$(CXX)
endif

.PHONY: all clean $(EXE)

all: $(EXE)

# The recipe always runs: CMake knows what is up to date. The `+` hands make's job slots to
# the build that cmake --build starts.
$(EXE):
	cmake -S . -B $(BUILD_DIR) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DQUELMAR_TESTS=OFF $(COMPILER) >/dev/null
	+cmake --build $(BUILD_DIR) --target quelmar
	cp $(BUILD_DIR)/quelmar $(EXE)

clean:
	rm -rf build-make
	rm -f $(EXE)
