# A card put in a rig's reader, and the rigs' port, by scripts/pcsc-rig: for
# the tests' card processes and the key-press benchmark alike, so declared
# wherever either is built first.
include_guard(GLOBAL)
add_library(korvan_rig_attach STATIC ${CMAKE_CURRENT_LIST_DIR}/rig_attach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rig_attach.h)
target_include_directories(korvan_rig_attach PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(korvan_rig_attach PRIVATE KORVAN_PCSC_RIG="${PROJECT_SOURCE_DIR}/scripts/pcsc-rig")
