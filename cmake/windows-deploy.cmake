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

# The licences of what the folder carries, and Qt's source, as Qt's LGPL
# asks: korvan's own, Debian's copyright file of qt6-base with the LGPL and
# GPL texts it names, where Qt's source is (Qt-source.txt), what built the
# DLLs (scripts/qt-for-windows with the helpers it calls and its toolchain
# file, in Qt-build, and the configure line), how to build and swap in one's
# own (Qt-rebuild.txt), and the copyright files of the compiler's runtime
# (GCC's runtime library exception) and of winpthreads (Expat). The source
# itself, Debian's source package as scripts/qt-for-windows fetched it and
# keeps it in the Qt prefix, goes beside the installer.
set(korvan_qt_package "${KORVAN_QT_WINDOWS}/source")
file(GLOB korvan_qt_dsc RELATIVE "${korvan_qt_package}" "${korvan_qt_package}/qt6-base_*.dsc")
file(GLOB korvan_qt_package_files RELATIVE "${korvan_qt_package}" "${korvan_qt_package}/*")
list(LENGTH korvan_qt_dsc korvan_qt_dsc_count)
if(NOT korvan_qt_dsc_count EQUAL 1)
  message(FATAL_ERROR "${korvan_qt_package} holds no qt6-base source package (one .dsc and its "
    "tarballs), which goes beside the installer: scripts/qt-for-windows keeps it there")
endif()
list(SORT korvan_qt_package_files)
string(REPLACE ";" "\n  " korvan_qt_source_files "${korvan_qt_package_files}")
set(korvan_qt_source_tar "korvan-${PROJECT_VERSION}-qt6-base-source.tar")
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
  "Its source is Debian's qt6-base source package, version ${korvan_qt_version},\n"
  "as apt fetched it:\n\n  ${korvan_qt_source_files}\n\n"
  "Those files come beside korvan's installer, in ${korvan_qt_source_tar}\n"
  "(apt-get source qt6-base=${korvan_qt_version} fetches them too, and\n"
  "snapshot.debian.org keeps every version).\n\n"
  "The DLLs were built for Windows with mingw-w64 by korvan's\n"
  "scripts/qt-for-windows, which is in Qt-build with the two helpers it calls.\n"
  "In a folder of its own, SRC, it fetches the source package into SRC/source\n"
  "(apt-get source --download-only), unpacks it into SRC/src (dpkg-source -x),\n"
  "writes the toolchain file SRC/toolchain.cmake (here Qt-build/toolchain.cmake)\n"
  "and, in SRC/build, configures with this line (also Qt-configure-line.txt;\n"
  "CACHE is the script's cache, ~/.cache/korvan, and -prefix names the folder\n"
  "the DLLs were installed in), then builds and installs them with\n"
  "cmake --build . and cmake --install .:\n\n"
  "${korvan_qt_line}\n\n"
  "You may replace the Qt DLLs in this folder with your own build of Qt:\n"
  "Qt-rebuild.txt says how.\n")
string(REGEX REPLACE "[+~-].*" "" korvan_qt_upstream "${korvan_qt_version}")
set(korvan_qt_rebuild "${CMAKE_BINARY_DIR}/Qt-rebuild.txt")
configure_file("${PROJECT_SOURCE_DIR}/cmake/Qt-rebuild.txt.in" "${korvan_qt_rebuild}" @ONLY)
set(korvan_licences
  "${PROJECT_SOURCE_DIR}/LICENSE|korvan-LICENSE.txt"
  "/usr/share/doc/libqt6core6/copyright|qt6-base-copyright.txt"
  "/usr/share/common-licenses/LGPL-3|LGPL-3.txt"
  "/usr/share/common-licenses/GPL-3|GPL-3.txt"
  "/usr/share/doc/gcc-mingw-w64-base/copyright|gcc-mingw-w64-runtime-copyright.txt"
  "/usr/share/doc/mingw-w64-common/copyright|mingw-w64-winpthreads-copyright.txt"
  "${korvan_qt_source}|Qt-source.txt"
  "${korvan_qt_rebuild}|Qt-rebuild.txt"
  "${korvan_qt_configure}|Qt-configure-line.txt"
  "${KORVAN_QT_WINDOWS}/toolchain.cmake|Qt-build/toolchain.cmake"
  "${PROJECT_SOURCE_DIR}/scripts/qt-for-windows|Qt-build/scripts/qt-for-windows"
  "${PROJECT_SOURCE_DIR}/scripts/lib/cache-dir|Qt-build/scripts/lib/cache-dir"
  "${PROJECT_SOURCE_DIR}/scripts/lib/apt-sources|Qt-build/scripts/lib/apt-sources")
foreach(entry ${korvan_licences})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 from)
  list(GET parts 1 as)
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "${from}, which the install's licenses folder holds, is missing")
  endif()
  get_filename_component(folder "${as}" DIRECTORY)
  get_filename_component(as "${as}" NAME)
  set(destination licenses)
  if(folder)
    string(APPEND destination "/${folder}")
  endif()
  install(FILES "${from}" DESTINATION ${destination} RENAME "${as}")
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
# The licence page: korvan's MIT licence, then Qt's LGPL-3 and where Qt's
# source and the way to rebuild it are.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" korvan_licence)
configure_file("${PROJECT_SOURCE_DIR}/cmake/nsis/licence-page.txt.in"
  "${CMAKE_BINARY_DIR}/licence-page.txt" @ONLY)
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_BINARY_DIR}/licence-page.txt")
# Qt's source beside the installer (cmake/nsis/qt-source-beside.cmake).
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/nsis/qt-source-beside.cmake")
set(CPACK_KORVAN_CMAKE "${CMAKE_COMMAND}")
set(CPACK_KORVAN_QT_PACKAGE "${korvan_qt_package}")
set(CPACK_KORVAN_QT_PACKAGE_FILES "${korvan_qt_package_files}")
set(CPACK_KORVAN_QT_SOURCE_TAR "${korvan_qt_source_tar}")
# 64-bit stubs: the exe and Wine 10 here are 64-bit alone.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_DISPLAY_NAME Korvan)
set(CPACK_NSIS_PACKAGE_NAME Korvan)
include(CPack)
