#include "store/carry_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

using nlohmann::json;

void prefs::TextParts::appendEscaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        append(text.substr(from, i - from));
        from = i + 1;
        switch (c) {
        case '"': append("\\\""); break;
        case '\\': append("\\\\"); break;
        case '\b': append("\\b"); break;
        case '\t': append("\\t"); break;
        case '\n': append("\\n"); break;
        case '\f': append("\\f"); break;
        case '\r': append("\\r"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
            append(std::string_view(escape, sizeof escape));
        }
        }
    }
    append(text.substr(from));
}

namespace {

// A number's value as a whole parse reads its text (nlohmann::json: a whole
// number in 64 bits as such, anything else the nearest double, out of
// range no number), taken byte by byte in memory that does not grow with
// its length. Up to kExactBytes its text is kept and parsed as it is.
// Past that only its first kKeptDigits significant digits are kept, with
// whether any digit after them is not 0, and where the point is: the
// nearest double of a decimal is decided by its first 767 significant
// digits and whether any after them is not 0 (each double and each point
// halfway between two has at most 767), so the value is that of those
// digits, a 1 after them when one dropped was not 0, and the exponent.
// A whole number that long is far out of range, as a double too.
class NumberText {
public:
    void add(char c) {
        if (m_exact.size() < kExactBytes)
            m_exact += c;
        else
            m_long = true;
        if (c == '-' || c == '+') {
            if (m_part == Part::exponent)
                m_exponentNegative = c == '-';
            else
                m_negative = true;
            return;
        }
        if (c == '.') {
            m_part = Part::fraction;
            m_whole = false;
            return;
        }
        if (c == 'e' || c == 'E') {
            m_part = Part::exponent;
            m_whole = false;
            return;
        }
        const int digit = c - '0';
        if (m_part == Part::exponent) {
            // Past any exponent a double can take with the digits kept.
            m_exponent = std::min<int64_t>(m_exponent * 10 + digit, kFarExponent);
            return;
        }
        if (m_part == Part::integer)
            ++m_integerDigits;
        if (m_digits.empty() && digit == 0) {
            if (m_part == Part::fraction)
                --m_shift; // a leading zero of the fraction
            return;
        }
        if (m_digits.size() < kKeptDigits) {
            m_digits += c;
            if (m_part == Part::fraction)
                --m_shift;
            return;
        }
        if (m_part == Part::integer)
            ++m_shift;
        m_nonZeroDropped = m_nonZeroDropped || digit != 0;
    }

    nlohmann::json value() const {
        if (m_whole && !m_long && m_integerDigits <= 18) {
            // Short whole numbers read directly, as a whole parse reads them.
            uint64_t magnitude = 0;
            for (char c : m_digits)
                magnitude = magnitude * 10 + uint64_t(c - '0');
            return m_negative ? nlohmann::json(-int64_t(magnitude)) : nlohmann::json(magnitude);
        }
        if (!m_long)
            return nlohmann::json::parse(m_exact, nullptr, false);
        std::string text = m_negative ? "-" : "";
        if (m_digits.empty())
            return nlohmann::json::parse(text + "0.0", nullptr, false); // every digit 0
        text += m_digits;
        int64_t exponent = m_shift + (m_exponentNegative ? -m_exponent : m_exponent);
        if (m_nonZeroDropped) {
            text += '1';
            --exponent;
        }
        text += 'e' + std::to_string(std::clamp<int64_t>(exponent, -kFarExponent, kFarExponent));
        return nlohmann::json::parse(text, nullptr, false);
    }

private:
    static constexpr size_t kExactBytes = 1024;
    static constexpr size_t kKeptDigits = 800;
    static constexpr int64_t kFarExponent = 1'000'000'000;
    enum class Part { integer, fraction, exponent };

    std::string m_exact;
    bool m_long = false; // longer than kExactBytes: m_exact is not the whole text
    Part m_part = Part::integer;
    bool m_whole = true; // no fraction and no exponent
    bool m_negative = false;
    std::string m_digits; // the first significant digits
    size_t m_integerDigits = 0;
    bool m_nonZeroDropped = false;
    int64_t m_shift = 0; // the value is m_digits times ten to this and the exponent
    int64_t m_exponent = 0;
    bool m_exponentNegative = false;
};

// Reads a number's text as a whole parse's grammar takes it, from its first
// byte `c` on, `next()` giving each byte after it (-1 past the end), into
// `number`. The byte after the number (read already); none where the text
// breaks the grammar, at the byte last read.
template <class Next>
std::optional<int> readNumber(int c, Next&& next, NumberText& number) {
    const auto digit = [](int b) { return b >= '0' && b <= '9'; };
    number.add(char(c));
    if (c == '-') {
        c = next();
        if (!digit(c))
            return std::nullopt;
        number.add(char(c));
    }
    if (c != '0') {
        while (digit(c = next()))
            number.add(char(c));
    } else {
        c = next();
    }
    if (c == '.') {
        number.add('.');
        if (!digit(c = next()))
            return std::nullopt;
        number.add(char(c));
        while (digit(c = next()))
            number.add(char(c));
    }
    if (c == 'e' || c == 'E') {
        number.add(char(c));
        c = next();
        if (c == '+' || c == '-') {
            number.add(char(c));
            c = next();
        }
        if (!digit(c))
            return std::nullopt;
        number.add(char(c));
        while (digit(c = next()))
            number.add(char(c));
    }
    return c;
}

// Whether `word` is a literal or a number a whole parse reads as a value,
// a long number read as the reader reads it, in a few KiB.
bool isJsonWord(std::string_view word) {
    if (word == "true" || word == "false" || word == "null")
        return true;
    if (word.empty() || (word[0] != '-' && (word[0] < '0' || word[0] > '9')))
        return false;
    size_t at = 1;
    NumberText number;
    const std::optional<int> after =
        readNumber(static_cast<unsigned char>(word[0]),
                   [&] { return at < word.size() ? static_cast<unsigned char>(word[at++]) : -1; }, number);
    return after == -1 && !number.value().is_discarded();
}

// The document read token by token, byte by byte as a whole parse reads it
// (so that where it says the text stops being JSON is where a whole parse
// says so), a text handed on in parts as it is read.
class DocumentReader {
public:
    DocumentReader(std::istream& in, prefs::DocumentEvents& events) : m_in(in), m_events(events) {}

    bool read() {
        if (!skipByteOrderMark())
            return damaged();
        Token token = scan(Want::value);
        // The containers open around the value being read: true for an object.
        std::vector<bool> open;
        for (;;) {
            bool readValue = true;
            while (readValue) {
                readValue = false;
                switch (token) {
                case Token::beginObject:
                    if (!m_events.open(false))
                        return false;
                    token = scan(Want::key);
                    if (token == Token::endObject) {
                        if (!m_events.close())
                            return false;
                        break;
                    }
                    if (token != Token::text)
                        return damaged();
                    if (!m_events.key(std::exchange(m_key, {})))
                        return false;
                    if (scan(Want::nothing) != Token::colon)
                        return damaged();
                    open.push_back(true);
                    token = scan(Want::value);
                    readValue = true;
                    break;
                case Token::beginArray:
                    if (!m_events.open(true))
                        return false;
                    token = scan(Want::value);
                    if (token == Token::endArray) {
                        if (!m_events.close())
                            return false;
                        break;
                    }
                    open.push_back(false);
                    readValue = true;
                    break;
                case Token::text:
                    if (!m_events.textEnds())
                        return false;
                    break;
                case Token::number:
                    if (!m_events.number(std::move(m_number), m_after))
                        return false;
                    break;
                case Token::literal:
                    if (!m_events.literal(std::move(m_literal)))
                        return false;
                    break;
                default: return damaged();
                }
            }
            // The value is read: what may follow it.
            for (;;) {
                if (open.empty())
                    return scan(Want::nothing) == Token::end || damaged();
                token = scan(Want::nothing);
                if (token == Token::comma) {
                    if (open.back()) {
                        token = scan(Want::key);
                        if (token != Token::text)
                            return damaged();
                        if (!m_events.key(std::exchange(m_key, {})))
                            return false;
                        if (scan(Want::nothing) != Token::colon)
                            return damaged();
                    }
                    token = scan(Want::value);
                    break;
                }
                if (token != (open.back() ? Token::endObject : Token::endArray))
                    return damaged();
                if (!m_events.close())
                    return false;
                open.pop_back();
            }
        }
    }

private:
    enum class Token { beginObject, endObject, beginArray, endArray, colon, comma, text, number, literal, end, error };
    // What a text met next is: a value handed on, a key kept whole, or
    // something out of place, read only to its end.
    enum class Want { value, key, nothing };
    static constexpr int kEnd = -1;

    bool damaged() {
        m_events.damaged(m_position);
        return false;
    }

    int get() {
        ++m_position;
        if (m_unget) {
            m_unget = false;
            return m_current;
        }
        if (m_at == m_size && !fill()) {
            m_current = kEnd;
            return m_current;
        }
        m_current = static_cast<unsigned char>(m_block[m_at++]);
        return m_current;
    }
    void unget() {
        m_unget = true;
        --m_position;
    }
    bool fill() {
        m_in.read(m_block.data(), std::streamsize(m_block.size()));
        m_at = 0;
        m_size = m_in.gcount() > 0 ? size_t(m_in.gcount()) : 0;
        return m_size > 0;
    }

    bool skipByteOrderMark() {
        if (get() == 0xEF)
            return get() == 0xBB && get() == 0xBF;
        unget();
        return true;
    }

    Token scan(Want want) {
        do
            get();
        while (m_current == ' ' || m_current == '\t' || m_current == '\n' || m_current == '\r');
        switch (m_current) {
        case '{': return Token::beginObject;
        case '}': return Token::endObject;
        case '[': return Token::beginArray;
        case ']': return Token::endArray;
        case ':': return Token::colon;
        case ',': return Token::comma;
        case 't': return literal("true", true);
        case 'f': return literal("false", false);
        case 'n': return literal("null", nullptr);
        case '"': return text(want);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': return number();
        case '\0': // as a whole parse reads a document held in a C string
        case kEnd: return Token::end;
        default: return Token::error;
        }
    }

    Token literal(std::string_view word, json value) {
        for (size_t i = 1; i < word.size(); ++i) {
            if (get() != static_cast<unsigned char>(word[i]))
                return Token::error;
        }
        m_literal = std::move(value);
        return Token::literal;
    }

    Token number() {
        NumberText number;
        const std::optional<int> after = readNumber(m_current, [&] { return get(); }, number);
        if (!after)
            return Token::error;
        m_after = *after;
        unget();
        m_number = number.value();
        return m_number.is_discarded() ? Token::error : Token::number; // out of range: no number
    }

    // After a text's opening quote: its bytes to its closing quote, escapes
    // undone, checked as a whole parse checks them.
    Token text(Want want) {
        if (want == Want::value)
            m_events.textBegins();
        m_key.clear();
        m_part.clear();
        const auto add = [&](char c) {
            if (want == Want::nothing)
                return;
            std::string& to = want == Want::key ? m_key : m_part;
            to += c;
            if (want == Want::value && m_part.size() >= kPartBytes)
                flushPart();
        };
        const auto inRange = [&](int low, int high) {
            if (get() < low || m_current > high)
                return false;
            add(char(m_current));
            return true;
        };
        for (;;) {
            // A run of plain bytes taken as it lies in the block.
            if (!m_unget) {
                size_t run = m_at;
                while (run < m_size) {
                    const auto c = static_cast<unsigned char>(m_block[run]);
                    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                        break;
                    ++run;
                }
                if (run > m_at) {
                    if (want != Want::nothing) {
                        std::string& to = want == Want::key ? m_key : m_part;
                        to.append(m_block.data() + m_at, run - m_at);
                        if (want == Want::value && m_part.size() >= kPartBytes)
                            flushPart();
                    }
                    m_position += run - m_at;
                    m_at = run;
                }
            }
            const int c = get();
            if (c == kEnd || c < 0x20)
                return Token::error;
            if (c == '"')
                break;
            if (c < 0x80 && c != '\\') {
                add(char(c));
                continue;
            }
            if (c == '\\') {
                switch (get()) {
                case '"': add('"'); break;
                case '\\': add('\\'); break;
                case '/': add('/'); break;
                case 'b': add('\b'); break;
                case 'f': add('\f'); break;
                case 'n': add('\n'); break;
                case 'r': add('\r'); break;
                case 't': add('\t'); break;
                case 'u': {
                    int point = codePoint();
                    if (point < 0)
                        return Token::error;
                    if (point >= 0xD800 && point <= 0xDBFF) {
                        if (get() != '\\' || get() != 'u')
                            return Token::error;
                        const int low = codePoint();
                        if (low < 0xDC00 || low > 0xDFFF)
                            return Token::error;
                        point = ((point - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
                    } else if (point >= 0xDC00 && point <= 0xDFFF) {
                        return Token::error;
                    }
                    if (point < 0x80) {
                        add(char(point));
                    } else if (point < 0x800) {
                        add(char(0xC0 | (point >> 6)));
                        add(char(0x80 | (point & 0x3F)));
                    } else if (point < 0x10000) {
                        add(char(0xE0 | (point >> 12)));
                        add(char(0x80 | ((point >> 6) & 0x3F)));
                        add(char(0x80 | (point & 0x3F)));
                    } else {
                        add(char(0xF0 | (point >> 18)));
                        add(char(0x80 | ((point >> 12) & 0x3F)));
                        add(char(0x80 | ((point >> 6) & 0x3F)));
                        add(char(0x80 | (point & 0x3F)));
                    }
                    break;
                }
                default: return Token::error;
                }
                continue;
            }
            // Well-formed UTF-8 only, as a whole parse takes it.
            add(char(c));
            bool well = false;
            if (c >= 0xC2 && c <= 0xDF)
                well = inRange(0x80, 0xBF);
            else if (c == 0xE0)
                well = inRange(0xA0, 0xBF) && inRange(0x80, 0xBF);
            else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
                well = inRange(0x80, 0xBF) && inRange(0x80, 0xBF);
            else if (c == 0xED)
                well = inRange(0x80, 0x9F) && inRange(0x80, 0xBF);
            else if (c == 0xF0)
                well = inRange(0x90, 0xBF) && inRange(0x80, 0xBF) && inRange(0x80, 0xBF);
            else if (c >= 0xF1 && c <= 0xF3)
                well = inRange(0x80, 0xBF) && inRange(0x80, 0xBF) && inRange(0x80, 0xBF);
            else if (c == 0xF4)
                well = inRange(0x80, 0x8F) && inRange(0x80, 0xBF) && inRange(0x80, 0xBF);
            if (!well)
                return Token::error;
        }
        if (want == Want::value)
            flushPart();
        return Token::text;
    }

    // The four hex digits after "\\u"; -1 at another byte.
    int codePoint() {
        int point = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = get();
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return -1;
            point = point * 16 + digit;
        }
        return point;
    }

    void flushPart() {
        if (m_part.empty())
            return;
        m_events.textPart(m_part);
        m_part.clear();
    }

    static constexpr size_t kPartBytes = 16 * 1024;

    std::istream& m_in;
    prefs::DocumentEvents& m_events;
    std::array<char, 1 << 16> m_block{};
    size_t m_at = 0;
    size_t m_size = 0;
    size_t m_position = 0; // bytes read, as a whole parse counts them
    int m_current = kEnd;
    bool m_unget = false;
    std::string m_key;
    std::string m_part;
    json m_number;
    json m_literal;
    int m_after = kEnd;
};

} // namespace

bool prefs::readDocument(std::istream& in, DocumentEvents& events) {
    return DocumentReader(in, events).read();
}

std::vector<std::string> prefs::entriesAfter(std::string_view document, size_t from) {
    const std::string_view text = document.substr(std::min(from, document.size()));
    enum class Next { valueOrOpen, value, colon, key, commaOrOpen };
    struct Level {
        bool object;
        Next next;
        std::vector<std::string> keys; // read back: last first
        std::optional<std::string> key; // read, its comma not yet
    };
    std::vector<Level> levels;
    size_t at = text.size();
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isWord = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
               c == '.';
    };
    // A value read whole at the current level.
    const auto valueDone = [&] {
        Level& level = levels.back();
        level.next = level.object ? Next::colon : Next::commaOrOpen;
    };
    bool root = true; // nothing but the root's end read yet
    while (at > 0) {
        const char c = text[at - 1];
        if (isSpace(c)) {
            --at;
            continue;
        }
        if (root) {
            if (c != '}')
                break;
            levels.push_back({true, Next::valueOrOpen, {}, {}});
            root = false;
            --at;
            continue;
        }
        if (levels.empty())
            break; // the root's start: nothing is damaged
        Level& level = levels.back();
        if (c == '}' || c == ']') {
            if (level.next != Next::value && level.next != Next::valueOrOpen)
                break;
            levels.push_back({c == '}', Next::valueOrOpen, {}, {}});
            --at;
        } else if (c == '{' || c == '[') {
            if ((c == '{') != level.object || (level.next != Next::valueOrOpen && level.next != Next::commaOrOpen))
                break;
            levels.pop_back();
            if (levels.empty())
                break;
            valueDone();
            --at;
        } else if (c == ',') {
            if (level.next != Next::commaOrOpen)
                break;
            if (level.key)
                level.keys.push_back(*std::exchange(level.key, std::nullopt));
            level.next = Next::value;
            --at;
        } else if (c == ':') {
            if (level.next != Next::colon)
                break;
            level.next = Next::key;
            --at;
        } else if (c == '"') {
            // The quote that opens it: the first one before that an even
            // number of backslashes precede, all within the text.
            size_t open = at - 1;
            bool found = false;
            while (open > 0) {
                open = text.rfind('"', open - 1);
                if (open == std::string_view::npos)
                    break;
                size_t backslashes = 0;
                while (backslashes < open && text[open - 1 - backslashes] == '\\')
                    ++backslashes;
                if (backslashes == open)
                    break; // they run to the damage: cannot tell
                if (backslashes % 2 == 0) {
                    found = true;
                    break;
                }
            }
            if (!found)
                break;
            const json string = json::parse(text.substr(open, at - open), nullptr, false);
            if (!string.is_string())
                break;
            if (level.next == Next::key) {
                level.key = string.get<std::string>();
                level.next = Next::commaOrOpen;
            } else if (level.next == Next::value || level.next == Next::valueOrOpen) {
                valueDone();
            } else {
                break;
            }
            at = open;
        } else if (isWord(c)) {
            size_t start = at - 1;
            while (start > 0 && isWord(text[start - 1]))
                --start;
            if (start == 0 || (level.next != Next::value && level.next != Next::valueOrOpen) ||
                !isJsonWord(text.substr(start, at - start)))
                break; // a word the damage may have cut, or no JSON word
            valueDone();
            at = start;
        } else {
            break;
        }
    }
    if (levels.size() < 2 || !levels[1].object)
        return {};
    std::vector<std::string> keys(levels[1].keys.rbegin(), levels[1].keys.rend());
    return keys;
}
