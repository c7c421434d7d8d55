# The ASIO slot, served by JACK. libjack is loaded at run time, once per server.
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/asio_api.cpp)
