// One element of a long list removed or added on its own: the others stay as
// they are on disk, and the caller learns whether the disk took the change.

#include "defaults_fixture.h"

#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

const QString kList = QStringLiteral("historysu1");
using Removal = Defaults::ElementRemoval;

// A saved session of `sentences` ordinary sentences, named `fileName`.
json session(const std::string& fileName, int sentences) {
    json models = json::array();
    for (int i = 0; i < sentences; ++i)
        models.push_back({{"index", i}, {"sourceText", "第" + std::to_string(i) + "句，和平常的一句话差不多长。"},
                          {"resultText", "Sentence " + std::to_string(i) + " of " + fileName + ", about as long as usual."}});
    return json{{"fileName", fileName}, {"title", "同声传译"}, {"models", std::move(models)}};
}

// Thirty sessions of about 5 KB, and two elements no reader understands:
// one without a name, one named but not a session.
std::vector<json> longList() {
    std::vector<json> list;
    for (int i = 0; i < 30; ++i) list.push_back(session("f" + std::to_string(i), 40));
    list.insert(list.begin() + 7, json{{"weird", true}});
    list.insert(list.begin() + 12, json{{"fileName", "odd"}, {"models", "not sentences"}});
    return list;
}

// The rows of one element as the database keeps them: its row in the
// elements table and its pieces, as text.
using ElementRows = std::map<int64_t, std::string>;

class ListElementTest : public DefaultsFixture {
protected:
    void store(const std::vector<json>& list) {
        defaults().set(Defaults::Key<std::vector<json>>{kList, {}}, list);
        defaults().waitForWrites();
    }
    json stored() { return storedValue(kList); }
    // The list's elements as forEachElementEnds names them, with their texts.
    std::vector<std::pair<int64_t, json>> named(Defaults& from) {
        std::vector<std::pair<int64_t, json>> elements;
        from.forEachElementEnds(kList, 1 << 20, [&](const Defaults::ElementEnds& ends) {
            elements.emplace_back(ends.element, json::parse(ends.head));
            return Defaults::EndsAnswer::next;
        });
        return elements;
    }
    int64_t idOf(Defaults& from, const json& element) {
        for (const auto& [id, value] : named(from))
            if (value == element) return id;
        ADD_FAILURE() << "not listed: " << element.dump().substr(0, 80);
        return 0;
    }
    // Every live element of the list with its rows, read by a connection of
    // the test's own.
    ElementRows elementRows() {
        defaults().waitForWrites();
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        ElementRows rows;
        SQLite::Statement elements(db, "SELECT id, position, COALESCE(fileName, '<none>') FROM elements "
                                       "WHERE list = ? AND kept = 0");
        elements.bind(1, kList.toStdString());
        SQLite::Statement pieces(db, "SELECT key, hex(text) FROM pieces WHERE key >= ? * 1048576 AND key < (? + 1) * 1048576 "
                                     "ORDER BY key");
        while (elements.executeStep()) {
            const int64_t id = elements.getColumn(0).getInt64();
            std::string text = elements.getColumn(1).getString() + "|" + elements.getColumn(2).getString();
            pieces.bind(1, id);
            pieces.bind(2, id);
            while (pieces.executeStep())
                text += "\n" + pieces.getColumn(0).getString() + ":" + pieces.getColumn(1).getString();
            pieces.reset();
            rows.emplace(id, std::move(text));
        }
        return rows;
    }
    qint64 logSize() const { return QFileInfo(path + QStringLiteral("-wal")).size(); }
};

} // namespace

// Removing one element of a long list writes that element's rows away and
// nothing else: every other element keeps its id, place and pieces byte for
// byte (the unreadable ones too), and the log grows by a few pages, not by
// the list. An element is known by its id and name; a name the id no longer
// holds finds the element that holds it; what no element holds changes
// nothing.
TEST_F(ListElementTest, RemovingOneElementTouchesThatElementAlone) {
    const std::vector<json> list = longList();
    store(list);
    struct Case {
        const char* what;
        int listed;             // the element named by its id, as listed at the start
        std::string fileName;   // the name given with it
        int removedIndex;       // which element of `list` goes; -1: none
        Removal outcome;
    };
    const Case cases[] = {
        {"a session by its id and name", 5, "f5", 5, Removal::removed},
        {"the unnamed element by its id", 7, "", 7, Removal::removed},
        {"the named element that is no session", 12, "odd", 12, Removal::removed},
        {"an id that holds another name: the name decides", 3, "f20", 22, Removal::removedFromRewrittenList},
        {"an id removed before", 5, "", -1, Removal::gone},
        {"a name no element holds", 5, "f5", -1, Removal::gone},
        {"a name below zero with no list of this run", -1, "", -1, Removal::gone},
    };
    const std::vector<std::pair<int64_t, json>> listed = named(defaults());
    ASSERT_EQ(listed.size(), list.size());
    json expected = list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ElementRows before = elementRows();
        const qint64 logBefore = logSize();
        const int64_t id = c.listed < 0 ? c.listed : listed[size_t(c.listed)].first;
        EXPECT_EQ(defaults().removeListElement(kList, id, QString::fromStdString(c.fileName)), c.outcome);
        ElementRows after = before;
        size_t pieces = 0;
        if (c.removedIndex >= 0) {
            const int64_t gone = listed[size_t(c.removedIndex)].first;
            pieces = size_t(std::count(before.at(gone).begin(), before.at(gone).end(), '\n'));
            after.erase(gone);
            expected.erase(std::find(expected.begin(), expected.end(), list[size_t(c.removedIndex)]));
        }
        EXPECT_EQ(elementRows(), after) << "the others byte for byte";
        // The element's pieces, and a few pages of the tables' trees: a list
        // written whole would put every one of its 150 KB in the log.
        EXPECT_LE(logSize() - logBefore, qint64(pieces + 16) * (1024 + 24));
        EXPECT_EQ(stored(), expected);
        EXPECT_EQ(reopen().get(Defaults::Key<json>{kList, nullptr}), expected) << "after a restart";
    }
}

// Another copy of the program changed the list after this one listed it: a
// removal still takes the session the row showed, or nothing, never another
// one in its place.
TEST_F(ListElementTest, ARemovalAfterAnotherWriterChangedTheListTakesTheSameSessionOrNothing) {
    const std::vector<json> list = {session("f0", 3), session("f1", 3), json{{"weird", 1}}, session("f2", 3)};
    const json grown = session("f1", 9);
    const json added = session("f9", 3);
    struct Case {
        const char* what;
        std::function<void(Defaults& other)> change;
        int target;       // which element of `list` the row showed
        Removal outcome;
        json after;
    };
    const Case cases[] = {
        {"written whole in another order",
         [&](Defaults& other) { other.set(Defaults::Key<std::vector<json>>{kList, {}}, {list[3], list[2], list[1], list[0]}); },
         1, Removal::removedFromRewrittenList, json::array({list[3], list[2], list[0]})},
        {"written whole without it",
         [&](Defaults& other) { other.set(Defaults::Key<std::vector<json>>{kList, {}}, {list[0], list[2], list[3]}); },
         1, Removal::gone, json::array({list[0], list[2], list[3]})},
        {"its element rewritten in place",
         [&](Defaults& other) { other.setListElement(kList, QStringLiteral("f1"), Defaults::elementText(grown), false); },
         1, Removal::removed, json::array({list[0], list[2], list[3]})},
        {"another session added",
         [&](Defaults& other) { other.setListElement(kList, QStringLiteral("f9"), Defaults::elementText(added), true); },
         1, Removal::removed, json::array({list[0], list[2], list[3], added})},
        {"removed there first",
         [&](Defaults& other) { other.removeListElement(kList, idOf(other, list[1]), QStringLiteral("f1")); },
         1, Removal::gone, json::array({list[0], list[2], list[3]})},
        {"an unnamed element in a list written whole again",
         [&](Defaults& other) { other.set(Defaults::Key<std::vector<json>>{kList, {}}, list); },
         2, Removal::gone, list},
    };
    platform::MemoryKeychain otherKeychain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(list);
        const int64_t shown = idOf(defaults(), list[size_t(c.target)]);
        {
            Defaults other(path, otherKeychain);
            c.change(other);
            other.waitForWrites();
        }
        const std::string fileName = list[size_t(c.target)].value("fileName", "");
        EXPECT_EQ(defaults().removeListElement(kList, shown, QString::fromStdString(fileName)), c.outcome);
        EXPECT_EQ(stored(), c.after);
    }
}

// Another connection holds the write lock: the removal, which waits for it
// a moment only, is said not written (the page that asked says so), the
// element stays (on disk and in this run), and once the lock is gone the
// same removal goes through. The same for an element of this run's value that the disk had
// not taken yet (named below zero).
TEST_F(ListElementTest, ARemovalTheDiskRefusesIsSaidAndChangesNothing) {
    const std::vector<json> list = {session("f0", 3), session("f1", 3), session("f2", 3)};
    const json withoutF1 = json::array({list[0], list[2]});
    for (const bool writtenBefore : {true, false}) {
        SCOPED_TRACE(writtenBefore ? "a list on disk" : "this run's list, not on disk");
        defaults().removeObject(kList);
        reopen();
        if (writtenBefore) store(list);
        auto lock = std::make_unique<HeldWriteLock>(path);
        if (!writtenBefore)
            defaults().set(Defaults::Key<std::vector<json>>{kList, {}}, list); // waits out the lock, kept for the run
        const int64_t f1 = idOf(defaults(), list[1]);
        EXPECT_EQ(f1 < 0, !writtenBefore);
        EXPECT_EQ(defaults().removeListElement(kList, f1, QStringLiteral("f1")), Removal::notWritten);
        EXPECT_EQ(defaults().get(Defaults::Key<json>{kList, nullptr}), json(list)) << "this run still holds it";
        lock.reset();
        if (writtenBefore) {
            EXPECT_EQ(stored(), json(list)) << "the disk still holds it";
        }
        EXPECT_EQ(defaults().removeListElement(kList, f1, QStringLiteral("f1")),
                  writtenBefore ? Removal::removed : Removal::removedFromRewrittenList);
        EXPECT_EQ(stored(), withoutF1);
        EXPECT_EQ(defaults().get(Defaults::Key<json>{kList, nullptr}), withoutF1);
    }
}

// A removal asked without waiting runs on the store's thread, in the order
// asked, and answers there what the waiting form answers: removed, not
// written while another connection holds the write lock (the element
// stays), gone when no element holds the name.
TEST_F(ListElementTest, ARemovalAskedWithoutWaitingIsAnsweredOnTheStoresThread) {
    const std::vector<json> list = {session("f0", 3), session("f1", 3), session("f2", 3)};
    struct Case {
        const char* what;
        QString fileName;
        bool locked;
        Removal outcome;
        std::vector<json> left;
    };
    const Case cases[] = {
        {"as listed", QStringLiteral("f1"), false, Removal::removed, {list[0], list[2]}},
        {"another connection holds the write lock", QStringLiteral("f1"), true, Removal::notWritten, list},
        {"a name no element holds", QStringLiteral("f9"), false, Removal::gone, list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(list);
        const int64_t f1 = idOf(defaults(), list[1]);
        std::unique_ptr<HeldWriteLock> lock = c.locked ? std::make_unique<HeldWriteLock>(path) : nullptr;
        std::mutex mutex;
        std::optional<Removal> answer;
        std::thread::id answeredOn;
        defaults().removeListElementLater(kList, f1, c.fileName, [&](Removal removal) {
            std::lock_guard hold(mutex);
            answer = removal;
            answeredOn = std::this_thread::get_id();
        });
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard hold(mutex);
            return answer.has_value();
        }));
        lock.reset();
        EXPECT_EQ(*answer, c.outcome);
        EXPECT_NE(answeredOn, std::this_thread::get_id()) << "the caller did not wait for the disk";
        EXPECT_EQ(stored(), json(c.left));
    }
}

// An element added at the end joins the list on its own: what the list held
// stays byte for byte, an element of the same name too (readable or not);
// an absent list is made; a value that is no list, and a disk that refuses,
// change nothing and say so. The same whether the caller waits for the disk
// or asks without waiting (answered on the store's thread, and a read asked
// after the answer sees the element).
TEST_F(ListElementTest, AnAppendedElementJoinsTheEndAndKeepsEveryOther) {
    using Text = Defaults::ElementText;
    struct Form {
        const char* what;
        std::function<bool(const QString&, const QString&, Text)> append;
    };
    std::thread::id answeredOn;
    const Form forms[] = {
        {"waiting", [&](const QString& name, const QString& fileName, Text text) {
             answeredOn = std::this_thread::get_id();
             return defaults().appendListElement(name, fileName, std::move(text));
         }},
        {"without waiting", [&](const QString& name, const QString& fileName, Text text) {
             std::mutex mutex;
             std::optional<bool> answer;
             defaults().appendListElementLater(name, fileName, std::move(text), [&](bool appended) {
                 std::lock_guard hold(mutex);
                 answer = appended;
                 answeredOn = std::this_thread::get_id();
             });
             EXPECT_TRUE(waitUntil([&] {
                 std::lock_guard hold(mutex);
                 return answer.has_value();
             }));
             std::lock_guard hold(mutex);
             return answer.value_or(false);
         }},
    };
    const json unreadableF1 = json{{"fileName", "f1"}, {"models", "not sentences"}};
    const std::vector<json> list = {session("f0", 3), unreadableF1, json{{"weird", 1}}};
    const json added = session("f1", 4);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        const bool waits = &form == &forms[0];
        store(list);
        defaults().waitForWrites();
        EXPECT_EQ(stored(), json(list));
        const ElementRows before = elementRows();
        EXPECT_TRUE(form.append(kList, QStringLiteral("f1"), Defaults::elementText(added)));
        EXPECT_EQ(answeredOn == std::this_thread::get_id(), waits) << "on the store's thread when not waited for";
        EXPECT_EQ(stored(), json::array({list[0], list[1], list[2], added}));
        ElementRows after = elementRows();
        ASSERT_EQ(after.size(), before.size() + 1);
        after.erase(std::prev(after.end())); // the new element has the highest id
        EXPECT_EQ(after, before) << "the others byte for byte";

        // A list read as absent in this run, then made by the append.
        const QString fresh = QStringLiteral("historysu2") + (waits ? "w" : "l");
        EXPECT_EQ(defaults().get(Defaults::Key<json>{fresh, json()}), json());
        EXPECT_TRUE(form.append(fresh, QStringLiteral("f1"), Defaults::elementText(added)));
        EXPECT_EQ(defaults().get(Defaults::Key<json>{fresh, json()}), json::array({added}));
        EXPECT_EQ(storedValue(fresh), json::array({added}));

        defaults().setValue(QStringLiteral("plain"), QStringLiteral("text"));
        defaults().waitForWrites();
        EXPECT_FALSE(form.append(QStringLiteral("plain"), QStringLiteral("f1"), Defaults::elementText(added)));
        EXPECT_EQ(storedValue(QStringLiteral("plain")), "text");
        EXPECT_EQ(defaults().string(QStringLiteral("plain")), QStringLiteral("text"));

        {
            HeldWriteLock lock(path);
            EXPECT_FALSE(form.append(kList, QStringLiteral("f5"), Defaults::elementText(session("f5", 1))));
        }
        EXPECT_EQ(stored(), json::array({list[0], list[1], list[2], added}));
    }
}

namespace {

// The "fileName"s of the list's live elements in their order on disk, read
// by a connection of the test's own; what fails to read, as its message.
std::string fileNamesOnDisk(const QString& path) {
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT group_concat(fileName) FROM (SELECT fileName FROM elements "
                                    "WHERE list = ? AND kept = 0 ORDER BY position)");
        query.bind(1, kList.toStdString());
        return query.executeStep() && !query.getColumn(0).isNull() ? query.getColumn(0).getString() : std::string();
    } catch (const SQLite::Exception& error) {
        return error.what();
    }
}

} // namespace

// Sessions appended while another program holds the store, their fileNames
// out of alphabetical order: every read gives them in the order they were
// written, while the lock holds them back and once on disk, where they
// stand in that order too.
TEST_F(ListElementTest, SessionsTheLockHoldsBackReadInTheOrderWritten) {
    BusyWaitFor shortWait(300);
    const json f1 = session("f1", 3);
    const json z = session("z", 3);
    const json a = session("a", 4);
    store({f1});
    const json written = json::array({f1, z, a});
    const auto reads = [&] {
        json ends = json::array();
        for (const auto& [element, value] : named(defaults()))
            ends.push_back(value);
        EXPECT_EQ(ends, written) << "by the elements' ends";
        EXPECT_EQ(json(defaults().get(Defaults::Key<std::vector<json>>{kList, {}})), written) << "element by element";
        EXPECT_EQ(defaults().get(Defaults::Key<json>{kList, nullptr}), written) << "as one list";
    };
    {
        HeldWriteLock lock(path);
        (void)defaults().setListElement(kList, QStringLiteral("z"), Defaults::elementText(z), true);
        (void)defaults().setListElement(kList, QStringLiteral("a"), Defaults::elementText(a), true);
        ASSERT_TRUE(waitUntil([&] {
            return defaults().lastElementWrite(kList, QStringLiteral("z")) == Defaults::ElementWriteState::waiting &&
                   defaults().lastElementWrite(kList, QStringLiteral("a")) == Defaults::ElementWriteState::waiting;
        }, 20000));
        SCOPED_TRACE("while the lock holds");
        reads();
    }
    std::string onDisk;
    EXPECT_TRUE(waitUntil([&] { return (onDisk = fileNamesOnDisk(path)) == "f1,z,a"; }, 20000)) << onDisk;
    SCOPED_TRACE("once on disk");
    reads();
}

// A session appended while another program holds the store is named as it
// is read then; that name gives its text while the lock holds it back, once
// its write lands, and after another session appended and held back in
// turn (which never takes the first one's name). A list set whole since
// holds new elements: the name gives none.
TEST_F(ListElementTest, ASessionTheLockHeldBackKeepsItsName) {
    BusyWaitFor shortWait(300);
    const json f1 = session("f1", 3);
    const json b = session("b", 4);
    const json c = session("c", 2);
    store({f1});
    const auto heldBack = [&](const json& appended) {
        const QString fileName = QString::fromStdString(appended["fileName"]);
        (void)defaults().setListElement(kList, fileName, Defaults::elementText(appended), true);
        return waitUntil([&] {
            return defaults().lastElementWrite(kList, fileName) == Defaults::ElementWriteState::waiting;
        }, 20000);
    };
    const auto textOf = [&](int64_t element) {
        const std::optional<std::string> text = defaults().listElementText(kList, element);
        return text ? json::parse(*text) : json("no text");
    };
    int64_t nameOfB = 0;
    {
        HeldWriteLock lock(path);
        ASSERT_TRUE(heldBack(b));
        nameOfB = idOf(defaults(), b);
        EXPECT_EQ(textOf(nameOfB), b) << "while the lock holds it back";
    }
    std::string onDisk;
    ASSERT_TRUE(waitUntil([&] { return (onDisk = fileNamesOnDisk(path)) == "f1,b"; }, 20000)) << onDisk;
    EXPECT_EQ(textOf(nameOfB), b) << "once on disk";
    {
        HeldWriteLock lock(path);
        ASSERT_TRUE(heldBack(c));
        EXPECT_EQ(textOf(nameOfB), b) << "with another session held back";
        EXPECT_EQ(textOf(idOf(defaults(), c)), c);
    }
    ASSERT_TRUE(waitUntil([&] { return (onDisk = fileNamesOnDisk(path)) == "f1,b,c"; }, 20000)) << onDisk;
    EXPECT_EQ(textOf(nameOfB), b);
    store({f1, b});
    EXPECT_EQ(textOf(nameOfB), json("no text")) << "a list set whole since";
}
