tolkaro_bench(stream_readers ${CMAKE_CURRENT_SOURCE_DIR}/stream_readers.cpp LIBS tolkaro_ai tolkaro_api)
