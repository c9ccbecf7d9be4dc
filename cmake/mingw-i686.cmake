# Cross-builds 32-bit Windows programs with Debian's mingw-w64 toolchain:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KESTRANE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRANE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${KESTRANE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${KESTRANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# SSE2 is the baseline (every processor that runs a current Windows has it):
# the decoders' SSE2 paths are compiled in, and floating point uses SSE
# registers as on x86-64. The SSSE3 and AVX2 tiles are chosen at run time.
# 32-bit Windows callers (window procedures, the loader) keep the stack only
# 4-byte aligned: every function that keeps a vector on the stack must
# realign it (-mstackrealign, which GCC's mingw target also turns on by
# itself once SSE is).
set(KESTRANE_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_C_FLAGS_INIT "${KESTRANE_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KESTRANE_MINGW_ARCH_FLAGS}")

# The compiler's own runtime goes into every program, so that each one
# imports only Windows' DLLs (no libgcc_s, libstdc++ or libwinpthread next
# to the .exe). -static also takes winpthread in statically when the
# threading model pulls it in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
