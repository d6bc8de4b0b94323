// Bulk throughput of the toolkit over 1 MiB: a SHA-256 digest and an
// AES-256-GCM encryption with the tag appended, next to the same work done
// straight through OpenSSL's EVP calls (what `openssl speed -evp` measures),
// so one run shows the toolkit's overhead as a ratio.

#include "crypto/cc.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSize = 1 << 20;

const QByteArray& input() {
    static const QByteArray data = CC::randomData(kSize);
    return data;
}

void BM_ComputeDigestSha256(benchmark::State& state) {
    const QByteArray& data = input();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CC::computeDigest(data, CC::DigestAlgorithm::sha256));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ComputeDigestSha256);

void BM_OpenSslSha256(benchmark::State& state) {
    const QByteArray& data = input();
    const EVP_MD* md = EVP_sha256();
    unsigned char out[32];
    for (auto _ : state) {
        EVP_Digest(data.constData(), std::size_t(data.size()), out, nullptr, md, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_OpenSslSha256);

void BM_CryptAuthAes256GcmEncrypt(benchmark::State& state) {
    const QByteArray& data = input();
    const QByteArray key = CC::randomData(32);
    const QByteArray iv = CC::randomData(12);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CC::cryptAuth(CC::OpMode::encrypt, CC::AuthBlockMode::gcm, CC::Algorithm::aes, data, {}, key, iv, 16));
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_CryptAuthAes256GcmEncrypt);

void BM_OpenSslAes256GcmEncrypt(benchmark::State& state) {
    const QByteArray& data = input();
    const QByteArray key = CC::randomData(32);
    const QByteArray iv = CC::randomData(12);
    QByteArray out(kSize + 16, Qt::Uninitialized);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int moved = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()));
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &moved,
                          reinterpret_cast<const unsigned char*>(data.constData()), kSize);
        EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + moved, &moved);
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + kSize);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_OpenSslAes256GcmEncrypt);

} // namespace

BENCHMARK_MAIN();
