# korvan::pcsc is the platform's PC/SC service library; korvan::pcsc_headers only
# its <winscard.h>, for code that may be linked against a test double instead.
add_library(korvan_pcsc_headers INTERFACE)
add_library(korvan::pcsc_headers ALIAS korvan_pcsc_headers)
add_library(korvan_pcsc INTERFACE)
add_library(korvan::pcsc ALIAS korvan_pcsc)

if(WIN32)
  target_link_libraries(korvan_pcsc INTERFACE winscard)
elseif(APPLE)
  find_library(PCSC_FRAMEWORK PCSC REQUIRED)
  target_link_libraries(korvan_pcsc INTERFACE ${PCSC_FRAMEWORK})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(PCSCLITE REQUIRED IMPORTED_TARGET libpcsclite)
  target_include_directories(korvan_pcsc_headers INTERFACE ${PCSCLITE_INCLUDE_DIRS})
  target_link_libraries(korvan_pcsc INTERFACE PkgConfig::PCSCLITE)
endif()
