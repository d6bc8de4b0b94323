tolkaro_bench(speech_network ${CMAKE_CURRENT_SOURCE_DIR}/speech_network.cpp LIBS tolkaro_speechsdk tolkaro_testsupport)
# The latency run finds the public client's script and package in the source tree.
target_compile_definitions(speech_network PRIVATE TOLKARO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
