tolkaro_bench(meeting_list_update ${CMAKE_CURRENT_SOURCE_DIR}/meeting_list_update.cpp LIBS tolkaro_meeting)
