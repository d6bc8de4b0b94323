#include "store/store_types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

using nlohmann::json;

namespace {

// ---- pieces -------------------------------------------------------------------

// The rolling hash that picks where pieces end: each byte shifts the hash one
// bit and adds the byte's random word, so the hash depends on the last 64
// bytes only and a cut depends on nothing before them.
const std::array<uint64_t, 256>& gear() {
    static const std::array<uint64_t, 256> table = [] {
        std::array<uint64_t, 256> words{};
        uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (uint64_t& word : words) {
            // splitmix64: fixed words, the same in every build.
            uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
        return words;
    }();
    return table;
}
// A cut after a byte where these bits of the hash are all zero: pieces of
// about kMinPiece + 256 bytes; a stretch of kMaxPiece - kMinPiece bytes
// without such a byte (which cuts where the length says, so that a change
// moves the cuts after it) comes once in about 25 pieces.
constexpr uint64_t kCutMask = 0xffULL << 56;

} // namespace

// ---- StoredText ---------------------------------------------------------------------

prefs::StoredText::StoredText(std::string_view text) {
    Builder builder;
    builder.expect(text.size());
    builder.append(text);
    *this = builder.finish();
}

std::string prefs::StoredText::text() const {
    std::string out;
    out.reserve(m_size);
    appendTo(out);
    return out;
}

void prefs::StoredText::appendTo(std::string& out) const {
    for (const std::string& block : m_blocks) // pieces follow each other in their blocks
        out.append(block);
}

void prefs::StoredText::writeTo(const std::function<void(std::string_view)>& put) const {
    for (std::string_view piece : pieces())
        put(piece);
}

void prefs::StoredText::Builder::append(std::string_view text) {
    const auto& words = gear();
    m_size += text.size();
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        m_hash = (m_hash << 1) + words[static_cast<unsigned char>(text[i])];
        const size_t length = m_current.size() + (i + 1 - from);
        if ((length >= kMinPiece && (m_hash & kCutMask) == 0) || length >= kMaxPiece) {
            if (m_current.empty()) {
                put(text.substr(from, i + 1 - from));
            } else {
                m_current.append(text.substr(from, i + 1 - from));
                put(m_current);
                m_current.clear();
            }
            from = i + 1;
        }
    }
    m_current.append(text.substr(from));
}

void prefs::StoredText::Builder::put(std::string_view piece) {
    if (m_blocks.empty() || m_blocks.back().size() + piece.size() > kBlock) {
        if (m_blocks.empty() && m_spareBlock.capacity() > 0) {
            m_blocks.push_back(std::exchange(m_spareBlock, {}));
            m_blocks.back().clear();
        } else {
            m_blocks.emplace_back();
        }
        // A text of a told length: each block as long as what is left of
        // it allows; otherwise, a long text's blocks after the first fill.
        const size_t left = m_expected > m_placed ? m_expected - m_placed : 0;
        if (left > 0)
            m_blocks.back().reserve(std::min(kBlock, std::max(left, piece.size())));
        else if (m_blocks.size() > 1)
            m_blocks.back().reserve(kBlock);
    }
    std::string& block = m_blocks.back();
    if (block.size() + piece.size() > block.capacity())
        block.reserve(std::min(kBlock, std::max(block.size() + piece.size(), 2 * block.capacity())));
    m_pieces.push_back({uint32_t(m_blocks.size() - 1), uint16_t(block.size()), uint16_t(piece.size())});
    block.append(piece);
    m_placed += piece.size();
}

prefs::StoredText prefs::StoredText::Builder::finish() {
    // An empty text is one empty piece: every element has a piece 0, so
    // that an element without pieces is always damage.
    if (!m_current.empty() || m_pieces.empty())
        put(m_current);
    m_current = {};
    if (!m_handedOn) {
        m_blocks.back().shrink_to_fit(); // the length told makes it fit already
        m_pieces.shrink_to_fit();
    }
    StoredText text;
    text.m_blocks = std::exchange(m_blocks, {});
    text.m_pieces = std::exchange(m_pieces, {});
    text.m_size = std::exchange(m_size, 0);
    m_hash = 0;
    m_expected = 0;
    m_placed = 0;
    return text;
}

void prefs::StoredText::Builder::reuse(StoredText&& done) {
    m_handedOn = true;
    if (!done.m_blocks.empty() && done.m_blocks.front().capacity() > m_spareBlock.capacity())
        m_spareBlock = std::move(done.m_blocks.front());
    // A list of pieces of a long text (a block's worth at most kept).
    if (done.m_pieces.capacity() * sizeof(Piece) <= kBlock && done.m_pieces.capacity() > m_pieces.capacity()) {
        m_pieces = std::move(done.m_pieces);
        m_pieces.clear();
    }
    done = StoredText();
}

prefs::ElementText prefs::elementText(const json& element) {
    return std::make_shared<const StoredText>(element.dump());
}

prefs::ElementText prefs::elementText(const json& element, const std::string& listKey, size_t count,
                                            const std::function<json(size_t)>& item) {
    json head = element;
    head[listKey] = json::array(); // its place among the keys, which dump() writes in order
    StoredText::Builder out;
    out.append("{");
    bool first = true;
    for (const auto& [name, value] : head.items()) {
        if (!first)
            out.append(",");
        first = false;
        out.append(json(name).dump());
        out.append(":");
        if (name != listKey) {
            out.append(value.dump());
            continue;
        }
        out.append("[");
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                out.append(",");
            out.append(item(i).dump());
        }
        out.append("]");
    }
    out.append("}");
    return std::make_shared<const StoredText>(out.finish());
}

std::optional<std::string> prefs::fileNameOf(const json& element) {
    if (!element.is_object())
        return std::nullopt;
    auto fileName = element.find("fileName");
    if (fileName == element.end() || !fileName->is_string())
        return std::nullopt;
    return fileName->get<std::string>();
}
