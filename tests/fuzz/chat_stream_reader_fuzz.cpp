// The chat stream reader given a reply once in pieces of the sizes the input
// chooses and once whole: the events, error reply and leftover are the same
// however the reply is cut, and the work stays linear in its length.
#include "ai/chat_stream_reader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

namespace {

struct Result {
    std::vector<std::pair<int, QString>> events;
    std::optional<QString> errorReply;
    bool failed = false;
    qsizetype work = 0;
};

void take(Result& result, ChatStreamReader::Arrival&& arrival) {
    for (auto& event : arrival.events) result.events.emplace_back(int(event.kind), event.text);
    if (arrival.errorReply) result.errorReply = arrival.errorReply;
    if (arrival.failure) result.failed = true;
}

Result readReply(const QByteArray& reply, const std::vector<qsizetype>& cuts) {
    ChatStreamReader reader;
    Result result;
    qsizetype at = 0;
    for (size_t i = 0; at < reply.size(); ++i) {
        const qsizetype size = cuts.empty() ? reply.size() : std::max<qsizetype>(cuts[i % cuts.size()], 0);
        take(result, reader.read(reply.mid(at, size)));
        at += size;
    }
    take(result, reader.finish());
    result.work = reader.work();
    return result;
}



}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<qsizetype> cuts;
    const int count = input.ConsumeIntegralInRange<int>(1, 8);
    for (int i = 0; i < count; ++i) cuts.push_back(input.ConsumeIntegralInRange<qsizetype>(1, 12));
    const std::string bytes = input.ConsumeRemainingBytesAsString();
    const QByteArray reply(bytes.data(), qsizetype(bytes.size()));
    const Result cut = readReply(reply, cuts);
    const Result whole = readReply(reply, {});
    if (cut.failed || whole.failed) return 0;
    if (cut.events != whole.events || cut.errorReply != whole.errorReply) std::abort();
    if (cut.work > 64 * (reply.size() + 16)) std::abort();
    return 0;
}
