// A save killed at any moment leaves every medium whole or absent.
//
// The test binary runs in two roles. As a QtTest it keeps a catalogue with
// the core and the disc schema and starts itself as a child ("--child <db>
// <run> [count]") that saves full discs (persons, MINs, keywords, files and
// tracks with their own lists) one after another, each the way the medium
// editor saves a new medium: one store in one transaction. After every
// second disc it loads the one before, edits it (a person, a keyword and a
// file less, others more, a further track, the rating) and saves it again.
// The test kills the child with SIGKILL at random moments, chosen by the
// number of rows the child has written (counted by triggers into a table
// outside transactions, so the moment is a condition, not a sleep), and
// after each kill reads the catalogue: every disc and track is there with
// all it was given, before or after its edit and never a mixture, or not at
// all; no link row names a row that is gone; the next child saves again.
//
// The moments come from a seeded generator; the seed is printed, and
// SORVANITE_CRASH_SEED replays a run.

#include <pluginfixture.h>
#include <settingssandbox.h>
#include <testdatabase.h>

#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/mediamodel.h"
#include "model/medium.h"
#include "testpaths.h"

#include <vfileinfo.h>
#include <vsqldatabase.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <hangbound.h>

namespace {

const QString PluginFile = SorvTest::runtimePath("/plugins/libdiscs.so");
const unsigned Me = 7;
const int Kills = 20;

// What one saved disc holds, fixed by its run and its number in the run, so
// that the child and the checks agree without talking.
struct TrackPlan
{
    QString title;
    int nr;
    QString length;
    QStringList persons; // "name|given name|role"
    QStringList keywords;
};

struct DiscPlan
{
    QString label;
    QString title;
    QStringList persons;
    QStringList mins; // "type:number"
    QStringList keywords;
    QStringList files;
    int evaluation = 0;
    QList<TrackPlan> tracks;
};

const char* const Persons[3][2] = { { "Coltrane", "John" }, { "Davis", "Miles" }, { "Evans", "Bill" } };

QString person(int at, const char* role)
{
    return QStringLiteral("%1|%2|%3").arg(QLatin1String(Persons[at % 3][0]), QLatin1String(Persons[at % 3][1]),
                                          QLatin1String(role));
}

DiscPlan plan(int run, int index, bool edited = false)
{
    DiscPlan disc;
    disc.label = QStringLiteral("%1-%2").arg(run).arg(index);
    disc.title = QStringLiteral("Crash disc ") + disc.label;
    disc.persons = QStringList{ person(index, "Artist"), person(index + 1, "Composer") };
    disc.mins = QStringList{ QStringLiteral("EAN:%1").arg(4000000000000LL + run * 1000LL + index) };
    // "crash" is in the catalogue already as "CRASH"; the run's keyword is
    // new to the first disc of a run; the disc's own is always new.
    disc.keywords = QStringList{ QStringLiteral("crash"), QStringLiteral("Run %1").arg(run),
                                 QStringLiteral("Disc ") + disc.label };
    disc.files = QStringList{ QStringLiteral("crash/%1/cover.jpg").arg(disc.label),
                              QStringLiteral("crash/%1/notes.txt").arg(disc.label) };
    for (int nr = 1; nr <= 1 + index % 3; ++nr) {
        TrackPlan track;
        track.title = QStringLiteral("Crash track %1-%2").arg(disc.label).arg(nr);
        track.nr = nr;
        track.length = QStringLiteral("00:0%1:00").arg(nr);
        track.persons = QStringList{ person(nr, "Artist") };
        track.keywords = QStringList{ QStringLiteral("Track") };
        disc.tracks << track;
    }
    if (!edited)
        return disc;
    disc.persons.removeLast();
    disc.keywords.removeLast();
    disc.keywords << QStringLiteral("Edited");
    disc.files.removeLast();
    disc.files << QStringLiteral("crash/%1/back.jpg").arg(disc.label);
    disc.evaluation = 4;
    TrackPlan bonus = disc.tracks.last();
    bonus.nr = disc.tracks.size() + 1;
    bonus.title = QStringLiteral("Crash track %1-%2").arg(disc.label).arg(bonus.nr);
    disc.tracks << bonus;
    return disc;
}

VFileInfo fileInfo(const QString& id)
{
    VFileInfo file;
    file.setId(id);
    file.setName(id.section(QLatin1Char('/'), -1));
    return file;
}

void addTrack(Medium* disc, const TrackPlan& track)
{
    disc->setValue(QStringLiteral("track"),
                   QStringList{ QStringLiteral("1"), QString::number(track.nr), track.title, track.length });
}

void addPersons(Medium* medium, const QStringList& persons)
{
    for (const QString& entry : persons) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        medium->setMaterialPerson(parts.at(0), parts.at(1), parts.at(2));
    }
}

Medium* buildDisc(MediaPlugin* plugin, const DiscPlan& p)
{
    Medium* disc = plugin->newMedium(QStringLiteral("musicdevice"), nullptr);
    disc->setTitle(p.title);
    disc->setProperty("manufacturer", QStringLiteral("Acme"));
    disc->setProperty("genre", QStringLiteral("Rock"));
    disc->setProperty("discs", 1u);
    disc->setProperty("isLP", false);
    disc->setValue(QStringLiteral("device"), QStringLiteral("CD"));
    // Tracks before the disc's persons: a disc with one artist would hand
    // it on to its tracks.
    for (const TrackPlan& track : p.tracks)
        addTrack(disc, track);
    MediaModel* tracks = disc->childs();
    for (int row = 0; tracks && row < tracks->rowCount(); ++row) {
        Medium* track = tracks->mediumFromIndex(tracks->index(row, 0));
        const TrackPlan& tp = p.tracks.at(row);
        addPersons(track, tp.persons);
        for (const QString& keyword : tp.keywords)
            track->addKeyword(keyword);
    }
    addPersons(disc, p.persons);
    for (const QString& min : p.mins)
        disc->setMIN(min.section(QLatin1Char(':'), 1), min.section(QLatin1Char(':'), 0, 0));
    for (const QString& keyword : p.keywords)
        disc->addKeyword(keyword);
    for (const QString& id : p.files)
        disc->addFile(fileInfo(id));
    return disc;
}

// Turns a loaded disc into its edited plan, as a user would in the editor.
void editDisc(Medium* disc, const DiscPlan& before, const DiscPlan& after)
{
    const TrackPlan& bonus = after.tracks.last();
    addTrack(disc, bonus);
    MediaModel* tracks = disc->childs();
    Medium* track = tracks->mediumFromIndex(tracks->index(tracks->rowCount() - 1, 0));
    addPersons(track, bonus.persons);
    for (const QString& keyword : bonus.keywords)
        track->addKeyword(keyword);

    MaterialPersonsModel* persons = disc->materialPersons();
    for (int row = 0; row < persons->rowCount(); ++row) {
        auto* person = qobject_cast<MaterialPerson*>(persons->personFromIndex(persons->index(row, 0)));
        if (person && person->roleName() == QLatin1String("Composer"))
            person->setMarkForRemovel(true);
    }
    disc->removeKeyword(before.keywords.last().toUpper());
    disc->addKeyword(after.keywords.last());
    // Without a file service the loaded disc knows none of its files: the
    // user adds back the one that stays.
    disc->removeFile(before.files.last());
    for (const QString& id : after.files)
        disc->addFile(fileInfo(id));
    disc->setEvaluation(after.evaluation);
}

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The child: "connection <id>", then "begin <label>" and "stored <label>"
// around each store of a new disc, "begin edit <label>" and "edited <label>"
// around each edit; "failed <label>: <messages>" ends it with 1.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    SorvTest::SettingsSandbox settings(QStringLiteral("sorvcrash"));
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString database = args.at(2);
    const int run = args.at(3).toInt();
    const int count = args.size() > 4 ? args.at(4).toInt() : 0;

    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QStringLiteral("localhost"), 0, database,
                                             QStringLiteral("root"), QString(),
                                             QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
    // Open for the whole session, as the program keeps it.
    VSqlDatabase db = VSqlDatabase::database();
    if (!db.open()) {
        say(QStringLiteral("failed connect: ") + db.lastError().text());
        return 1;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !query.first())
        return 1;
    say(QStringLiteral("connection %1").arg(query.value(0).toULongLong()));

    SorvTest::PluginFixture fixture;
    QString error;
    if (!fixture.loadPlugin(error)) {
        say(QStringLiteral("failed plugin: ") + error);
        return 1;
    }
    auto save = [](Medium* disc, bool added, const QString& label) {
        QStringList messages;
        QObject::connect(disc, &VObject::error, [&messages](const QString& text) { messages << text; });
        say((added ? QStringLiteral("begin ") : QStringLiteral("begin edit ")) + label);
        // The editor's add mode adds the ownership, its edit mode does not.
        if (!disc->store(added, true) || disc->id() == 0) {
            say(QStringLiteral("failed %1: %2").arg(label, messages.join(QStringLiteral(" / "))));
            return false;
        }
        say((added ? QStringLiteral("stored ") : QStringLiteral("edited ")) + label);
        return true;
    };
    unsigned previous = 0;
    for (int index = 1; count == 0 || index <= count; ++index) {
        const DiscPlan p = plan(run, index);
        std::unique_ptr<Medium> disc(buildDisc(fixture.plugin, p));
        if (!save(disc.get(), true, p.label))
            return 1;
        if (index % 2 == 0) {
            std::unique_ptr<Medium> loaded(fixture.plugin->newMedium(QStringLiteral("musicdevice"), nullptr));
            if (!loaded->load(previous, 0)) {
                say(QStringLiteral("failed loading ") + QString::number(previous));
                return 1;
            }
            editDisc(loaded.get(), plan(run, index - 1), plan(run, index - 1, true));
            if (!save(loaded.get(), false, plan(run, index - 1).label))
                return 1;
        }
        previous = disc->id();
    }
    return 0;
}

// One child process and what it has said so far.
class Child
{
public:
    Child(const QString& database, int run, int count = 0)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this]() { read(); });
        QStringList args{ QStringLiteral("--child"), database, QString::number(run) };
        if (count > 0)
            args << QString::number(count);
        // A killed child cannot remove its settings folder; made inside this
        // one, it goes when the test ends.
        static QTemporaryDir childTemp;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), childTemp.path());
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), args);
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    void read()
    {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("connection ")))
                connection = line.section(QLatin1Char(' '), 1).toULongLong();
            else if (line.startsWith(QLatin1String("begin ")))
                inFlight = line.mid(6);
            else if (line.startsWith(QLatin1String("stored ")))
                stored << line.section(QLatin1Char(' '), 1);
            else if (line.startsWith(QLatin1String("edited ")))
                edited << line.section(QLatin1Char(' '), 1);
            else
                failure = line;
        }
    }
    bool gone() const { return process.state() == QProcess::NotRunning; }
    int saves() const { return stored.size() + edited.size(); }
    // Begun and not reported done (a kill between the commit and its line
    // counts as inside).
    bool inSave() const
    {
        if (inFlight.startsWith(QLatin1String("edit ")))
            return !edited.contains(inFlight.mid(5));
        return !inFlight.isEmpty() && !stored.contains(inFlight);
    }

    QProcess process;
    quint64 connection = 0;
    QString inFlight;
    QStringList stored;
    QStringList edited;
    QString failure;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList upper(const QStringList& list)
{
    QStringList out;
    for (const QString& entry : list)
        out << entry.toUpper();
    return sorted(out);
}

} // namespace

class TestCrashSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedStoresLeaveWholeMediaOrNone();

private:
    using Lists = QHash<unsigned, QStringList>;
    Lists lists(const QString& sql) const;
    qint64 rowsWritten() const;
    bool connected(quint64 connection) const;
    // Every fault of the catalogue, one line each. The discs reported
    // stored must be there, those reported edited in their edited form;
    // `media` and `editedMedia` get the numbers of discs found.
    QStringList catalogueFaults(const QStringList& stored, const QStringList& edited, int* media,
                                int* editedMedia) const;

    SorvTest::PluginFixture fixture;
};

void TestCrashSafety::initTestCase()
{
    fixture.settings = std::make_unique<SorvTest::SettingsSandbox>();
    QString err;
    QVERIFY2(fixture.enterTree(PluginFile, err), qPrintable(err));
    QVERIFY2(fixture.createCoreDatabase(QStringLiteral("crashsafety"), err), qPrintable(err));
    QVERIFY2(fixture.loadPlugin(err), qPrintable(err));
    QVERIFY2(fixture.applyPluginSchema(err), qPrintable(err));
    QVERIFY(fixture.addLoggedInUser(Me));
    for (const char* sql : { "INSERT INTO sorvanite_genres (name) VALUES ('Rock')",
                             "INSERT INTO sorvanite_mintypes (name) VALUES ('EAN')",
                             "INSERT INTO sorvanite_materialpersonsroles (name) VALUES ('Composer')",
                             "INSERT INTO sorvanite_materialpersons (name, givenName) VALUES ('Coltrane', 'John'),"
                             " ('Davis', 'Miles'), ('Evans', 'Bill')",
                             "INSERT INTO sorvanite_keywords (keyword) VALUES ('CRASH')" })
        QVERIFY(fixture.db->exec(QString::fromUtf8(sql)));
    QVERIFY(SorvTest::seedManufacturers(*fixture.db));
    // Every row a save inserts, changes or deletes counts at once, seen by
    // other sessions while the save's transaction is still open: a memory
    // table is not rolled back. (The server's own transaction list is
    // refreshed too seldom.)
    QVERIFY(fixture.db->exec(QStringLiteral("CREATE TABLE crash_progress (n BIGINT NOT NULL) ENGINE=MEMORY")));
    QVERIFY(fixture.db->exec(QStringLiteral("INSERT INTO crash_progress VALUES (0)")));
    const QStringList inserted{ "sorvanite_materials", "sorvanite_userownmaterials", "sorvanite_materialhaspersons",
                                "sorvanite_materialhasmins", "sorvanite_keywords", "sorvanite_materialhaskeywords",
                                "sorvanite_materialhasfiles", "sorvanite_materialhasmaterials", "cds_cds",
                                "cds_tracks", "cds_ondisc" };
    const QStringList updated{ "sorvanite_materials", "sorvanite_userownmaterials", "cds_cds" };
    const QStringList deleted{ "sorvanite_materialhaspersons", "sorvanite_materialhaskeywords",
                               "sorvanite_materialhasfiles" };
    for (const auto& kind : { qMakePair(QStringLiteral("INSERT"), inserted), qMakePair(QStringLiteral("UPDATE"), updated),
                              qMakePair(QStringLiteral("DELETE"), deleted) }) {
        for (const QString& table : kind.second)
            QVERIFY(fixture.db->exec(QStringLiteral("CREATE TRIGGER count_%1_%2 AFTER %1 ON %2 FOR EACH ROW"
                                                    " UPDATE crash_progress SET n=n+1")
                                         .arg(kind.first, table)));
    }
    // The child opens its own connection; this process only checks.
    VSqlDatabase::database().close();
}

void TestCrashSafety::cleanupTestCase()
{
    fixture.tearDown();
}

TestCrashSafety::Lists TestCrashSafety::lists(const QString& sql) const
{
    Lists out;
    QSqlQuery query(fixture.db->admin());
    if (!query.exec(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return out;
    }
    while (query.next())
        out[query.value(0).toUInt()] << query.value(1).toString();
    return out;
}

qint64 TestCrashSafety::rowsWritten() const
{
    return fixture.db->scalar(QStringLiteral("SELECT n FROM crash_progress")).toLongLong();
}

bool TestCrashSafety::connected(quint64 connection) const
{
    return fixture.db->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1")
                                  .arg(connection))
               .toInt()
           > 0;
}

QStringList TestCrashSafety::catalogueFaults(const QStringList& stored, const QStringList& edited, int* media,
                                             int* editedMedia) const
{
    QStringList faults;

    // No link row names a row that is not there.
    struct Link
    {
        const char* table;
        const char* column;
        const char* target;
    };
    const Link links[] = {
        { "sorvanite_userownmaterials", "materialsId", "sorvanite_materials" },
        { "sorvanite_userownmaterials", "usersId", "sorvanite_users" },
        { "sorvanite_materialhasmins", "materialsId", "sorvanite_materials" },
        { "sorvanite_materialhasmins", "mintypesId", "sorvanite_mintypes" },
        { "sorvanite_materialhaspersons", "materialsId", "sorvanite_materials" },
        { "sorvanite_materialhaspersons", "materialPersonsId", "sorvanite_materialpersons" },
        { "sorvanite_materialhaspersons", "materialPersonsRolesId", "sorvanite_materialpersonsroles" },
        { "sorvanite_materialhaskeywords", "materialsId", "sorvanite_materials" },
        { "sorvanite_materialhaskeywords", "keywordsId", "sorvanite_keywords" },
        { "sorvanite_materialhasfiles", "materialsId", "sorvanite_materials" },
        { "sorvanite_materialhasmaterials", "materialsId", "sorvanite_materials" },
        { "sorvanite_materialhasmaterials", "hasMaterialsId", "sorvanite_materials" },
        { "cds_cds", "materialsId", "sorvanite_materials" },
        { "cds_tracks", "materialsId", "sorvanite_materials" },
        { "cds_ondisc", "materialhasmaterialsId", "sorvanite_materialhasmaterials" },
    };
    for (const Link& link : links) {
        const int dangling = fixture.db
                                 ->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 l LEFT JOIN %3 t ON l.%2=t.id"
                                                         " WHERE t.id IS NULL")
                                              .arg(QLatin1String(link.table), QLatin1String(link.column),
                                                   QLatin1String(link.target)))
                                 .toInt();
        if (dangling != 0)
            faults << QStringLiteral("%1 rows of %2.%3 name no row of %4")
                          .arg(dangling)
                          .arg(QLatin1String(link.table), QLatin1String(link.column), QLatin1String(link.target));
    }

    // Every medium as it was given, or not at all.
    const Lists titles = lists(QStringLiteral("SELECT id, title FROM sorvanite_materials"));
    const Lists owners = lists(QStringLiteral("SELECT materialsId, CONCAT(usersId, '|', evaluation)"
                                              " FROM sorvanite_userownmaterials"));
    const Lists persons = lists(QStringLiteral(
        "SELECT h.materialsId, CONCAT(p.name, '|', p.givenName, '|', r.name) FROM sorvanite_materialhaspersons h"
        " JOIN sorvanite_materialpersons p ON p.id=h.materialPersonsId"
        " JOIN sorvanite_materialpersonsroles r ON r.id=h.materialPersonsRolesId"));
    const Lists mins = lists(QStringLiteral("SELECT m.materialsId, CONCAT(t.name, ':', m.min)"
                                            " FROM sorvanite_materialhasmins m"
                                            " JOIN sorvanite_mintypes t ON t.id=m.mintypesId"));
    const Lists keywords = lists(QStringLiteral("SELECT materialsId, UPPER(keyword) FROM viewmaterialskeywords"));
    const Lists files = lists(QStringLiteral("SELECT materialsId, file FROM sorvanite_materialhasfiles"));
    const Lists cds = lists(QStringLiteral("SELECT materialsId, devicesId FROM cds_cds"));
    const Lists trackRows = lists(QStringLiteral("SELECT materialsId, TIME_FORMAT(length, '%H:%i:%s') FROM cds_tracks"));
    const Lists children = lists(QStringLiteral(
        "SELECT h.materialsId, CONCAT(h.hasMaterialsId, '|', COALESCE(o.disc, ''), '|', COALESCE(o.number, ''))"
        " FROM sorvanite_materialhasmaterials h LEFT JOIN cds_ondisc o ON o.materialhasmaterialsId=h.id"));
    const Lists parents = lists(QStringLiteral("SELECT hasMaterialsId, materialsId FROM sorvanite_materialhasmaterials"));

    using Aspects = QMap<QString, QStringList>;
    // What a medium holds, as found and as planned, in one comparable form.
    auto found = [&](unsigned id) {
        Aspects a;
        a[QStringLiteral("owners")] = sorted(owners.value(id));
        a[QStringLiteral("persons")] = sorted(persons.value(id));
        a[QStringLiteral("keywords")] = sorted(keywords.value(id));
        a[QStringLiteral("MINs")] = sorted(mins.value(id));
        a[QStringLiteral("files")] = sorted(files.value(id));
        a[QStringLiteral("disc rows")] = QStringList{ QString::number(cds.value(id).size()) };
        a[QStringLiteral("track rows")] = trackRows.value(id);
        QStringList parentTitles;
        for (const QString& parent : parents.value(id))
            parentTitles << titles.value(parent.toUInt()).value(0);
        a[QStringLiteral("discs")] = parentTitles;
        QStringList tracks;
        for (const QString& child : children.value(id)) {
            const QStringList parts = child.split(QLatin1Char('|'));
            tracks << QStringLiteral("%1|%2|%3").arg(titles.value(parts.at(0).toUInt()).value(0), parts.at(1),
                                                     parts.at(2));
        }
        a[QStringLiteral("tracks")] = sorted(tracks);
        return a;
    };
    auto discPlanned = [](const DiscPlan& p) {
        Aspects a;
        a[QStringLiteral("owners")] = QStringList{ QStringLiteral("%1|%2").arg(Me).arg(p.evaluation) };
        a[QStringLiteral("persons")] = sorted(p.persons);
        a[QStringLiteral("keywords")] = upper(p.keywords);
        a[QStringLiteral("MINs")] = sorted(p.mins);
        a[QStringLiteral("files")] = sorted(p.files);
        a[QStringLiteral("disc rows")] = QStringList{ QStringLiteral("1") };
        a[QStringLiteral("track rows")] = QStringList();
        a[QStringLiteral("discs")] = QStringList();
        QStringList tracks;
        for (const TrackPlan& tp : p.tracks)
            tracks << QStringLiteral("%1|1|%2").arg(tp.title).arg(tp.nr);
        a[QStringLiteral("tracks")] = sorted(tracks);
        return a;
    };
    auto trackPlanned = [](const DiscPlan& p, const TrackPlan& tp) {
        Aspects a;
        a[QStringLiteral("owners")] = QStringList{ QStringLiteral("%1|0").arg(Me) };
        a[QStringLiteral("persons")] = sorted(tp.persons);
        a[QStringLiteral("keywords")] = upper(tp.keywords);
        a[QStringLiteral("MINs")] = QStringList();
        a[QStringLiteral("files")] = QStringList();
        a[QStringLiteral("disc rows")] = QStringList{ QStringLiteral("0") };
        a[QStringLiteral("track rows")] = QStringList{ tp.length };
        a[QStringLiteral("discs")] = QStringList{ p.title };
        a[QStringLiteral("tracks")] = QStringList();
        return a;
    };
    auto differences = [](const Aspects& have, const Aspects& want) {
        QStringList out;
        for (auto it = want.cbegin(); it != want.cend(); ++it) {
            if (have.value(it.key()) != it.value())
                out << QStringLiteral("%1 %2, expected %3")
                           .arg(it.key(), have.value(it.key()).join(QLatin1Char(',')),
                                it.value().join(QLatin1Char(',')));
        }
        return out.join(QStringLiteral("; "));
    };

    const QRegularExpression discTitle(QStringLiteral("^Crash disc (\\d+)-(\\d+)$"));
    const QRegularExpression trackTitle(QStringLiteral("^Crash track (\\d+)-(\\d+)-(\\d+)$"));
    QHash<QString, unsigned> discs; // label -> id
    QSet<QString> discsEdited;
    for (auto it = titles.cbegin(); it != titles.cend(); ++it) {
        const unsigned id = it.key();
        const QString title = it.value().value(0);
        const QRegularExpressionMatch disc = discTitle.match(title);
        const QRegularExpressionMatch track = trackTitle.match(title);
        const Aspects have = found(id);
        if (disc.hasMatch()) {
            const int run = disc.captured(1).toInt();
            const int index = disc.captured(2).toInt();
            const DiscPlan p = plan(run, index);
            if (discs.contains(p.label))
                faults << QStringLiteral("%1 is stored twice").arg(title);
            discs.insert(p.label, id);
            const Aspects original = discPlanned(p);
            const Aspects edited = discPlanned(plan(run, index, true));
            if (have == edited)
                discsEdited.insert(p.label);
            else if (have != original)
                faults << QStringLiteral("%1 (id %2) is neither as stored: %3\nnor as edited: %4")
                              .arg(title)
                              .arg(id)
                              .arg(differences(have, original), differences(have, edited));
        } else if (track.hasMatch()) {
            // A track is the same in both versions of its disc; the edit
            // only adds one.
            const DiscPlan p = plan(track.captured(1).toInt(), track.captured(2).toInt(), true);
            const int nr = track.captured(3).toInt();
            if (nr < 1 || nr > p.tracks.size()) {
                faults << QStringLiteral("%1 belongs to no disc").arg(title);
                continue;
            }
            const QString wrong = differences(have, trackPlanned(p, p.tracks.at(nr - 1)));
            if (!wrong.isEmpty())
                faults << QStringLiteral("%1 (id %2): %3").arg(title).arg(id).arg(wrong);
        } else {
            faults << QStringLiteral("medium %1 \"%2\" was never stored by the child").arg(id).arg(title);
        }
    }
    for (const QString& label : stored) {
        if (!discs.contains(label))
            faults << QStringLiteral("disc %1 was reported stored but is missing").arg(label);
    }
    for (const QString& label : edited) {
        if (!discsEdited.contains(label))
            faults << QStringLiteral("disc %1 was reported edited but is not").arg(label);
    }
    if (media)
        *media = discs.size();
    if (editedMedia)
        *editedMedia = discsEdited.size();
    return faults;
}

void TestCrashSafety::killedStoresLeaveWholeMediaOrNone()
{
    bool replay = false;
    quint32 seed = qEnvironmentVariable("SORVANITE_CRASH_SEED").toUInt(&replay);
    if (!replay)
        seed = QRandomGenerator::global()->generate();
    qInfo("crash seed %u (replay with SORVANITE_CRASH_SEED=%u)", seed, seed);
    QRandomGenerator random(seed);

    const QString database = fixture.db->name();
    QStringList stored;
    QStringList edited;
    int inSave = 0;
    int inEdit = 0;
    int media = 0;
    int editedMedia = 0;
    for (int kill = 1; kill <= Kills; ++kill) {
        Child child(database, kill);
        // At least one save of every child completes: a save right after
        // a killed one succeeds.
        const int before = 1 + int(random.bounded(3));
        const qint64 rows = random.bounded(36);
        QVERIFY2(QTest::qWaitFor([&]() { return child.saves() >= before || child.gone(); }, SorvTest::hangBound(30000)),
                 "the child saves nothing");
        QVERIFY2(child.failure.isEmpty(), qPrintable(child.failure));
        QVERIFY2(!child.gone(), "the child ended by itself");
        QVERIFY(child.connection != 0);

        // The moment: once the child has written `rows` rows more, or the
        // save they belong to has committed (which lands between two
        // saves). A new disc with its tracks is 20 to 35 rows, an edit
        // about 15.
        const qint64 base = rowsWritten();
        qint64 written = base;
        QElapsedTimer waited;
        waited.start();
        while (child.saves() == before && (written = rowsWritten()) < base + rows) {
            QCoreApplication::processEvents();
            QVERIFY2(waited.elapsed() < 30000, "the child's save does not advance");
        }
        child.process.kill();
        QVERIFY(child.process.waitForFinished(10000));
        child.read();
        QVERIFY2(child.failure.isEmpty(), qPrintable(child.failure));
        const bool inside = child.inSave();
        if (inside) {
            ++inSave;
            if (child.inFlight.startsWith(QLatin1String("edit ")))
                ++inEdit;
        }
        stored << child.stored;
        edited << child.edited;
        // The server has dropped the session, and with it what it had begun.
        QVERIFY2(QTest::qWaitFor([&]() { return !connected(child.connection); }, SorvTest::hangBound(30000)),
                 "the killed session stays on the server");

        const QStringList faults = catalogueFaults(stored, edited, &media, &editedMedia);
        qInfo("kill %d: %d saved, %s; %d discs in the catalogue, %d of them edited", kill, child.saves(),
              inside ? qPrintable(QStringLiteral("in the save of %1, about %2 rows into it")
                                          .arg(child.inFlight)
                                          .arg(written - base))
                     : "between saves",
              media, editedMedia);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // A last child after the last kill saves and ends by itself.
    Child last(database, Kills + 1, 2);
    QVERIFY(last.process.waitForFinished(30000));
    last.read();
    QVERIFY2(last.failure.isEmpty(), qPrintable(last.failure));
    QCOMPARE(last.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(last.process.exitCode(), 0);
    QCOMPARE(last.stored.size(), 2);
    QCOMPARE(last.edited.size(), 1);
    stored << last.stored;
    edited << last.edited;
    const QStringList faults = catalogueFaults(stored, edited, &media, &editedMedia);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    qInfo("%d kills, %d of them inside a save's transaction (%d in an edit); %d discs in the catalogue"
          " (%d reported stored), %d of them edited (%d reported edited)",
          Kills, inSave, inEdit, media, int(stored.size()), editedMedia, int(edited.size()));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCrashSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashsafety.moc"
