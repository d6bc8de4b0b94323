#include "crypto/diagnostic.h"

#include <cstdio>
#include <string>

namespace crypto_detail {

void printDiagnosticLine(const std::source_location& where, std::string_view operation, std::string_view domain,
                         std::string_view printed, std::optional<std::int64_t> rawValue) {
    std::string line;
    line.reserve(160);
    line += where.file_name();
    line += ':';
    line += std::to_string(where.line());
    line += ": [";
    line += operation;
    line += "] ";
    line += domain;
    line += ": ";
    line += printed;
    if (rawValue) {
        line += " (";
        line += std::to_string(*rawValue);
        line += ')';
    }
    line += '\n';
    // One write per line, so lines from several threads do not interleave.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace crypto_detail
