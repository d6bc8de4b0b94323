# The start, the region selector, an idle minute and the wheel after a round
# of work in the real app, builds in turns, driven from outside; run it
# through bench/common_roads.sh (X server, window manager, keyring, perf).
tolkaro_bench(common_roads ${CMAKE_CURRENT_SOURCE_DIR}/common_roads.cpp LIBS tolkaro_testsupport tolkaro_history Qt6::Gui xcb)
