// Pages the store freed (sessions removed) keep their rows where SQLite
// does not zero freed pages (a build without secure delete; Debian's zeroes
// them): a store made again from a file whose first page is lost (the
// header, which says where the freelist starts) brings none of them back.

#include "store_pages.h"
#include "written_sessions_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

// Every connection opened while it lives frees pages as they are, as
// SQLite built without secure delete does.
class FreedPagesKeepTheirRows {
public:
    FreedPagesKeepTheirRows() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&keepRows)); }
    ~FreedPagesKeepTheirRows() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&keepRows)); }
    FreedPagesKeepTheirRows(const FreedPagesKeepTheirRows&) = delete;
    FreedPagesKeepTheirRows& operator=(const FreedPagesKeepTheirRows&) = delete;

private:
    static int keepRows(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_exec(db, "PRAGMA secure_delete = OFF", nullptr, nullptr, nullptr);
        return SQLITE_OK;
    }
};

class FreePagesTest : public WrittenSessionsFixture {
protected:
    // A signed-in user's settings and `count` sessions; the last session
    // saved again shorter where `lastShortened` (a session the user cut);
    // the sessions `removed` names then removed one at a time, as the user
    // removes them from the history; closed, so the file holds all.
    void storeAndRemove(int count, bool lastShortened, const std::function<bool(int)>& removed) {
        plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
        plain[QStringLiteral("fontSize")] = 20;
        for (const auto& [name, value] : plain)
            defaults().set(Defaults::Key<json>{name, nullptr}, value);
        for (int n = 0; n < count; ++n) {
            written.push_back(sessionOf(n, 20));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        readSessionIds();
        ASSERT_EQ(idOf.size(), size_t(count));
        reopen();
        if (lastShortened) {
            written.back() = sessionOf(count - 1, 10);
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(count - 1), Defaults::elementText(written.back()),
                                      false);
        }
        for (int n = 0; n < count; ++n) {
            if (!removed(n))
                continue;
            const std::string name = "s" + std::to_string(n);
            ASSERT_EQ(defaults().removeListElement(kHistory, idOf.at(name), QString::fromStdString(name)),
                      Defaults::ElementRemoval::removed);
            removedTexts.push_back("of session " + std::to_string(n) + ".\"");
        }
        std::erase_if(written, [&](const json& session) {
            return removed(std::stoi(session.at("fileName").get<std::string>().substr(1)));
        });
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        ASSERT_TRUE(!QFileInfo::exists(path + "-wal") || QFileInfo(path + "-wal").size() == 0) << "the file holds all";
    }

    // The store made again from `damaged`: every session kept listed, none
    // removed back, every setting as it was, and no session said lost.
    void expectNothingRemovedBack(const QByteArray& damaged) {
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, damaged);
        DamageNotices notices;
        reopen().waitForStartCheck();
        std::vector<std::string> expected;
        for (const json& session : written)
            expected.push_back(session.at("fileName"));
        EXPECT_EQ(historyListed(), expected) << "the sessions kept, and none of those removed";
        for (const auto& [name, value] : plain)
            EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), value) << name.toStdString();
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        EXPECT_FALSE(notices.told().front().contains(QStringLiteral("会话记录中的")))
            << "no session removed counted as lost: " << notices.told().front().toStdString();
    }

    std::vector<std::string> removedTexts; // a text of each session removed, as its rows hold it
};

// How many of the sessions removed still have a text on a page of `file`.
size_t stillOnPages(const QByteArray& file, const std::vector<std::string>& texts) {
    return size_t(std::count_if(texts.begin(), texts.end(),
                                [&](const std::string& text) { return file.contains(QByteArray::fromStdString(text)); }));
}

} // namespace

// A hundred sessions, 73 of them in the middle removed: whole leaves of the
// sentences and of the sessions' rows go to the freelist with their rows.
// The first page then lost (zeroed, or noise): the freelist's start is
// lost with it, and the pages of a freelist trunk's form still tell which
// pages are free.
TEST_F(FreePagesTest, SessionsRemovedStayRemovedWithoutTheFirstPage) {
    const FreedPagesKeepTheirRows freed;
    storeAndRemove(100, false, [](int n) { return n >= 10 && n < 83; });
    const QByteArray whole = readFile(path);
    ASSERT_GT(bigEndian32(whole, 36), 0u) << "pages on the freelist";
    ASSERT_GT(stillOnPages(whole, removedTexts), removedTexts.size() / 2) << "the removed rows still on their pages";

    struct Case {
        const char* what;
        QByteArray first;
    };
    const Case cases[] = {
        {"the first page zeroed", QByteArray(1024, '\0')},
        {"the first page noise", QByteArray(1024, '\xa5')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = whole;
        damaged.replace(0, 1024, c.first);
        expectNothingRemovedBack(damaged);
    }
}

// The last session saved again shorter, then 73 sessions removed: the page
// freed first, the file's last page (the end of the last session's
// sentences), is the freelist's trunk, which lists the pages freed after it
// and which no page points to. Without the first page, nothing says the
// database reaches that far, and the pages it lists are free all the same.
TEST_F(FreePagesTest, ATrunkPastEveryPagePointedToStillTellsThePagesItLists) {
    const FreedPagesKeepTheirRows freed;
    storeAndRemove(100, true, [](int n) { return n >= 10 && n < 83; });
    const QByteArray whole = readFile(path);
    ASSERT_EQ(bigEndian32(whole, 32), uint32_t(whole.size() / 1024)) << "the freelist's trunk is the file's last page";
    ASSERT_GT(stillOnPages(whole, removedTexts), removedTexts.size() / 2) << "the removed rows still on their pages";
    QByteArray damaged = whole;
    damaged.replace(0, 1024, QByteArray(1024, '\0'));
    expectNothingRemovedBack(damaged);
}
