# CMake generated Testfile for 
# Source directory: /work/main/tests/audiolib
# Build directory: /work/main/tests/audiolib/build-core-asan/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tests/audiolib/build-core-asan/tests/audiolib_tests[1]_include.cmake")
