tolkaro_bench(history_save ${CMAKE_CURRENT_SOURCE_DIR}/history_save.cpp LIBS tolkaro_history)
