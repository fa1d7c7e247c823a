list(APPEND VELQUARD_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/find_tag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_anchor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_variable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/setup_variable_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smi_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/variable_call.cpp
)
# The block-table interface and the firmware's dual-BIOS answer: edition
# 0.62 has none of them.
list(APPEND VELQUARD_EDITION65_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dual_bios_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_table_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_by_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_by_layout.cpp
)
