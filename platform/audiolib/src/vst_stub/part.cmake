# The plugin host's exported functions. No host is built yet: every call fails with
# BASS_ERROR_NOTAVAIL.
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vst_api.cpp)
