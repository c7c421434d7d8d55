# The WASAPI slot, served by the PulseAudio protocol (PulseAudio or PipeWire's pulse server).
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wasapi_api.cpp)
