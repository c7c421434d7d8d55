# The plugin host: Linux VST 2 plugins (.so) loaded in-process as channel DSPs, with editors
# embedded over X11 (libX11; the editor thread uses its own connection).
find_package(X11 REQUIRED)
target_sources(audiolib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/editor_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vst_api.cpp)
target_link_libraries(audiolib PRIVATE X11::X11 ${CMAKE_DL_LIBS})
