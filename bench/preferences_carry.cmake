tolkaro_bench(preferences_carry ${CMAKE_CURRENT_SOURCE_DIR}/preferences_carry.cpp LIBS tolkaro_history)
