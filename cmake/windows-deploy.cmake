# korvan.exe's folder on Windows: the exe, korvan.uir, the Qt Core, Gui and
# Widgets DLLs, the windows platform plugin and the modern style in their
# plugin folders, and the compiler's runtime DLLs, which Qt's DLLs share with
# the exe (one C++ runtime in the process). Qt's deployment tool is not here,
# so the list is ours. The build folder holds them all after a build;
# `cmake --install` puts the same into one folder of its own.
set_target_properties(korvan PROPERTIES WIN32_EXECUTABLE TRUE)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
set(korvan_qt_dlls $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
set(korvan_qt_platform $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)
set(korvan_qt_style $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>)

set(korvan_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the compiler's runtime ${dll} is not to be found (${path})")
  endif()
  list(APPEND korvan_runtime_dlls ${path})
endforeach()

add_custom_command(TARGET korvan POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${korvan_qt_dlls} ${korvan_runtime_dlls}
    $<TARGET_FILE_DIR:korvan>
  COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:korvan>/platforms
    $<TARGET_FILE_DIR:korvan>/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${korvan_qt_platform}
    $<TARGET_FILE_DIR:korvan>/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${korvan_qt_style} $<TARGET_FILE_DIR:korvan>/styles
  VERBATIM)

install(TARGETS korvan RUNTIME DESTINATION .)
install(FILES korvan.uir ${korvan_qt_dlls} ${korvan_runtime_dlls} DESTINATION .)
install(FILES ${korvan_qt_platform} DESTINATION platforms)
install(FILES ${korvan_qt_style} DESTINATION styles)

# What is installed, and so what the installer carries, is stripped: Qt's
# -strip leaves debug sections in its DLLs, and libstdc++'s alone are most of
# its 24 MB. The build folder keeps the binaries as built, debug information
# and all, beside the build.
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "no strip for Windows binaries (x86_64-w64-mingw32-strip, binutils-mingw-w64)")
endif()
set(korvan_installed_binaries $<TARGET_FILE_NAME:korvan> $<TARGET_FILE_NAME:Qt6::Core>
  $<TARGET_FILE_NAME:Qt6::Gui> $<TARGET_FILE_NAME:Qt6::Widgets>)
foreach(path ${korvan_runtime_dlls})
  get_filename_component(name "${path}" NAME)
  list(APPEND korvan_installed_binaries "${name}")
endforeach()
list(APPEND korvan_installed_binaries platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>
  styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>)
# Only what this folder installed is stripped, whatever else the prefix holds.
install(CODE "
  foreach(binary ${korvan_installed_binaries})
    set(binary \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"cannot strip \${binary}\")
    endif()
  endforeach()")

# The licences of what the folder carries, and where Qt's source is, as
# Qt's LGPL asks: korvan's own, Debian's copyright file of qt6-base with the
# LGPL and GPL texts it names, the configure line of this Qt, and the
# copyright files of the compiler's runtime (GCC's runtime library exception)
# and of winpthreads (Expat).
set(korvan_qt_source "${CMAKE_BINARY_DIR}/Qt-source.txt")
set(korvan_qt_configure "${KORVAN_QT_WINDOWS}/configure-line.txt")
set(korvan_qt_version "unknown")
if(EXISTS "${KORVAN_QT_WINDOWS}/qt6-base-source-version.txt")
  file(STRINGS "${KORVAN_QT_WINDOWS}/qt6-base-source-version.txt" korvan_qt_version LIMIT_COUNT 1)
endif()
set(korvan_qt_line "(not recorded)")
if(EXISTS "${korvan_qt_configure}")
  file(READ "${korvan_qt_configure}" korvan_qt_line)
endif()
file(WRITE "${korvan_qt_source}"
  "Qt 6 (QtCore, QtGui, QtWidgets and their plugins) is used under the LGPL,\n"
  "version 3 (LGPL-3.txt, with the GPL it supplements, GPL-3.txt); Debian's\n"
  "copyright file of its source package is qt6-base-copyright.txt.\n\n"
  "Its source is Debian's qt6-base source package, version ${korvan_qt_version}\n"
  "(apt-get source qt6-base=${korvan_qt_version}; snapshot.debian.org keeps every\n"
  "version). It was built for Windows with mingw-w64 by korvan's\n"
  "scripts/qt-for-windows, configured with (SRC is the unpacked source):\n\n"
  "${korvan_qt_line}\n\n"
  "You may replace the Qt DLLs in this folder with your own build of Qt.\n")
set(korvan_licences
  "${PROJECT_SOURCE_DIR}/LICENSE|korvan-LICENSE.txt"
  "/usr/share/doc/libqt6core6/copyright|qt6-base-copyright.txt"
  "/usr/share/common-licenses/LGPL-3|LGPL-3.txt"
  "/usr/share/common-licenses/GPL-3|GPL-3.txt"
  "/usr/share/doc/gcc-mingw-w64-base/copyright|gcc-mingw-w64-runtime-copyright.txt"
  "/usr/share/doc/mingw-w64-common/copyright|mingw-w64-winpthreads-copyright.txt"
  "${korvan_qt_source}|Qt-source.txt")
foreach(entry ${korvan_licences})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 from)
  list(GET parts 1 as)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "the licence text ${from} is missing")
  endif()
  install(FILES "${from}" DESTINATION licenses RENAME "${as}")
endforeach()

# The installer (CPack's NSIS generator, Debian's nsis, over our own template
# in cmake/nsis): for the operator alone, in his
# %LOCALAPPDATA%\Programs\korvan, or, with administrator rights, for all
# users in Program Files, where the operator's other programs cannot replace
# what runs. Its Start-menu entry starts the tool in the operator's own
# %USERPROFILE%\korvan, where credit.txt lives (the install folder is no
# place for a key).
list(APPEND CMAKE_MODULE_PATH "${PROJECT_SOURCE_DIR}/cmake/nsis")
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VENDOR "the korvan developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY korvan)
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# 64-bit stubs: the exe and Wine 10 here are 64-bit alone.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_DISPLAY_NAME Korvan)
set(CPACK_NSIS_PACKAGE_NAME Korvan)
include(CPack)
