tolkaro_bench(preferences_join ${CMAKE_CURRENT_SOURCE_DIR}/preferences_join.cpp LIBS tolkaro_api)
