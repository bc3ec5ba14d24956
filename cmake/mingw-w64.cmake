# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the programs run
# through Wine. Its posix thread model, since the win32 one has no std::mutex
# or std::thread, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# KORVAN_QT_WINDOWS: a Qt built for Windows (scripts/qt-for-windows prints
# it), whose build tools (moc and the like) are the machine's own Qt's.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORVAN_QT_WINDOWS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${KORVAN_QT_WINDOWS})
if(KORVAN_QT_WINDOWS)
  list(APPEND CMAKE_PREFIX_PATH ${KORVAN_QT_WINDOWS})
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
