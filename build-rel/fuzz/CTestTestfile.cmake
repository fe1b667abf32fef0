# CMake generated Testfile for 
# Source directory: /work/wt/crypto/fuzz
# Build directory: /work/wt/crypto/build-rel/fuzz
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[fuzz_corpus_base64_decode]=] "/work/wt/crypto/build-rel/fuzz/replay_base64_decode" "/work/wt/crypto/fuzz/corpus/base64_decode")
set_tests_properties([=[fuzz_corpus_base64_decode]=] PROPERTIES  LABELS "fuzz" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/wt/crypto/fuzz/CMakeLists.txt;10;add_test;/work/wt/crypto/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_corpus_certificate_text]=] "/work/wt/crypto/build-rel/fuzz/replay_certificate_text" "/work/wt/crypto/fuzz/corpus/certificate_text")
set_tests_properties([=[fuzz_corpus_certificate_text]=] PROPERTIES  LABELS "fuzz" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/wt/crypto/fuzz/CMakeLists.txt;10;add_test;/work/wt/crypto/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_corpus_name_string]=] "/work/wt/crypto/build-rel/fuzz/replay_name_string" "/work/wt/crypto/fuzz/corpus/name_string")
set_tests_properties([=[fuzz_corpus_name_string]=] PROPERTIES  LABELS "fuzz" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/wt/crypto/fuzz/CMakeLists.txt;10;add_test;/work/wt/crypto/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_corpus_request_description]=] "/work/wt/crypto/build-rel/fuzz/replay_request_description" "/work/wt/crypto/fuzz/corpus/request_description")
set_tests_properties([=[fuzz_corpus_request_description]=] PROPERTIES  LABELS "fuzz" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/wt/crypto/fuzz/CMakeLists.txt;10;add_test;/work/wt/crypto/fuzz/CMakeLists.txt;0;")
add_test([=[fuzz_corpus_result_documents]=] "/work/wt/crypto/build-rel/fuzz/replay_result_documents" "/work/wt/crypto/fuzz/corpus/result_documents")
set_tests_properties([=[fuzz_corpus_result_documents]=] PROPERTIES  LABELS "fuzz" TIMEOUT "300" _BACKTRACE_TRIPLES "/work/wt/crypto/fuzz/CMakeLists.txt;10;add_test;/work/wt/crypto/fuzz/CMakeLists.txt;0;")
