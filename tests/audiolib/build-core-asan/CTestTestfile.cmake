# CMake generated Testfile for 
# Source directory: /tmp/core-wrap
# Build directory: /work/main/tests/audiolib/build-core-asan
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("audiolib")
subdirs("tests")
