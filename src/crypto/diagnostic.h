#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace crypto_detail {

// Writes the toolkit's one-line diagnostic to standard output:
// "<file>:<line>: [<operation>] <domain>: <printed>[ (<raw>)]". The caller
// checks its type's level first. Never give it key material or plaintext:
// printed is a case name, at most with a short reason.
void printDiagnosticLine(const std::source_location& where, std::string_view operation, std::string_view domain,
                         std::string_view printed, std::optional<std::int64_t> rawValue);

} // namespace crypto_detail
