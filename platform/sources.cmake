list(APPEND VELQUARD_PROGRAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/acpi_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mapped_prefix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pci_bios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pm_timer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pmc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/power_control.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sleep_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/super_io.cpp
)
# Edition 0.62 selects chips through the Super I/O alone and caches nothing.
list(APPEND VELQUARD_EDITION62_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dual_bios_sio_only.cpp
)
list(APPEND VELQUARD_EDITION65_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dual_bios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/embedded_controller.cpp
)
