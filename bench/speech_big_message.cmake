tolkaro_bench(speech_big_message ${CMAKE_CURRENT_SOURCE_DIR}/speech_big_message.cpp LIBS tolkaro_speechsdk)
