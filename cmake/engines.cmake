# The inference engines: llama.cpp and whisper.cpp as static, CPU-only subprojects
# sharing one ggml (llama.cpp's). The top-level CMakeLists.txt includes this once
# quirn_core exists; it defines the targets `llama`, `whisper` and `ggml` (all
# static, EXCLUDE_FROM_ALL, so only what Quirn links gets built) and links them.
#
# Sources come from scripts/fetch_engines into QUIRN_DEPS_DIR; they are never part
# of this repository.

if(DEFINED ENV{QUIRN_DEPS_DIR} AND NOT "$ENV{QUIRN_DEPS_DIR}" STREQUAL "")
    set(_quirn_deps_default "$ENV{QUIRN_DEPS_DIR}")
else()
    set(_quirn_deps_default "${CMAKE_SOURCE_DIR}/.deps")
endif()
set(QUIRN_DEPS_DIR "${_quirn_deps_default}" CACHE PATH
    "Folder holding the fetched llama.cpp and whisper.cpp sources (scripts/fetch_engines)")
# The environment wins over a cached value, so switching worktrees or CI folders
# never silently builds against a stale tree.
if(DEFINED ENV{QUIRN_DEPS_DIR} AND NOT "$ENV{QUIRN_DEPS_DIR}" STREQUAL ""
   AND NOT "$ENV{QUIRN_DEPS_DIR}" STREQUAL "${QUIRN_DEPS_DIR}")
    set(QUIRN_DEPS_DIR "$ENV{QUIRN_DEPS_DIR}" CACHE PATH
        "Folder holding the fetched llama.cpp and whisper.cpp sources (scripts/fetch_engines)" FORCE)
endif()

# Build type of the engine subprojects. A Debug build of ggml is too slow to run
# even the tests' tiny models comfortably, so the engines stay optimised whatever
# Quirn itself is built as.
set(QUIRN_ENGINES_BUILD_TYPE "Release" CACHE STRING
    "CMAKE_BUILD_TYPE used for the llama.cpp / whisper.cpp / ggml subprojects")

set(QUIRN_LLAMA_DIR "${QUIRN_DEPS_DIR}/llama.cpp")
set(QUIRN_WHISPER_DIR "${QUIRN_DEPS_DIR}/whisper.cpp")

foreach(_quirn_engine_dir IN ITEMS "${QUIRN_LLAMA_DIR}" "${QUIRN_WHISPER_DIR}")
    if(NOT EXISTS "${_quirn_engine_dir}/CMakeLists.txt")
        message(FATAL_ERROR
            "Engine sources not found: ${_quirn_engine_dir}\n"
            "Run scripts/fetch_engines first (it unpacks llama.cpp and whisper.cpp into "
            "QUIRN_DEPS_DIR=${QUIRN_DEPS_DIR}; set the QUIRN_DEPS_DIR environment variable "
            "to use another folder).")
    endif()
endforeach()

# A function so the option variables below stay local to the engine subdirectories
# and never leak into Quirn's own targets.
function(quirn_add_engines)
    # Let the subprojects' option() calls honour the plain variables set here.
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    set(CMAKE_BUILD_TYPE "${QUIRN_ENGINES_BUILD_TYPE}")

    set(BUILD_SHARED_LIBS OFF)

    set(GGML_NATIVE OFF)           # portable binaries: AVX2/FMA/F16C baseline on x86-64
    set(GGML_OPENMP OFF)           # ggml's own thread pool; no libgomp at run time
    set(GGML_LLAMAFILE ON)         # llama.cpp's default, stated so reference builds can match
    set(GGML_BACKEND_DL OFF)
    set(GGML_CCACHE OFF)
    set(GGML_CPU ON)
    set(GGML_BLAS OFF)
    set(GGML_CUDA OFF)
    set(GGML_VULKAN OFF)
    set(GGML_METAL OFF)
    set(GGML_HIP OFF)
    set(GGML_SYCL OFF)
    set(GGML_OPENCL OFF)
    set(GGML_RPC OFF)
    set(GGML_BUILD_TESTS OFF)
    set(GGML_BUILD_EXAMPLES OFF)

    set(LLAMA_BUILD_COMMON OFF)
    set(LLAMA_BUILD_TESTS OFF)
    set(LLAMA_BUILD_TOOLS OFF)
    set(LLAMA_BUILD_EXAMPLES OFF)
    set(LLAMA_BUILD_SERVER OFF)
    set(LLAMA_BUILD_APP OFF)
    set(LLAMA_BUILD_MTMD OFF)
    set(LLAMA_OPENSSL OFF)
    set(LLAMA_ALL_WARNINGS OFF)

    set(WHISPER_BUILD_TESTS OFF)
    # The examples only where the tests are built: their whisper-cli, on the
    # shared ggml, is the speech engine's reference. Nothing of them is built
    # unless asked for (EXCLUDE_FROM_ALL).
    set(WHISPER_BUILD_EXAMPLES ${QUIRN_BUILD_TESTS})
    set(WHISPER_COMMON_FFMPEG OFF)
    set(WHISPER_BUILD_SERVER OFF)
    set(WHISPER_CURL OFF)
    set(WHISPER_SDL2 OFF)
    set(WHISPER_ALL_WARNINGS OFF)
    set(WHISPER_USE_SYSTEM_GGML OFF)

    # llama.cpp first: it adds ggml; whisper.cpp then finds the `ggml` target and
    # links against it instead of building its own copy.
    add_subdirectory("${QUIRN_LLAMA_DIR}" "${CMAKE_BINARY_DIR}/engines/llama.cpp" EXCLUDE_FROM_ALL)
    add_subdirectory("${QUIRN_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/engines/whisper.cpp" EXCLUDE_FROM_ALL)
endfunction()

quirn_add_engines()

foreach(_quirn_engine_target IN ITEMS ggml llama whisper)
    if(NOT TARGET ${_quirn_engine_target})
        message(FATAL_ERROR "engines.cmake: target '${_quirn_engine_target}' was not defined")
    endif()
endforeach()

# Quirn's core speaks to both engines directly (speech recognition, local cleanup).
# ggml too: the speech code reads model files with it.
target_link_libraries(quirn_core PUBLIC whisper llama ggml)
