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
