# The ASIO slot, served by JACK. libjack is loaded at run time, one copy per server (dlmopen),
# so only its headers are used here; libsoxr converts the rates of channels that differ from
# the server's.
pkg_check_modules(AUDIOLIB_JACK_HEADERS REQUIRED jack)
pkg_check_modules(AUDIOLIB_SOXR REQUIRED IMPORTED_TARGET soxr)
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/asio_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/driver_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jack_driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jack_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_ports.cpp)
target_include_directories(audiolib PRIVATE ${AUDIOLIB_JACK_HEADERS_INCLUDE_DIRS})
target_link_libraries(audiolib PRIVATE PkgConfig::AUDIOLIB_SOXR ${CMAKE_DL_LIBS})
