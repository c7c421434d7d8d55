# Installation as a desktop program. The program folder of the build (bin/: the executable, the
# audio library, the AAC add-on, Encoders/, "Docs & Help/" and every helper program) becomes
# <prefix>/lib/velmora/, and <prefix>/bin/velmora is a relative link to the executable in it.
# The program finds its folder through /proc/self/exe, which names the link's target, so the same
# build runs from the build folder and from any prefix or DESTDIR staging folder; its libraries
# are found through the RUNPATH $ORIGIN and never go into the system's library path.
#
# Which targets are installed: every executable, shared library and module that a folder outside
# tests/ and bench/ builds into the program folder (or a folder below it), at the same place below
# lib/velmora/. velmora_install_program_folder(), called once after every folder is added, finds
# them, so a new program or library needs no install rule of its own. A target that lands in the
# program folder without being part of the installed program sets the target property
# VELMORA_INSTALL to OFF; build tools write outside the program folder (see app/CMakeLists.txt).

set(VELMORA_INSTALL_PROGRAM_DIR lib/velmora)
# The release of this version, for the AppStream data, the changelog and the manual page.
set(VELMORA_RELEASE_DATE 2026-12-21)

# Every build-system target of `dir` and its subfolders, without tests/ and bench/.
function(velmora_program_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${sub})
    if(NOT rel MATCHES "^(tests|bench)(/|$)")
      velmora_program_targets(${sub} more)
      list(APPEND targets ${more})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velmora_install_program_folder)
  velmora_program_targets(${CMAKE_SOURCE_DIR} targets)
  set(installed)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(outdir ${target} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      get_target_property(outdir ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    get_target_property(wanted ${target} VELMORA_INSTALL)
    if(excluded OR (NOT wanted STREQUAL "wanted-NOTFOUND" AND NOT wanted) OR NOT outdir)
      continue()
    endif()
    file(RELATIVE_PATH rel ${VELMORA_OUTPUT_DIR} ${outdir})
    if(rel MATCHES "^\\.\\.(/|$)" OR IS_ABSOLUTE "${rel}")
      continue() # built outside the program folder
    endif()
    set(destination ${VELMORA_INSTALL_PROGRAM_DIR})
    if(NOT rel STREQUAL "")
      string(APPEND destination /${rel})
      # The audio library and its add-ons stay reachable from a program in a subfolder.
      file(RELATIVE_PATH up ${outdir} ${VELMORA_OUTPUT_DIR})
      string(REGEX REPLACE "/$" "" up "${up}")
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${up}")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
    list(APPEND installed ${target})
  endforeach()
  list(SORT installed)
  message(STATUS "Installed into ${VELMORA_INSTALL_PROGRAM_DIR}/: ${installed}")

  # bin/velmora: a relative link, so that the tree can move as a whole (DESTDIR, packages).
  set(links ${CMAKE_BINARY_DIR}/install-links)
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK ../${VELMORA_INSTALL_PROGRAM_DIR}/velmora ${links}/velmora SYMBOLIC)
  install(FILES ${links}/velmora DESTINATION bin)
endfunction()
