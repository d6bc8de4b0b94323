tolkaro_bench(speech_flood ${CMAKE_CURRENT_SOURCE_DIR}/speech_flood.cpp LIBS tolkaro_speechsdk tolkaro_testsupport)
