tolkaro_bench(speech_verdict ${CMAKE_CURRENT_SOURCE_DIR}/speech_verdict.cpp LIBS tolkaro_speechsdk)
