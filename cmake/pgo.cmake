# SPDX-License-Identifier: GPL-3.0-or-later
# Profile-guided optimisation, trained on the bench.
#
#   -DQUELMAR_PGO=ON   first builds an instrumented copy of the companion tool in pgo-train/
#                      (same compiler flags, plus instrumentation), runs its bench once, and
#                      then compiles the engine library, the engine and the tool with the
#                      profile that run left in pgo-profile/.
#
# Results do not depend on it; only the speed does. Without the option nothing changes.
# QUELMAR_PGO_GENERATE is the inner build's switch: it names the directory the instrumented
# programs write their profile into.
option(QUELMAR_PGO "Optimise with a profile of the bench (builds and runs an instrumented copy first)" OFF)
set(QUELMAR_PGO_GENERATE "" CACHE PATH "Build instrumented, writing the profile into this directory")

set(QUELMAR_PGO_TARGETS quelmar_core quelmar quelmar-tool)

if(QUELMAR_PGO_GENERATE)
    # Object files are named relative to the build directory in the profile, so that the outer
    # build, in another directory, finds them under the same names.
    foreach(target ${QUELMAR_PGO_TARGETS})
        target_compile_options(${target} PRIVATE -fprofile-generate=${QUELMAR_PGO_GENERATE}
            -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-update=single)
        target_link_options(${target} PRIVATE -fprofile-generate=${QUELMAR_PGO_GENERATE})
    endforeach()
elseif(QUELMAR_PGO)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        message(FATAL_ERROR "QUELMAR_PGO needs GCC")
    endif()
    include(ExternalProject)
    set(QUELMAR_PGO_DIR ${CMAKE_BINARY_DIR}/pgo-profile)
    set(QUELMAR_PGO_TRAIN ${CMAKE_BINARY_DIR}/pgo-train)
    ExternalProject_Add(pgo_training
        SOURCE_DIR ${CMAKE_SOURCE_DIR}
        BINARY_DIR ${QUELMAR_PGO_TRAIN}
        CMAKE_ARGS
            -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
            -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
            -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
            -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
            -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=${CMAKE_INTERPROCEDURAL_OPTIMIZATION}
            -DQUELMAR_NATIVE=${QUELMAR_NATIVE}
            -DQUELMAR_WERROR=${QUELMAR_WERROR}
            -DQUELMAR_TESTS=OFF
            -DQUELMAR_PGO=OFF
            -DQUELMAR_PGO_GENERATE=${QUELMAR_PGO_DIR}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quelmar-tool
        # A fresh profile from every training run: stale counts of changed code are dropped.
        INSTALL_COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUELMAR_PGO_DIR}
        COMMAND <BINARY_DIR>/quelmar-tool bench > ${QUELMAR_PGO_TRAIN}/bench.log
        BUILD_ALWAYS ON)
    foreach(target ${QUELMAR_PGO_TARGETS})
        add_dependencies(${target} pgo_training)
        # Code that the bench never runs keeps the ordinary optimisation.
        target_compile_options(${target} PRIVATE -fprofile-use=${QUELMAR_PGO_DIR}
            -fprofile-prefix-path=${CMAKE_BINARY_DIR} -fprofile-partial-training
            -Wno-missing-profile)
        target_link_options(${target} PRIVATE -fprofile-use=${QUELMAR_PGO_DIR}
            -fprofile-partial-training)
    endforeach()
endif()
