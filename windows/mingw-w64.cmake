# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the -posix
# threading variant, for std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The mingw sysroot, and the libraries built by windows/build_deps.sh.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${WXSAVE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: the exe needs no DLL beyond those Windows ships.
set(ZLIB_USE_STATIC_LIBS ON)
