list(APPEND VELQUARD_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ending.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_up.cpp
  ${CMAKE_CURRENT_LIST_DIR}/velquard.cpp
)
