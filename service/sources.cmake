list(APPEND VELQUARD_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dual_bios_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find_tag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash_requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_anchor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smi_call.cpp
)
