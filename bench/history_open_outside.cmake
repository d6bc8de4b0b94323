# The history popup's first open in the real app, clicked with the X server's
# pointer and measured from outside with perf; run it through
# bench/history_open_outside.sh (X server, window manager, keyring).
tolkaro_bench(history_open_outside ${CMAKE_CURRENT_SOURCE_DIR}/history_open_outside.cpp LIBS tolkaro_testsupport tolkaro_history Qt6::Gui)
