tolkaro_bench(store_rebuild ${CMAKE_CURRENT_SOURCE_DIR}/store_rebuild.cpp LIBS tolkaro_store tolkaro_keychain SQLiteCpp)
