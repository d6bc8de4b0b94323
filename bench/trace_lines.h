#pragma once

// The lines of a recorded trace, one at a time, each with its number (from
// 1) for the message that names a line the reader could not read.

#include <cstddef>
#include <string_view>

namespace bench {

class TraceLines {
public:
    explicit TraceLines(std::string_view text) : text_(text) {}
    // The next line, without its newline; false after the last.
    bool next(std::string_view& line) {
        if (begin_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', begin_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(begin_, end - begin_);
        begin_ = end + 1;
        ++number_;
        return true;
    }
    int number() const { return number_; }

private:
    std::string_view text_;
    std::size_t begin_ = 0;
    int number_ = 0;
};

}  // namespace bench
