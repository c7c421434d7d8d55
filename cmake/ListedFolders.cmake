# velmora_require_listed(<folder> <file> <what> <names>...): the parts of a folder are named in a
# list, so that a missing part fails the configuration (add_subdirectory, include); this fails it
# too for a subfolder of <folder> that holds <file> but is not among <names>, whose part would
# otherwise be left out without a word.
function(velmora_require_listed folder file what)
  file(GLOB present RELATIVE ${folder} ${folder}/*/${file})
  foreach(found ${present})
    get_filename_component(name ${found} DIRECTORY)
    if(NOT name IN_LIST ARGN)
      message(FATAL_ERROR "${folder}/${name} is not in the list of ${what}: its ${file} would be left out")
    endif()
  endforeach()
endfunction()
