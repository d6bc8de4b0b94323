// Saved sessions of a damaged store of which only the pieces read (their
// rows, their index cells lost): each goes to the list whose owner holds its
// text, the picture history included, and those whose account cannot be
// told reach the next account that signs in, which is told of them; a text
// no owner holds goes into no list of another kind.

#include "history/saved_session_list.h"

#include "api/picture_history_model.h"
#include "api/secret_list_model.h"
#include "store/store_pages.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace storepages;

VtHistoryListModel sessionNamed(int n) {
    VtHistoryListModel session;
    session.timeStr = 1765533600 + n;
    session.title = QStringLiteral("会话 %1").arg(n);
    session.time = QStringLiteral("2026-12-12 10:00:00");
    session.fileName = QStringLiteral("s%1").arg(n);
    session.type = 1;
    for (int i = 0; i < 3; ++i) {
        VtTranslationHistoryDetailsModel line;
        line.index = i;
        line.time = QStringLiteral("2026-12-12 10:00:01");
        line.sourceText = QStringLiteral("第%1句。").arg(i);
        line.resultText = QStringLiteral("Sentence %1 of session %2.").arg(i).arg(n);
        session.models.push_back(line);
    }
    return session;
}

PictureHistoryModel pictureNamed(int n) {
    PictureHistoryModel picture;
    picture.timeStr = 1765533700 + n;
    picture.title = QString::number(picture.timeStr);
    picture.time = QStringLiteral("2026-12-12 10:01:00");
    picture.oldImgage = QStringLiteral("aW1hZ2U=");
    picture.newImgage = QStringLiteral("aW1hZ2Uy");
    picture.sourceText = QStringLiteral("图片 %1").arg(n);
    picture.resultText = QStringLiteral("Picture %1").arg(n);
    picture.form = QStringLiteral("中文");
    picture.to = QStringLiteral("英语");
    return picture;
}

class SessionsOfNoKnownListTest : public DefaultsFixture {
protected:
    void SetUp() override {
        Defaults::setListOwners({SavedSessionList::listOwner(), SecretListModel::listOwner(), pictureHistoryListOwner()});
        DefaultsFixture::SetUp();
    }
    void TearDown() override {
        DefaultsFixture::TearDown();
        Defaults::setListOwners({});
    }

    // The file closed, with the sessions' leaf zeroed and both of their
    // indexes' leaves replaced by an empty leaf (the originals kept aside,
    // which hold none): nothing of the elements reads but their pieces.
    // With `profileToo`, the settings' leaf zeroed as well: no profile, no
    // entry naming a list reads (the names' index still does).
    void loseEverythingButPieces(bool profileToo) {
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        const QByteArray whole = readFile(path);
        const StoredPages pages(path);
        const int size = pages.pageSize();
        ASSERT_TRUE(pages.pages("elements", "internal").empty()) << "one leaf, the root";
        const QByteArray emptyKept = whole.mid((pages.rootOf("kept") - 1) * size, size);
        QByteArray damaged = whole;
        std::vector<int64_t> zeroed = {pages.rootOf("elements")};
        if (profileToo) {
            ASSERT_TRUE(pages.pages("entries", "internal").empty()) << "one leaf, the root";
            zeroed.push_back(pages.rootOf("entries"));
        }
        for (const int64_t page : zeroed)
            damaged.replace((page - 1) * size, size, QByteArray(size, '\0'));
        for (const char* index : {"elements_in_order", "elements_by_file"}) {
            ASSERT_TRUE(pages.pages(index, "internal").empty()) << index << ": one leaf, the root";
            damaged.replace((pages.rootOf(index) - 1) * size, size, emptyKept);
        }
        writeFile(path, damaged);
    }

    static std::vector<std::string> names(const std::vector<SavedSessionRow>& rows) {
        std::vector<std::string> listed;
        for (const SavedSessionRow& row : rows)
            listed.push_back(row.session.fileName.toStdString());
        return listed;
    }
};

} // namespace

// Two accounts' sessions and no profile that reads: which account each
// session was of cannot be told. They are not left where no page reads
// them: the first account that signs in afterwards lists every one of them,
// in the order they were written, and is told so once; after a restart they
// are still that account's, and nothing is told again.
TEST_F(SessionsOfNoKnownListTest, SessionsOfNoKnownAccountReachTheNextAccountThatSignsIn) {
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "u7"}});
    std::vector<std::string> all;
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(SavedSessionList::appendSession(n % 2 == 0 ? QStringLiteral("historysu7") : QStringLiteral("historysu8"),
                                                    sessionNamed(n)));
        all.push_back("s" + std::to_string(n));
    }
    loseEverythingButPieces(true);

    DamageNotices notices;
    reopen().waitForStartCheck();
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_TRUE(notices.told().front().contains(QStringLiteral("会话记录中有 6 项未能确定原属哪个账号")))
        << notices.told().front().toStdString();
    EXPECT_EQ(SavedSessionList::currentKeyName(), QStringLiteral("historys")) << "nobody signed in";

    // An account signs in: its first listing has them.
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "u9"}});
    EXPECT_EQ(names(SavedSessionList::loadRows(SavedSessionList::currentKeyName())), all);
    defaults().waitForWrites();
    ASSERT_EQ(notices.told().size(), 2) << notices.told().join('\n').toStdString();
    EXPECT_TRUE(notices.told().back().contains(QStringLiteral("会话记录中有 6 项")) &&
                notices.told().back().contains(QStringLiteral("已归入当前账号")))
        << notices.told().back().toStdString();
    EXPECT_EQ(notices.losses().back(), Defaults::DamageLoss::nothing);
    for (const VtHistoryListModel& session : SavedSessionList::load(SavedSessionList::currentKeyName()).sessions)
        EXPECT_TRUE(session == sessionNamed(session.fileName.mid(1).toInt())) << "as written";

    SCOPED_TRACE("after a restart");
    reopen();
    EXPECT_EQ(names(SavedSessionList::loadRows(QStringLiteral("historysu9"))), all);
    EXPECT_TRUE(SavedSessionList::loadRows(QStringLiteral("historys")).empty());
    defaults().waitForWrites();
    EXPECT_EQ(notices.told().size(), 2) << "told once";
}

// A signed-in user's sessions beside their picture history and a saved
// session whose text does not decode as one (the history keeps such a text
// as it is). The picture history's owner tells its pictures from sessions:
// every session goes back to the one history the file holds, without being
// told as of an unknown account; every picture goes back to the picture
// history; the text no owner holds goes into neither, so the picture history
// still reads whole, and the notice never says all was restored.
TEST_F(SessionsOfNoKnownListTest, EachListsOwnerTellsItsOwnAndNoneTakesATextNoOwnerHolds) {
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "u7"}});
    const std::vector<PictureHistoryModel> pictures = {pictureNamed(0), pictureNamed(1)};
    defaults().set(Defaults::imageHistorysKey(), pictures);
    std::vector<std::string> all;
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(SavedSessionList::appendSession(QStringLiteral("historysu7"), sessionNamed(n)));
        all.push_back("s" + std::to_string(n));
    }
    // A session's text that does not decode: its sentences are no list.
    json broken = sessionNamed(6);
    broken["models"] = "第一句";
    ASSERT_TRUE(defaults().appendListElement(QStringLiteral("historysu7"), QStringLiteral("s6"), Defaults::elementText(broken)));
    ASSERT_EQ(SavedSessionList::load(QStringLiteral("historysu7")).unreadable.size(), 1u);
    loseEverythingButPieces(false);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(names(SavedSessionList::loadRows(QStringLiteral("historysu7"))), all);
    EXPECT_EQ(defaults().get(Defaults::imageHistorysKey()), pictures) << "the picture history whole, and nothing else in it";
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    const QString told = notices.told().front();
    EXPECT_FALSE(told.contains(QStringLiteral("未能确定原属哪个账号"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("所有设置和记录都已恢复"))) << told.toStdString();
    EXPECT_NE(notices.losses().front(), Defaults::DamageLoss::nothing) << told.toStdString();
}
