tolkaro_bench(speech_network ${CMAKE_CURRENT_SOURCE_DIR}/speech_network.cpp LIBS tolkaro_speechsdk tolkaro_testsupport)
# The latency run finds the public client's script and package in the source tree.
target_compile_definitions(speech_network PRIVATE TOLKARO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# Our side of the run beside the public client, a process of its own as the
# client's is.
add_executable(speech_road_client ${CMAKE_CURRENT_SOURCE_DIR}/speech_road_client.cpp)
target_link_libraries(speech_road_client PRIVATE tolkaro_speechsdk)
tolkaro_warnings(speech_road_client)
add_dependencies(speech_network speech_road_client)
target_compile_definitions(speech_network PRIVATE TOLKARO_SPEECH_ROAD_CLIENT="$<TARGET_FILE:speech_road_client>")
