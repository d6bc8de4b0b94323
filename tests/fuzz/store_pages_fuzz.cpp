// A damaged preferences file (and its log) read page by page as the store
// reads one it makes again: every table read from its pages, every piece's
// bytes read again from its cell, the rows copied into a new store and that
// store held against what the file's pages hold. Any bytes give rows or
// none, never a crash, a hang or memory past the file's.
#include "store/preferences_tables.h"
#include "store/store_audit.h"
#include "store/store_page_reader.h"
#include "store/store_salvage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <SQLiteCpp/Transaction.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pg = prefs::pages;

namespace {

std::string folder() {
    static const std::string made = [] {
        char name[] = "/tmp/store-pages-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return made;
}

void write(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::close(fd);
}

}  // namespace

// The store's library (which holds this) is not built by clang 14; the
// profile's user id as the store reads it.
QString prefs::userIdOfProfile(const nlohmann::json& profile) {
    if (!profile.is_object()) return {};
    const auto id = profile.find("userId");
    if (id != profile.end() && id->is_string()) return QString::fromStdString(id->get<std::string>());
    if (id != profile.end() && id->is_number_integer()) return QString::number(id->get<long long>());
    return {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool withLog = input.ConsumeBool();
    const size_t logSize = withLog ? input.ConsumeIntegralInRange<size_t>(0, input.remaining_bytes()) : 0;
    const std::string log = input.ConsumeBytesAsString(logSize);
    const std::string main = input.ConsumeRemainingBytesAsString();
    const std::string path = folder() + "/store.db";
    write(path, main);
    if (withLog)
        write(path + "-wal", log);
    else
        ::unlink((path + "-wal").c_str());

    const pg::PageFile file(path);
    {
        const pg::StoreRead rows = pg::readStore(file, pg::Pieces::asRows);
        for (const auto& table : rows.tables)
            for (const auto& row : table.rows)
                for (size_t column = 0; column < row.values.size(); ++column) (void)pg::readBytes(file, row.at, column);
    }
    pg::StoreRead read = pg::readStore(file, pg::Pieces::byPlace);
    for (const auto& place : read[pg::Table::pieces].places) (void)pg::readBytes(file, place.at, 1);
    try {
        SQLite::Database made(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(prefs::kSchema);
        SQLite::Transaction transaction(made);
        const prefs::audit::Held held(file, read);
        (void)prefs::salvage(file, std::move(read), made);
        (void)prefs::audit::compare(held, made, {});
        transaction.commit();
    } catch (const std::exception&) {
        // A store that cannot be made again is told to the user by the caller.
    }
    return 0;
}
