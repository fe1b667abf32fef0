# CMake generated Testfile for 
# Source directory: /work/wt/crypto/tests
# Build directory: /work/wt/crypto/build-rel/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/crypto/build-rel/tests/test_client[1]_include.cmake")
include("/work/wt/crypto/build-rel/tests/test_common[1]_include.cmake")
include("/work/wt/crypto/build-rel/tests/test_crypto[1]_include.cmake")
include("/work/wt/crypto/build-rel/tests/test_description[1]_include.cmake")
include("/work/wt/crypto/build-rel/tests/test_request[1]_include.cmake")
include("/work/wt/crypto/build-rel/tests/test_wizard[1]_include.cmake")
subdirs("app")
subdirs("gui")
