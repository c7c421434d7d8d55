# The core of the audio layer: handles, streams, splitters, mixers, effects, DSPs, FFT.
pkg_check_modules(AUDIOLIB_CORE_DEPS REQUIRED IMPORTED_TARGET soxr fftw3f)
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/api_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/api_mixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_release.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fft.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixer_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/splitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams.cpp)
target_link_libraries(audiolib PRIVATE PkgConfig::AUDIOLIB_CORE_DEPS)
