# The Debian package: "cpack -G DEB" in the build folder makes velmora_<version>_<arch>.deb from
# the install rules (cmake/Install.cmake) with the prefix /usr. Depends comes from dpkg-shlibdeps
# over every installed binary, plus what the program loads or starts by name at run time, which
# no linked library brings: FreeImage (the icons), libjack (the JACK devices, one copy per server)
# and Qt's platform plugins (the window). Binaries are stripped in the package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT "Quorvane <velmora@quorvane.example>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://quorvane.example/velmora/)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio recorder and live monitor for PulseAudio, PipeWire and JACK")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora lists every input and output of the desktop's sound servers,
including the loopback of every output, and every JACK server. Inputs that are
switched on are heard on the chosen output; every open device has volume, mute,
solo, an eleven-band equalizer and a chain of VST plugins. Any input, or all of
them together, can be recorded to WAV, FLAC, MP3, AAC in MP4, Ogg Vorbis or
Opus.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries (found through $ORIGIN) are no dependencies of it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${VELMORA_OUTPUT_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfreeimage3, libjack-jackd2-0 | libjack-0.125, qt6-qpa-plugins")
# Recommended: the opener of "Docs & Help" and of web addresses, a sound server. Suggested: JACK
# and the JACK control program that the ASIO control panel starts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qjackctl, jackd2")
# CPack's ldconfig scripts do nothing for private libraries (see DebWithoutLdconfig.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebWithoutLdconfig.cmake)

# What a Debian package documents: the copyright, the changelog and the manual page, installed
# with every install (gzip-compressed as Debian wants them).
set(VELMORA_RELEASE_DATE_RFC2822 "Mon, 21 Dec 2026 12:00:00 +0000")
set(docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/changelog.in ${docs}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/velmora.1 ${docs}/velmora.1 @ONLY)
# gzip -n: no name and no time stamp in the header (CMake's archive writer stamps the build's
# time there, which Debian's checker flags as later than the changelog's date).
find_program(VELMORA_GZIP gzip REQUIRED)
foreach(doc changelog velmora.1)
  execute_process(COMMAND ${VELMORA_GZIP} -9nc ${docs}/${doc} OUTPUT_FILE ${docs}/${doc}.gz RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${docs}/${doc}")
  endif()
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${docs}/changelog.gz DESTINATION share/doc/velmora)
install(FILES ${docs}/velmora.1.gz DESTINATION share/man/man1)

include(CPack)
