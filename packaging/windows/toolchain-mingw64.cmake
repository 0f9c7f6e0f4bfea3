# Cross build for 64-bit Windows with Debian's mingw-w64 GCC. The -posix compilers are
# the ones with std::thread (the win32-thread variant has none).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORB_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${QUORB_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${QUORB_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# QUORB_WINDOWS_PREFIX: the folder with the cross-built libraries (build.sh makes it);
# QUORB_WINDOWS_QT: Qt for Windows, when the windows are built. Try-compile projects
# read this file again, so the values travel with them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORB_WINDOWS_PREFIX QUORB_WINDOWS_QT)
if(NOT QUORB_WINDOWS_PREFIX AND DEFINED ENV{QUORB_WINDOWS_PREFIX})
  set(QUORB_WINDOWS_PREFIX $ENV{QUORB_WINDOWS_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${QUORB_MINGW_TRIPLE} ${QUORB_WINDOWS_PREFIX} ${QUORB_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first: zlib comes with both libz.a and libz.dll.a, and the programs
# should not need a zlib1.dll beside them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a)

# pkg-config must see only the cross-built libraries, never the build machine's.
if(QUORB_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${QUORB_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# Test programs (and gtest discovery) run under wine; the wrapper gives them a quiet
# wine with its own prefix and the mingw runtime DLLs on the search path.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
