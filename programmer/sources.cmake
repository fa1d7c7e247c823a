list(APPEND VELQUARD_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/change_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_chips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_flash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_rom.cpp
)
