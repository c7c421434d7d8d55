# The encoders: WAV/RF64 writer, command-line encoders fed on stdin, callback encoders, FLAC (libFLAC), MP3 (LAME),
# Ogg Vorbis (libvorbisenc), Opus (libopusenc). The writers form a static library of their own
# that the AAC add-on and the tests link too; the exported functions and the handle table live
# in libaudiolib itself.
pkg_check_modules(AUDIOLIB_CODECS REQUIRED IMPORTED_TARGET flac ogg vorbis vorbisenc libopusenc)
find_library(AUDIOLIB_LAME mp3lame REQUIRED)
pkg_check_modules(AUDIOLIB_AVUTIL REQUIRED IMPORTED_TARGET libavutil)

add_library(audiolib_encoders STATIC
  ${CMAKE_CURRENT_LIST_DIR}/sample_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codec_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/callback_encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flac_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp3_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vorbis_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/opus_codec.cpp)
target_include_directories(audiolib_encoders
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_LIST_DIR}/../../include)
target_link_libraries(audiolib_encoders PUBLIC PkgConfig::AUDIOLIB_CODECS ${AUDIOLIB_LAME} Threads::Threads
  PRIVATE PkgConfig::AUDIOLIB_AVUTIL)
set_target_properties(audiolib_encoders PROPERTIES POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
velmora_warnings(audiolib_encoders)

target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/encode_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry.cpp)
target_link_libraries(audiolib PRIVATE audiolib_encoders)
