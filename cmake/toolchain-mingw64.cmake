# Cross build for 64-bit Windows with Debian's mingw-w64, the POSIX-threads variant (std::thread and
# std::mutex need it). The dependencies come from one prefix, VANTREL_WINDOWS_DEPS (scripts/windows-deps.sh
# builds it); nothing of the build machine's own libraries is found.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

# Try-compiles and nested builds (the dependency builds) see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_WINDOWS_DEPS)
if(NOT VANTREL_WINDOWS_DEPS AND DEFINED ENV{VANTREL_WINDOWS_DEPS})
  set(VANTREL_WINDOWS_DEPS $ENV{VANTREL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${VANTREL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers from the prefix only.
if(VANTREL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${VANTREL_WINDOWS_DEPS}/lib/pkgconfig:${VANTREL_WINDOWS_DEPS}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The C and C++ runtimes (libgcc, libstdc++, winpthread) are linked in, so the programs and the DLL run
# without DLLs of the compiler beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
