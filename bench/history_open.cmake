tolkaro_bench(history_open ${CMAKE_CURRENT_SOURCE_DIR}/history_open.cpp LIBS tolkaro_history_views)
