// The list loads of a search's media, read for many media at a time: every
// medium, persons model and MIN model gets what its own statements give.

#include <mediamodelfixture.h>

#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "min/minmodel.h"
#include <model/mediumlinkbatch.h>

#include <QPointer>
#include <QSqlField>

#include <memory>
#include <vector>

using namespace MediaTest;

namespace {

const QStringList LinkTags { "loadKeywords", "loadFiles", "loadAllPersons", "loadAllMINs" };

// The link-load signals of the thread, as text, per receiver.
class Recorder
{
public:
    explicit Recorder(VQueryThread* thread)
    {
        QObject::connect(thread, &VQueryThread::result, &m_context,
                         [this](QObject* receiver, const QVariant& tag, int size, const QSqlRecord& record) {
                             if (!LinkTags.contains(tag.toString()))
                                 return;
                             QStringList fields;
                             for (int i = 0; i < record.count(); ++i)
                                 fields << record.fieldName(i) + QLatin1Char('=') + record.value(i).toString();
                             note(receiver, QStringLiteral("%1 %2 [%3]").arg(tag.toString()).arg(size).arg(
                                                fields.join(QLatin1Char(','))));
                         });
        QObject::connect(thread, QOverload<QObject*, const QVariant&, bool>::of(&VQueryThread::finished), &m_context,
                         [this](QObject* receiver, const QVariant& tag, bool ok) {
                             if (LinkTags.contains(tag.toString()))
                                 note(receiver, QStringLiteral("%1 finished %2").arg(tag.toString()).arg(ok));
                         });
    }
    QStringList seen(const QObject* receiver) const { return m_seen.value(receiver); }
    QStringList of(const Medium* medium) const
    {
        return seen(medium) + seen(medium->materialPersons()) + seen(medium->mins());
    }
    bool sawTagFor(const QObject* receiver) const { return m_seen.contains(receiver); }

private:
    // Kept by address: what a receiver saw is dropped when it goes, or an
    // object made later at its address, such as a list made on first use,
    // would show it as its own.
    void note(QObject* receiver, const QString& line)
    {
        if (receiver && !m_seen.contains(receiver))
            QObject::connect(receiver, &QObject::destroyed, &m_context, [this, receiver] { m_seen.remove(receiver); });
        m_seen[receiver] << line;
    }

    QObject m_context;
    QHash<const QObject*, QStringList> m_seen;
};

QList<Medium*> media(MediaModel* model)
{
    QList<Medium*> out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->mediumFromIndex(model->index(row, 0));
    return out;
}

}

class TestMediumLinkBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void eachMediumGetsItsOwnRows();
    void deletedMediumIsSkipped();
    void pendingLoadKeepsLinks();
    void mediumThatLeftTheThreadGetsNothing_data();
    void mediumThatLeftTheThreadGetsNothing();
    void heldLoadsGoOutTogether_data();
    void heldLoadsGoOutTogether();

private:
    bool seedMedium(unsigned id, const QString& title, int keywords, int files, int persons, int mins);
    MediaModel* searched(VQueryThread* thread, int rows = 0, const std::function<void(MediaModel*)>& onRows = {});

    Catalogue cat;
};

void TestMediumLinkBatch::initTestCase()
{
    cat.setUp(QStringLiteral("mediumlinkbatch"));
}

void TestMediumLinkBatch::cleanupTestCase()
{
    cat.tearDown();
}

void TestMediumLinkBatch::init()
{
    cat.reset();
    cat.resetEditorTables();
    QVERIFY(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_mintypes")));
    QVERIFY(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_mintypes (id, name) VALUES (1, 'EAN')")));
}

bool TestMediumLinkBatch::seedMedium(unsigned id, const QString& title, int keywords, int files, int persons, int mins)
{
    if (!cat.addMaterial(id, Book, title, Me))
        return false;
    // Complete, so that storing it asks nothing.
    bool ok = cat.db->exec(QStringLiteral("UPDATE sorvanite_materials SET manufacturersId=1, genresId=1, "
                                          "listPriceCurrenciesId=1 WHERE id=%1").arg(id))
        && cat.db->exec(QStringLiteral("UPDATE sorvanite_userownmaterials SET boughtPriceCurrenciesId=1 "
                                       "WHERE materialsId=%1").arg(id));
    // Keywords in mixed case and out of order, so the order of the rows counts.
    const QStringList words { "zebra", "Apple", "mango", "JAZZ" };
    for (int i = 0; i < keywords; ++i) {
        ok = ok && cat.db->exec(QStringLiteral("INSERT INTO sorvanite_keywords (keyword) SELECT '%1' FROM DUAL "
                                               "WHERE NOT EXISTS (SELECT 1 FROM sorvanite_keywords WHERE keyword='%1')")
                                    .arg(words.at(i)));
        ok = ok && cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) "
                                               "SELECT %1, id FROM sorvanite_keywords WHERE keyword='%2'")
                                    .arg(id).arg(words.at(i)));
    }
    for (int i = files; i > 0; --i)
        ok = ok && cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasfiles (materialsId, file) "
                                               "VALUES (%1, 'file-%1-%2')").arg(id).arg(i));
    for (int i = 0; i < persons; ++i)
        ok = ok && cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, "
                                               "materialPersonsId, materialPersonsRolesId) VALUES (%1, %2, %3)")
                                    .arg(id).arg(2 - i % 2).arg(1 + i % 2));
    for (int i = 0; i < mins; ++i)
        ok = ok && cat.db->exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                               "VALUES (%1, 1, '40063813339%2')").arg(id).arg(31 - i));
    return ok;
}

// A search over every user's media starting with "T"; onRows runs once the
// model holds rows rows, before the event loop turns again.
MediaModel* TestMediumLinkBatch::searched(VQueryThread* thread, int rows, const std::function<void(MediaModel*)>& onRows)
{
    MediaModel* model = new MediaModel(thread, nullptr);
    if (onRows) {
        auto done = std::make_shared<bool>(false);
        connect(model, &QAbstractItemModel::layoutChanged, model, [model, rows, onRows, done] {
            if (!*done && model->rowCount() >= rows) {
                *done = true;
                onRows(model);
            }
        });
    }
    if (!model->load({ constraint(QStringLiteral("title LIKE ?"), { "T%" }) }, {}, -1, nullptr))
        return model;
    // The caller checks the rows; a load that never ends shows there.
    (void)QTest::qWaitFor([model] { return !model->isLoading(); }, 15000);
    return model;
}

// Rows, row counts, their order and the end of every load, per medium, as
// each medium loaded on its own receives them; also for a medium that two
// owners bring twice into one search.
void TestMediumLinkBatch::eachMediumGetsItsOwnRows()
{
    QVERIFY(seedMedium(1, QStringLiteral("T one"), 3, 2, 2, 1));
    QVERIFY(seedMedium(2, QStringLiteral("T two"), 0, 0, 0, 0));
    QVERIFY(seedMedium(3, QStringLiteral("T three"), 4, 1, 3, 2));
    QVERIFY(seedMedium(4, QStringLiteral("T four"), 1, 3, 0, 3));
    QVERIFY(cat.addOwner(3, Other));

    VQueryThread* thread = startedThread();
    Recorder batched(thread);
    std::unique_ptr<MediaModel> model(searched(thread));
    QVERIFY(flush(thread, 3));
    const QList<Medium*> found = media(model.get());
    QCOMPARE(found.size(), 5);

    for (Medium* medium : found) {
        Recorder own(thread);
        Medium alone(thread);
        // Queued: the row comes later, so the id is still 0 when it returns.
        alone.load(medium->id(), medium->user());
        QVERIFY(flush(thread, 3));
        // A loaded machine may deliver the lone medium's last lists after the
        // flush; they are compared once they are all there.
        QTRY_COMPARE_WITH_TIMEOUT(own.of(&alone), batched.of(medium), 15000);
        QVERIFY(!batched.of(medium).isEmpty());
        QCOMPARE(medium->keywordList(), alone.keywordList());
        QCOMPARE(medium->files().size(), alone.files().size());
        QCOMPARE(medium->materialPersons()->rowCount(), alone.materialPersons()->rowCount());
        QCOMPARE(medium->mins()->rowCount(), alone.mins()->rowCount());
    }
    model.reset();
    stopThread(thread);
}

// A medium deleted while the statement that reads its lists runs gets
// nothing, and no object made later at its address does; the others do.
void TestMediumLinkBatch::deletedMediumIsSkipped()
{
    for (unsigned id = 1; id <= 3; ++id)
        QVERIFY(seedMedium(id, QStringLiteral("T %1").arg(id), 2, 1, 1, 1));
    VQueryThread* thread = startedThread();
    Recorder seen(thread);
    QObject marker;
    const Medium* gone = nullptr;
    std::unique_ptr<Medium> successor;
    std::unique_ptr<MediaModel> model(searched(thread, 3, [&](MediaModel* m) {
        // Keeps the thread busy, so the lists are still to be read.
        thread->execQuery(&marker, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(1)"));
        Medium* victim = m->mediumFromIndex(m->index(1, 0));
        m->removeMedium(victim);
        gone = victim;
        delete victim;
        successor = std::make_unique<Medium>(thread);
    }));
    QVERIFY(gone);
    QVERIFY(flush(thread, 3));

    QVERIFY(!seen.sawTagFor(gone));
    QVERIFY(successor->keywordList().isEmpty());
    QCOMPARE(model->rowCount(), 2);
    for (Medium* medium : media(model.get())) {
        QCOMPARE(medium->keywordList().size(), 2);
        QCOMPARE(medium->materialPersons()->rowCount(), 1);
        QCOMPARE(medium->mins()->rowCount(), 1);
    }
    successor.reset();
    model.reset();
    stopThread(thread);
}

// A store while the batched keyword and file loads are pending deletes no
// link; once they are in, a removed keyword loses exactly its link.
void TestMediumLinkBatch::pendingLoadKeepsLinks()
{
    QVERIFY(seedMedium(1, QStringLiteral("T kept"), 3, 2, 0, 0));
    VQueryThread* thread = startedThread();
    QObject marker;
    bool storedWhilePending = false;
    std::unique_ptr<MediaModel> model(searched(thread, 1, [&](MediaModel* m) {
        thread->execQuery(&marker, QStringLiteral("sleep"), QStringLiteral("SELECT SLEEP(1)"));
        Medium* medium = m->mediumFromIndex(m->index(0, 0));
        storedWhilePending = medium->keywordList().isEmpty() && medium->store(false, true);
    }));
    QVERIFY(storedWhilePending);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhaskeywords WHERE materialsId=1")), 3);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasfiles WHERE materialsId=1")), 2);

    QVERIFY(flush(thread, 3));
    Medium* medium = model->mediumFromIndex(model->index(0, 0));
    QCOMPARE(medium->keywordList().size(), 3);
    QVERIFY(medium->removeKeyword(QStringLiteral("mango")));
    QVERIFY(medium->store(false, true));
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM viewmaterialskeywords WHERE materialsId=1")), 2);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM viewmaterialskeywords WHERE materialsId=1 AND "
                                      "keyword='mango'")), 0);
    QCOMPARE(cat.count(QStringLiteral("SELECT COUNT(*) FROM sorvanite_materialhasfiles WHERE materialsId=1")), 2);
    model.reset();
    stopThread(thread);
}

void TestMediumLinkBatch::heldLoadsGoOutTogether_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("statements");
    QTest::newRow("held") << true << 1;
    QTest::newRow("not held") << false << 3;
}

// The rows of a search come in as many turns of the event loop as the machine
// needs: while the batch is held, the loads that join over several turns still
// go out as one statement.
void TestMediumLinkBatch::heldLoadsGoOutTogether()
{
    QFETCH(bool, held);
    QFETCH(int, statements);
    for (unsigned id = 1; id <= 3; ++id)
        QVERIFY(seedMedium(id, QStringLiteral("T %1").arg(id), 2, 0, 0, 0));
    VQueryThread* thread = startedThread();
    {
        const int before = SorvTest::threadSessionStatus(thread, QStringLiteral("Com_select"));
        QVERIFY(before >= 0);
        MediumLinkBatch batch(thread, nullptr);
        std::vector<std::unique_ptr<Medium>> media;
        for (unsigned id = 1; id <= 3; ++id) {
            if (held)
                batch.holdUntilFlushed();
            media.push_back(std::make_unique<Medium>(thread));
            batch.add(MediumLinkBatch::Keywords, media.back().get(), id, QString());
            QCoreApplication::processEvents();
        }
        batch.flush();
        QVERIFY(flush(thread));
        // The flush's own statement is one of them.
        const int ran = SorvTest::threadSessionStatus(thread, QStringLiteral("Com_select")) - before - 1;
        QCOMPARE(ran, statements);
        for (const auto& medium : media)
            QCOMPARE(medium->keywordList().size(), 2);
    }
    stopThread(thread);
}

void TestMediumLinkBatch::mediumThatLeftTheThreadGetsNothing_data()
{
    QTest::addColumn<bool>("toAnotherThread");
    QTest::newRow("without a thread") << false;
    QTest::newRow("on another thread") << true;
}

// A medium that leaves the search's thread before its lists arrive gets none
// of them, as it would get none of its own statement's rows; the others get
// theirs.
void TestMediumLinkBatch::mediumThatLeftTheThreadGetsNothing()
{
    QFETCH(bool, toAnotherThread);
    QVERIFY(seedMedium(1, QStringLiteral("T left"), 2, 1, 2, 1));
    QVERIFY(seedMedium(2, QStringLiteral("T stayed"), 2, 1, 2, 1));
    VQueryThread* thread = startedThread();
    VQueryThread* other = toAnotherThread ? startedThread() : nullptr;
    Medium* left = nullptr;
    std::unique_ptr<MediaModel> model(searched(thread, 2, [&](MediaModel* m) {
        for (Medium* medium : media(m)) {
            if (medium->title() == QLatin1String("T left"))
                left = medium;
        }
        if (left)
            left->setThread(other);
    }));
    QVERIFY(left);
    QVERIFY(flush(thread, 3));
    for (Medium* medium : media(model.get())) {
        const int expected = medium == left ? 0 : 1;
        QCOMPARE(medium->keywordList().size(), 2 * expected);
        QCOMPARE(medium->files().size(), expected);
        QCOMPARE(medium->materialPersons()->rowCount(), 2 * expected);
        QCOMPARE(medium->mins()->rowCount(), expected);
    }
    model.reset();
    stopThread(thread);
    if (other)
        stopThread(other);
}

QTEST_MAIN(TestMediumLinkBatch)
#include "tst_mediumlinkbatch.moc"
