tolkaro_bench(picture_history ${CMAKE_CURRENT_SOURCE_DIR}/picture_history.cpp LIBS tolkaro_picture)
