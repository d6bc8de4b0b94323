tolkaro_bench(crypto_bulk ${CMAKE_CURRENT_SOURCE_DIR}/crypto_bulk.cpp LIBS tolkaro_crypto OpenSSL::Crypto)
