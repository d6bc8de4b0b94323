tolkaro_bench(floating_subtitles ${CMAKE_CURRENT_SOURCE_DIR}/floating_subtitles.cpp LIBS tolkaro_interpret)
