// Every list model of the app under QAbstractItemModelTester while the changes its screen makes
// happen: rows filled, grown, shrunk, replaced, reordered and emptied, with every signal in its
// place and every index valid.

#include "app/KIVQuickSwitcherModel.h"
#include "chat/KIVChatMessageList.h"
#include "modules/KIVModuleListModel.h"
#include "modules/KIVModules.h"
#include "social/KIVSocialPostList.h"
#include "social/KIVSocialPostViewModel.h"

#include <QAbstractItemModelTester>
#include <QTest>
#include <functional>
#include <memory>

namespace {

using Tester = QAbstractItemModelTester;

KIVMessageDTO message(const QString& id, const QString& createdAt)
{
    KIVMessageDTO dto;
    dto.id = id;
    dto.senderUserID = QStringLiteral("u1");
    dto.kind = QStringLiteral("text");
    dto.body = QStringLiteral("text of ") + id;
    dto.createdAt = createdAt;
    return dto;
}

KIVSocialPost post(const QString& id)
{
    KIVSocialPost dto;
    dto.id = id;
    dto.surface = QStringLiteral("kivlive");
    dto.body = QStringLiteral("post ") + id;
    dto.audience = QStringLiteral("public");
    return dto;
}

KIVConversationDTO conversation(const QString& id, const QString& title)
{
    return {id, QStringLiteral("group"), title, {}, {}};
}

// Makes a model with its tester attached, then runs the changes its screen makes.
using Scenario = std::function<void()>;

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class TestListModels : public QObject {
    Q_OBJECT

private slots:
    void everyChangeKeepsTheModelContract_data()
    {
        QTest::addColumn<Scenario>("scenario");

        QTest::newRow("conversation messages") << Scenario([] {
            KIVChatMessageList list;
            Tester tester(&list, Tester::FailureReportingMode::QtTest);
            list.replace({message("m1", "2026-12-15T18:00:00Z"), message("m3", "2026-12-15T18:02:00Z")});
            list.placeIfNew(message("m2", "2026-12-15T18:01:00Z"));     // between the two
            list.placeIfNew(message("m2", "2026-12-15T18:01:00Z"));     // already there
            list.placeIfNew(message("m4", "2026-12-15T18:03:00Z"));     // at the end
            list.placeReplacing(message("m0", "2026-12-15T17:00:00Z")); // at the start
            list.placeReplacing(message("m3", "2026-12-15T18:05:00Z")); // moves to the end
            list.replace({message("x1", "2026-12-16T00:00:00Z")});
            list.clear();
            list.clear();
        });

        QTest::newRow("feed posts") << Scenario([] {
            KIVSocialPostList list([](const KIVSocialPost& post, QObject* parent) {
                return new KIVSocialPostViewModel(
                    nullptr, post, [] {}, [](const QString&) {}, parent);
            });
            Tester tester(&list, Tester::FailureReportingMode::QtTest);
            list.setPosts({post("p1"), post("p2"), post("p3")});
            QVERIFY(list.card(1));
            list.setPosts({post("p3"), post("p1")});
            list.setPosts({});
            list.setPosts({post("p4")});
        });

        QTest::newRow("module list") << Scenario([] {
            KIVModuleListModel list;
            Tester tester(&list, Tester::FailureReportingMode::QtTest);
            list.setModules(KIVModules::discover());
            list.setModules(KIVModules::chats());
            list.setModules({});
            list.setModules(KIVModules::me());
        });

        QTest::newRow("quick switcher") << Scenario([] {
            KIVQuickSwitcherModel switcher;
            Tester tester(&switcher, Tester::FailureReportingMode::QtTest);
            switcher.setConversations({conversation("c1", "Anna B"), conversation("c2", "Weekend hikers")});
            switcher.setQuery(QStringLiteral("kiv"));
            switcher.moveDown();
            switcher.setQuery(QStringLiteral("nothing matches this"));
            switcher.setQuery(QStringLiteral("w"));
            switcher.setConversations({});
            switcher.setQuery(QString());
        });
    }

    void everyChangeKeepsTheModelContract()
    {
        QFETCH(Scenario, scenario);
        scenario();
    }
};

QTEST_MAIN(TestListModels)
#include "tst_list_models.moc"
