# The encoders: WAV/RF64 writer, command-line encoders fed on stdin, FLAC, MP3, Ogg Vorbis, Opus.
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/encode_api.cpp)
