# CMake generated Testfile for 
# Source directory: /work/main/platform/audiolib
# Build directory: /work/main/tests/audiolib/build-core-asan/audiolib
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
