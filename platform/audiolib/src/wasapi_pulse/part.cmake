# The WASAPI slot, served by the PulseAudio protocol (PulseAudio or PipeWire's pulse server).
pkg_check_modules(AUDIOLIB_PULSE REQUIRED IMPORTED_TARGET libpulse)
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pulse_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wasapi_api.cpp)
target_link_libraries(audiolib PRIVATE PkgConfig::AUDIOLIB_PULSE)
