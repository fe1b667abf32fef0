# CMake generated Testfile for 
# Source directory: /work/wt/crypto/peers/softtoken
# Build directory: /work/wt/crypto/build-rel/peers/softtoken
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
