// A page of an element's pieces in the place of another (a torn write, which
// SQLite itself does not see), met by each read of a list: every piece read
// is the one asked for, or the read says the damage; no text is ever handed
// over cut short or joined from another element's.

#include "defaults_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

const QString kHistory = QStringLiteral("historypc1");

using storepages::readFile;
using storepages::sessionOf;

// What a read handed over of one element: its whole text, or its ends.
struct Handed {
    std::string head;
    std::string tail;
    bool whole = true;
};

enum class Read { endsShort, endsWhole, elementByElement, wholeList, oneElementAtATime };

const char* nameOf(Read read) {
    switch (read) {
    case Read::endsShort: return "endsShort";
    case Read::endsWhole: return "endsWhole";
    case Read::elementByElement: return "elementByElement";
    case Read::wholeList: return "wholeList";
    case Read::oneElementAtATime: return "oneElementAtATime";
    }
    return "";
}

// The history read by `read` through the store installed, as its readers
// read it; `ids` the elements' ids as the file held them before the damage.
std::vector<Handed> readHistory(Read read, const std::vector<int64_t>& ids) {
    std::vector<Handed> handed;
    Defaults& store = Defaults::shared();
    switch (read) {
    case Read::endsShort:
    case Read::endsWhole:
        store.forEachElementEnds(kHistory, 600, [&](const Defaults::ElementEnds& ends) {
            handed.push_back({std::string(ends.head), std::string(ends.tail), ends.whole});
            if (read == Read::endsWhole && !ends.whole) {
                handed.pop_back();
                return Defaults::EndsAnswer::whole;
            }
            return Defaults::EndsAnswer::next;
        });
        break;
    case Read::elementByElement: // a list read into a vector is decoded element by element
        for (const json& session : store.get(Defaults::Key<std::vector<json>>{kHistory, {}}))
            handed.push_back({session.dump(), {}, true});
        break;
    case Read::wholeList:
        for (const json& session : store.get(Defaults::Key<json>{kHistory, json::array()}))
            handed.push_back({session.dump(), {}, true});
        break;
    case Read::oneElementAtATime:
        for (int64_t id : ids) {
            if (const std::optional<std::string> text = store.listElementText(kHistory, id))
                handed.push_back({*text, {}, true});
        }
        break;
    }
    return handed;
}

class PieceCheckTest : public DefaultsFixture {
protected:
    // Sessions of one to a dozen pieces, written one at a time; closed, so
    // the file holds all.
    void storeSessions() {
        for (int n = 0; n < 8; ++n) {
            const json session = sessionOf(n, 4 + 6 * n);
            written.insert(session.dump());
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(session), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT id FROM elements ORDER BY position");
        while (query.executeStep())
            ids.push_back(query.getColumn(0).getInt64());
        ASSERT_EQ(ids.size(), 8u);
    }

    // Whether every element handed over is, as far as it was handed, one of
    // the texts written, none twice.
    ::testing::AssertionResult eachAsWritten(const std::vector<Handed>& handed) const {
        std::set<std::string> seen;
        for (const Handed& one : handed) {
            const auto found = std::find_if(written.begin(), written.end(), [&](const std::string& text) {
                return one.whole ? text == one.head
                                 : text.size() > one.head.size() + one.tail.size() && text.starts_with(one.head) &&
                                       text.ends_with(one.tail);
            });
            if (found == written.end())
                return ::testing::AssertionFailure()
                       << "a text no session was written as: " << one.head.substr(0, 60) << " … "
                       << (one.whole ? one.head : one.tail).substr(one.whole ? std::max<size_t>(one.head.size(), 60) - 60 : 0);
            if (!seen.insert(*found).second)
                return ::testing::AssertionFailure() << "a session handed over twice: " << found->substr(0, 40);
        }
        return ::testing::AssertionSuccess();
    }

    std::set<std::string> written;
    std::vector<int64_t> ids;
};

// The pages of the pieces' b-tree: its leaves in their order in the file,
// and its root.
struct PiecePages {
    std::vector<int64_t> leaves;
    int64_t root = 0;
};
PiecePages piecePagesOf(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    PiecePages pages;
    SQLite::Statement leaves(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'leaf' ORDER BY pageno");
    while (leaves.executeStep())
        pages.leaves.push_back(leaves.getColumn(0).getInt64());
    pages.root = db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'pieces'").getInt64();
    return pages;
}

} // namespace

// Each leaf of the pieces in turn replaced by a copy of the leaf after it
// and of one far from it (another session's), and the pieces' root by a copy of a leaf, met
// by each read of the history in a new start: whatever each read hands over
// is a session as written (whole, or its own head and tail), never one cut
// short or made of two, and the user is told of the damage wherever the
// read met it. The store as written reads whole, and says nothing.
// Each read is a test of its own: every damage is met in a new start, and
// all five reads in a row took 95 s on a loaded machine.
class PieceCheckRead : public PieceCheckTest, public ::testing::WithParamInterface<Read> {};

TEST_P(PieceCheckRead, APageInThePlaceOfAnotherIsDamageToTheRead) {
    const Read read = GetParam();
    storeSessions();
    const QByteArray intact = readFile(path);
    const PiecePages pages = piecePagesOf(path);
    ASSERT_GE(pages.leaves.size(), 12u);
    ASSERT_EQ(std::count(pages.leaves.begin(), pages.leaves.end(), pages.root), 0) << "a root above its leaves";

    struct Damage {
        int64_t page = 0; // 0: none
        int64_t copyOf = 0;
    };
    std::vector<Damage> damages{{}};
    const size_t count = pages.leaves.size();
    for (size_t i = 0; i < count; ++i) {
        damages.push_back({pages.leaves[i], pages.leaves[(i + 1) % count]});
        damages.push_back({pages.leaves[i], pages.leaves[(i + count / 2) % count]});
    }
    for (const size_t leaf : {size_t(0), count / 2, count - 1})
        damages.push_back({pages.root, pages.leaves[leaf]});

    for (const Damage& damage : damages) {
        QByteArray file = intact;
        if (damage.page)
            file.replace((damage.page - 1) * 1024, 1024, intact.mid((damage.copyOf - 1) * 1024, 1024));
        {
            SCOPED_TRACE("page " + std::to_string(damage.page) + " a copy of page " + std::to_string(damage.copyOf) +
                         ", the history read " + nameOf(read));
            Defaults::setShared(nullptr);
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            QDir().mkpath(QFileInfo(path).absolutePath());
            {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                ASSERT_EQ(out.write(file), file.size());
            }
            DamageNotices notices;
            reopen();
            const std::vector<Handed> handed = readHistory(read, ids);
            EXPECT_TRUE(eachAsWritten(handed));
            // The read by the ends reads no piece between them: the damage
            // it does not meet, it need not say, so long as every session is
            // there; the damage it meets at an end is said, and then the
            // store made again from the pages holds every session.
            if (damage.page && (read != Read::endsShort || handed.size() < written.size())) {
                EXPECT_FALSE(notices.told().isEmpty()) << handed.size() << " sessions read, the damage not said";
            } else {
                EXPECT_EQ(handed.size(), written.size());
                const QStringList told = notices.told();
                EXPECT_TRUE(told.isEmpty() || (damage.page && told.size() == 1 &&
                                               told.front().contains(QStringLiteral("所有设置和记录都已恢复"))))
                    << told.join(QLatin1Char('\n')).toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachRead, PieceCheckRead,
                         ::testing::Values(Read::endsShort, Read::endsWhole, Read::elementByElement, Read::wholeList,
                                           Read::oneElementAtATime),
                         [](const auto& info) { return std::string(nameOf(info.param)); });
