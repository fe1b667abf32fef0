# CMake generated Testfile for 
# Source directory: /work/wt/crypto/tests/gui
# Build directory: /work/wt/crypto/build-rel/tests/gui
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/crypto/build-rel/tests/gui/test_gui[1]_include.cmake")
