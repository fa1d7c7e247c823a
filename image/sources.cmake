list(APPEND VELQUARD_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bdr_locate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bdr_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bdr_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/byte_sums.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effective_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffs_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firmware_volume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash_descriptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_checksums.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_policy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_records.cpp
)
