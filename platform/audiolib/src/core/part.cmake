# The core of the audio layer: handles, streams, splitters, mixers, effects, DSPs, FFT.
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/stubs.cpp)
