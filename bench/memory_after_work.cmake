# The real app's resident memory idle, over a road of work (history popup,
# picture translation, the screen's on-device recognition) and after it,
# driven from outside; run it through bench/memory_after_work.sh.
tolkaro_bench(memory_after_work ${CMAKE_CURRENT_SOURCE_DIR}/memory_after_work.cpp LIBS tolkaro_testsupport tolkaro_history Qt6::Gui)
