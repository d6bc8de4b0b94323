tolkaro_bench(long_session ${CMAKE_CURRENT_SOURCE_DIR}/long_session.cpp LIBS tolkaro_interpret)
