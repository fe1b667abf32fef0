# CMake generated Testfile for 
# Source directory: /work/wt/crypto
# Build directory: /work/wt/crypto/build-rel
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("core")
subdirs("peers")
subdirs("cli")
subdirs("tests")
subdirs("fuzz")
subdirs("bench")
