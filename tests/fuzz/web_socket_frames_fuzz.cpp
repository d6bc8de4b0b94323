// The frame reader given a server's bytes twice, once in pieces of the sizes
// the input chooses and once as they come in one piece: the messages,
// control frames and error must be the same, and the memory held stays
// within the largest message.
#include "platform/speechsdk/web_socket_frames.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using speech::WebSocketFrameReader;

namespace {

struct Seen {
    int kind;
    std::string data;
    int code;
};

// Feeds `stream` in pieces of `sizes` (cycled; 0 means as much as fits) and
// reads every event until the reader needs more with nothing left to give.
std::vector<Seen> readAll(const std::string& stream, const std::vector<size_t>& sizes, size_t rawFirst) {
    WebSocketFrameReader reader;
    std::vector<Seen> seen;
    size_t at = 0;
    rawFirst = std::min(rawFirst, stream.size());
    if (rawFirst > 0) {
        reader.append(stream.data(), rawFirst);
        reader.consume(reader.heldSize());
        at = rawFirst;
    }
    size_t turn = 0;
    const auto drain = [&]() -> bool {
        for (;;) {
            const auto event = reader.next();
            if (event.kind == WebSocketFrameReader::Event::Kind::NeedMore) return true;
            Seen s{int(event.kind), std::string(event.data ? event.data : "", event.size), event.code};
            if (event.kind == WebSocketFrameReader::Event::Kind::Text) {
                const QString text = QString::fromUtf8(event.data, qsizetype(event.size));
                if (text.toUtf8() != QByteArray(event.data, qsizetype(event.size))) std::abort();  // not UTF-8
            }
            seen.push_back(std::move(s));
            if (event.kind == WebSocketFrameReader::Event::Kind::Error) return false;
        }
    };
    for (;;) {
        if (!drain()) break;
        if (at == stream.size()) break;
        const size_t want = sizes.empty() || sizes[turn % sizes.size()] == 0 ? 65536 : sizes[turn % sizes.size()];
        ++turn;
        char* room = reader.space(want);
        const size_t granted = std::min(reader.spaceSize(), stream.size() - at);
        if (reader.spaceSize() > want) std::abort();
        if (granted == 0) {
            // Nothing may be read: a frame must be waiting for next().
            const auto event = reader.next();
            if (event.kind == WebSocketFrameReader::Event::Kind::NeedMore) std::abort();  // a stall
            seen.push_back({int(event.kind), std::string(event.data ? event.data : "", event.size), event.code});
            if (event.kind == WebSocketFrameReader::Event::Kind::Error) break;
            continue;
        }
        std::memcpy(room, stream.data() + at, granted);
        reader.commit(granted);
        at += granted;
        if (reader.capacity() > WebSocketFrameReader::kMaxMessageBytes + (64u << 10)) std::abort();
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<size_t> sizes;
    const int pieces = input.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < pieces; ++i) sizes.push_back(input.ConsumeIntegralInRange<size_t>(0, 300));
    const size_t raw = input.ConsumeIntegralInRange<size_t>(0, 3);
    const std::string stream = input.ConsumeRemainingBytesAsString();
    const auto cut = readAll(stream, sizes, raw);
    const auto whole = readAll(stream, {}, raw);
    if (cut.size() != whole.size()) std::abort();
    for (size_t i = 0; i < cut.size(); ++i) {
        if (cut[i].kind != whole[i].kind || cut[i].data != whole[i].data || cut[i].code != whole[i].code)
            std::abort();
    }
    return 0;
}
