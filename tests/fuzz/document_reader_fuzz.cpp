// An earlier version's document read as the carry-over reads it: the reader
// accepts exactly what a whole parse accepts, says where the damage is, and
// the entries after a damage are read back from any text without a crash.
#include "store/carry_text.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

class Count final : public prefs::DocumentEvents {
public:
    bool literal(nlohmann::json) override { return true; }
    bool number(nlohmann::json, int) override { return true; }
    void textBegins() override {}
    void textPart(std::string_view) override {}
    bool textEnds() override { return true; }
    bool key(std::string) override { return true; }
    bool open(bool) override { return ++depth < 100000; }
    bool close() override {
        --depth;
        return true;
    }
    void damaged(size_t position) override { at = position; }
    int depth = 0;
    size_t at = size_t(-1);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const size_t from = input.ConsumeIntegral<uint16_t>();
    const std::string text = input.ConsumeRemainingBytesAsString();
    std::istringstream in(text);
    Count events;
    const bool read = prefs::readDocument(in, events);
    const bool parses = nlohmann::json::accept(text);
    if (read != parses) std::abort();
    if (!read && events.at > text.size() + 1) std::abort();
    (void)prefs::entriesAfter(text, from);
    return 0;
}
