// What a hostile service's traffic costs the speech wire.
//
// BigMessage: what a big message from the speech service costs the wire's frame reader,
// fed as the wire feeds it: reads of up to 16 KiB into the room the reader
// gives, its frames taken whenever it asks. The largest message the speech
// road has is a synthesised sentence's audio (19.2 MB at most); it comes as
// one frame or in 64 KiB fragments.
//
// Each case runs in a child process of its own: the stream is built first,
// then the peak of resident memory is reset (clear_refs) and the message
// read. peak_MiB is the peak over what was resident before (the reader's own
// memory, the copies it makes included), held_MiB the block it held when the
// message was whole, per_message the peak over the message's size.
//
// PingFlood: a service on 127.0.0.1 (plain ws://) that sends 48 MiB of pings
// of 125 bytes and never reads what the client sends. rss_growth_MiB is the
// client process's resident memory after the flood over what it was once the
// connection was open; queued_bytes what the wire held to send at the end.
#include <benchmark/benchmark.h>

#include "bounded_wait.h"
#include "measuring_child.h"
#include "platform/speechsdk/web_socket_frames.h"
#include "platform/speechsdk/web_socket_wire.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t kSentence = 19'200'000;

std::string frame(unsigned first, std::size_t size) {
    std::string out(1, char(first));
    if (size < 126) {
        out += char(size);
    } else if (size < 65536) {
        out += char(126);
        out += char(size >> 8);
        out += char(size & 0xff);
    } else {
        out += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += char((std::uint64_t(size) >> shift) & 0xff);
    }
    out.append(size, 'a');
    return out;
}

void BigMessage(benchmark::State& state) {
    const std::size_t piece = std::size_t(state.range(0)); // 0: one frame
    for (auto _ : state) {
        const auto figures = bench::inChild<2>(state, [piece] {
            std::string stream;
            if (piece == 0) {
                stream = frame(0x82, kSentence);
            } else {
                stream.reserve(kSentence + kSentence / piece * 14 + 14);
                for (std::size_t at = 0; at < kSentence; at += piece) {
                    const std::size_t size = std::min(piece, kSentence - at);
                    const unsigned first = (at == 0 ? 0x02 : 0x00) | (at + size == kSentence ? 0x80 : 0x00);
                    stream += frame(first, size);
                }
            }
            std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
            const double before = bench::kibField("VmRSS:");
            speech::WebSocketFrameReader reader;
            std::size_t at = 0, delivered = 0, held = 0;
            while (at < stream.size() && !delivered) {
                char* room = reader.space(16 * 1024);
                const std::size_t n = std::min({reader.spaceSize(), std::size_t(16 * 1024), stream.size() - at});
                std::copy_n(stream.data() + at, n, room);
                reader.commit(n);
                at += n;
                for (auto event = reader.next(); event.kind != speech::WebSocketFrameReader::Event::Kind::NeedMore;
                     event = reader.next()) {
                    if (event.kind == speech::WebSocketFrameReader::Event::Kind::Binary) {
                        delivered = event.size;
                        held = reader.capacity();
                    }
                    if (event.kind == speech::WebSocketFrameReader::Event::Kind::Error) return std::array<double, 2>{-1, -1};
                }
            }
            return std::array<double, 2>{(bench::kibField("VmHWM:") - before) / 1024, double(held) / (1 << 20)};
        });
        if (!figures) return;
        if ((*figures)[0] < 0) {
            state.SkipWithError("the reader refused the message");
            return;
        }
        state.counters["peak_MiB"] = (*figures)[0];
        state.counters["held_MiB"] = (*figures)[1];
        state.counters["per_message"] = (*figures)[0] * (1 << 20) / double(kSentence);
    }
}
BENCHMARK(BigMessage)->Arg(0)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kMillisecond);

void PingFlood(benchmark::State& state) {
    for (auto _ : state) {
        const auto figures = bench::inChild<2>(state, [] {
            int argc = 1;
            char name[] = "speech_big_message";
            char* argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            QTcpServer server;
            server.listen(QHostAddress::LocalHost);
            QTcpSocket* peer = nullptr;
            bool upgraded = false;
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&] {
                peer = server.nextPendingConnection();
                QObject::connect(peer, &QTcpSocket::readyRead, [&] {
                    if (upgraded) return; // what the client sends after the upgrade is never read
                    const QByteArray request = peer->peek(1 << 16);
                    if (!request.contains("\r\n\r\n")) return;
                    peer->read(request.indexOf("\r\n\r\n") + 4);
                    QByteArray key;
                    for (const QByteArray& line : request.split('\n'))
                        if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
                    const QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                                       QCryptographicHash::Sha1)
                                                  .toBase64();
                    peer->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
                    peer->setReadBufferSize(1);
                    upgraded = true;
                });
            });
            bool open = false, closed = false;
            speech::WebSocketWire::Handlers handlers;
            handlers.opened = [&] { open = true; };
            handlers.closed = [&] { closed = true; };
            speech::WebSocketWire wire(QSslConfiguration::defaultConfiguration(), handlers);
            wire.open(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort()))));
            // A connection that never opens has nothing to measure.
            if (!bench::spinUntil([&] { return (open && upgraded) || closed; }, 30000) || !open || !upgraded)
                return std::array<double, 2>{-1, -1};
            const double before = bench::kibField("VmRSS:");
            QByteArray batch;
            for (int i = 0; i < 2048; ++i) batch += QByteArray("\x89\x7d", 2) + QByteArray(125, 'p');
            qint64 written = 0;
            const qint64 total = 48ll << 20;
            while (!closed && (written < total || peer->bytesToWrite() > 0)) {
                while (written < total && peer->bytesToWrite() < batch.size()) {
                    peer->write(batch);
                    written += batch.size();
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5); // the last in
            return std::array<double, 2>{(bench::kibField("VmRSS:") - before) / 1024,
                                         double(wire.queuedBytes())};
        });
        if (!figures) return;
        if ((*figures)[0] < 0 && (*figures)[1] < 0) {
            state.SkipWithError("the connection did not open within 30 s");
            return;
        }
        state.counters["rss_growth_MiB"] = (*figures)[0];
        state.counters["queued_bytes"] = (*figures)[1];
    }
}
BENCHMARK(PingFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
