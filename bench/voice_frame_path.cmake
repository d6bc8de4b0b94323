tolkaro_bench(voice_frame_path ${CMAKE_CURRENT_SOURCE_DIR}/voice_frame_path.cpp LIBS tolkaro_voice)
