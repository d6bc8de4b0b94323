# Freed memory given back on a fragmented heap while another thread allocates:
# the same program with the C library's allocator (the program's), jemalloc
# with one background thread, and mimalloc.
tolkaro_bench(memory_return ${CMAKE_CURRENT_SOURCE_DIR}/memory_return.cpp LIBS Qt6::Core)
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_JEMALLOC IMPORTED_TARGET jemalloc)
if(BENCH_JEMALLOC_FOUND)
  tolkaro_bench(memory_return_jemalloc ${CMAKE_CURRENT_SOURCE_DIR}/memory_return.cpp LIBS Qt6::Core PkgConfig::BENCH_JEMALLOC)
  target_compile_definitions(memory_return_jemalloc PRIVATE TOLKARO_BENCH_JEMALLOC)
endif()
find_package(mimalloc QUIET)
if(mimalloc_FOUND)
  tolkaro_bench(memory_return_mimalloc ${CMAKE_CURRENT_SOURCE_DIR}/memory_return.cpp LIBS Qt6::Core mimalloc)
  target_compile_definitions(memory_return_mimalloc PRIVATE TOLKARO_BENCH_MIMALLOC)
endif()
