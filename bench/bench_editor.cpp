// Opening the medium editor on a large catalogue and saving a medium with many
// persons and MINs through it, each against the same statements run directly
// with QSqlQuery. Needs the private server (SORVANITE_TEST_SOCKET) and the
// runtime tree as working directory for the MIN types; see bench/run.sh.

#include "benchsupport.h"

#include "editor/editmedium.h"
#include "editor/mediumdescriptionwidget.h"
#include "editor/mediumevaluationwidget.h"
#include "editor/mediumfileswidget.h"
#include "editor/mediumgenrewidget.h"
#include "editor/mediumgiftwidget.h"
#include "editor/mediumimagewidget.h"
#include "editor/mediumkeywordwidget.h"
#include "editor/mediumliteraturewidget.h"
#include "editor/mediumloanwidget.h"
#include "editor/mediummanufacturerwidget.h"
#include "editor/mediumminwidget.h"
#include "editor/mediumownerwidget.h"
#include "editor/mediumpersonswidget.h"
#include "editor/mediumpricewidget.h"
#include "editor/mediumtitlewidget.h"
#include "editor/mediumwishwidget.h"
#include "min/mediummin.h"
#include "min/minmodel.h"
#include "model/materialperson.h"
#include "model/materialpersonsmodel.h"
#include "model/medium.h"

#include "../tests/support/dialoganswerer.h"
#include "../tests/support/settingssandbox.h"
#include "../tests/support/testdatabase.h"
#include "../sorvanite/part/dbinit.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace BenchSupport;

namespace {

// Also the modulus that scatters the titles. Its numbers are padded to six digits, and the
// multiplier 7919 must share no factor with it, or several media would get the same number.
const int MediaCount = 100000;
const int KeywordCount = 20000;
// The login is user 1 and the others are 2 to 500. Owners, lenders and givers are computed as 2 +
// n MOD 499, which stays in that range.
const int UserCount = 500;
const int PersonCount = 5000;
const int RoleCount = 8;
const int ManufacturerCount = 300;
const int GenreCount = 60;
const int LoanCount = 10000;
const int GiftCount = 5000;
// Each side is run this often per pass. The number of the round is written as one digit into the
// MINs, so more than ten rounds would make them longer than 13 characters.
const int Rounds = 5;

// The medium the editor works on, owned by the login among others.
const unsigned Target = 1000;
// Inserted with this id explicitly, as the user whose name is the database login.
const unsigned Me = 1;
// Before the edit it has half of its persons and MINs; the edit changes
// those and adds the other half.
const int LoadedPersons = 25;
const int AddedPersons = 25;
const int LoadedMins = 10;
const int AddedMins = 10;
// Person 301 and the others added by the edit get this role. It has to be one of the eight roles
// that initTestCase() inserts.
const unsigned AddedRole = 3;

// Gives 2, 3, 4 and then 2 again for rounds 0 to 3. resetTarget() puts every person back to role
// 1, so the new role always differs from the loaded one and each row is a real change.
unsigned changedRole(int round)
{
    return 2u + unsigned(round % 3);
}

// For i from 1 to 25 this gives persons 301 to 325. The loaded ones are 101 to 125, so nobody is
// added twice, and both ranges lie within the 5000 persons of the catalogue.
unsigned addedPerson(int i)
{
    return unsigned(300 + i);
}

// Five fixed digits, the round and the row padded to seven make 13 characters: round 2, row 3
// gives "9790020000003". The prefix differs from the "97800" of the loaded MINs, so a corrected
// MIN is never equal to the one it replaces.
QString changedMin(int round, int row)
{
    return QStringLiteral("97900%1%2").arg(round).arg(row, 7, 10, QLatin1Char('0'));
}

// Built like changedMin() but with a prefix of its own, so that the added MINs cannot collide with
// the corrected ones of the same round.
QString addedMin(int round, int i)
{
    return QStringLiteral("97910%1%2").arg(round).arg(i, 7, 10, QLatin1Char('0'));
}

double ms(qint64 nsecs)
{
    return double(nsecs) / 1e6;
}

// Takes its own copy to sort, because callers print the rounds in the order they ran as well. An
// even number of values gives the mean of the middle two, so 1, 2, 3 and 10 give 2.5; no values
// give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

QString list(const std::vector<double>& values)
{
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 1);
    return texts.join(QStringLiteral(", "));
}

// Paints 40 bands of 20 pixels, each 37 degrees of hue further than the one before, so band 10 has
// hue 370 % 360 = 10. Nothing is random, so each run saves the same picture, and no image file is
// needed.
QByteArray coverImage()
{
    QImage image(600, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 20)
        painter.fillRect(0, y, image.width(), 20, QColor::fromHsv((y / 20 * 37) % 360, 180, 200));
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Turns the event loop over until the window is on screen; the widgets paint
// when it is exposed.
bool waitExposed(QWidget* widget)
{
    QElapsedTimer guard;
    guard.start();
    // The window handle does not exist until the widget has been shown, so it is tested before it
    // is asked. After ten seconds the wait gives up and returns false, instead of hanging where no
    // window ever appears.
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed())) {
        if (guard.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One more turn, so that events still queued when the window became exposed are handled within
    // the time being measured.
    QCoreApplication::processEvents();
    return true;
}

// One query of the direct side. If values is empty, directReadRound() runs the text as it stands;
// otherwise it prepares the text and binds the values in their order.
struct Statement {
    QString label;
    QString sql;
    QVariantList values;
};

// What the session sent the server: statements by kind, and the round trips
// of server-side prepared statements.
struct Traffic {
    qlonglong select = 0;
    qlonglong write = 0;
    qlonglong prepare = 0;
    qlonglong execute = 0;

    // Reads running totals of the session behind db, so a figure means something only as the
    // difference of two readings from the same connection. If the status query fails, the fields
    // stay 0.
    static Traffic now(const QSqlDatabase& db)
    {
        Traffic traffic;
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SHOW SESSION STATUS WHERE Variable_name IN ('Com_select', 'Com_insert', "
                                       "'Com_update', 'Com_delete', 'Com_stmt_prepare', 'Com_stmt_execute')")))
            return traffic;
        // Whatever is not one of the three names tested falls through to write, where inserts,
        // updates and deletes are added up. A further variable in the query would be counted as a
        // write unless it gets a branch here.
        while (query.next()) {
            const QString name = query.value(0).toString();
            const qlonglong value = query.value(1).toLongLong();
            if (name == QLatin1String("Com_select"))
                traffic.select = value;
            else if (name == QLatin1String("Com_stmt_prepare"))
                traffic.prepare = value;
            else if (name == QLatin1String("Com_stmt_execute"))
                traffic.execute = value;
            else
                traffic.write += value;
        }
        return traffic;
    }
    // Called on the later reading with the earlier one as its argument. The status query itself is
    // neither a SELECT nor one of the writes, so nothing has to be taken off.
    Traffic since(const Traffic& before) const
    {
        Traffic delta;
        delta.select = select - before.select;
        delta.write = write - before.write;
        delta.prepare = prepare - before.prepare;
        delta.execute = execute - before.execute;
        return delta;
    }
    // The third figure overlaps with the first two: it says how many statements were run in
    // prepared form, not how many came on top of them.
    QString text() const
    {
        return QStringLiteral("%1 SELECTs and %2 writes, %3 run as prepared statements, %4 prepares")
            .arg(select)
            .arg(write)
            .arg(execute)
            .arg(prepare);
    }
};

}

// Both benchmarks work on the same medium, Target, and bring it back to a known state with
// resetTarget(). The round methods return nothing and fail through QVERIFY, which ends just the
// method it stands in, so the loops that call them have to ask QtTest whether the test has failed.
class BenchEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openEditor();
    void saveMedium();

private:
    // Collects one side of openEditor(), with one entry per round in each vector. The editor's
    // rounds fill the times of its stages and the pause, the direct rounds fill perStatement, and
    // both fill total. The traffic is overwritten each time, so what gets printed is that of the
    // last round.
    struct OpenFigures {
        std::vector<double> total, built, set, shown, pause;
        std::vector<std::vector<double>> perStatement;
        Traffic traffic;
    };
    struct SaveFigures {
        std::vector<double> total;
        Traffic traffic;
    };

    void openRound(OpenFigures& figures);
    void directReadRound(const std::vector<Statement>& statements, OpenFigures& figures);
    void saveRound(int round, SaveFigures& figures);
    void directWriteRound(int round, SaveFigures& figures);
    // Compares what the database holds for the target with what either side was meant to write, so
    // the editor and the direct statements are held to the same result.
    void checkStored(const QString& title);
    bool resetTarget();
    // Returns null if the medium cannot be loaded, which callers check.
    std::unique_ptr<Medium> loadTarget();
    std::vector<Statement> loadStatements() const;
    // Fails the test if a dialog has come up since the last call.
    void expectNoDialogs();

    std::unique_ptr<SorvTest::SettingsSandbox> m_settings;
    std::unique_ptr<SorvTest::TestDatabase> m_db;
    std::unique_ptr<SorvTest::DialogAnswerer> m_answerer;
    QString m_login;
    // 0 stands for no type found, and set-up fails in that case.
    unsigned m_minType = 0;
    // Kept after set-up, because directWriteRound() binds the same bytes again.
    QByteArray m_image;
};

// Fills a catalogue large enough for the lists of the editor to have a cost. Later statements use
// the ids of earlier ones by number, so users, types, manufacturers, genres and currencies come
// before the media, and the media before what refers to them.
void BenchEditor::initTestCase()
{
    // The MIN types come from the validator plug-ins of the runtime tree.
    if (!QDir(QStringLiteral("plugins/minvalidator")).exists())
        QFAIL("Run from the runtime tree (build/runtime), which holds plugins/minvalidator.");
    m_settings = std::make_unique<SorvTest::SettingsSandbox>();
    BENCH_CORE_DATABASE(m_db, "bencheditor");
    QSqlDatabase db = QSqlDatabase::database();
    m_login = db.userName();
    // EAN is preferred, and the type with the lowest id is taken if there is none by that name.
    // Every MIN of the catalogue gets this one type.
    m_minType = value(QStringLiteral("SELECT id FROM sorvanite_mintypes WHERE name='EAN'")).toUInt();
    if (m_minType == 0)
        m_minType = value(QStringLiteral("SELECT MIN(id) FROM sorvanite_mintypes")).toUInt();
    QVERIFY2(m_minType != 0, "No MIN types: the validator plug-ins were not found.");

    QElapsedTimer fill;
    fill.start();
    // The login is user 1; the others are nobody's login.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_users (id, name, givenName, userName, email) "
                                "VALUES (%1, 'Me', 'Myself', '%2', '')").arg(Me).arg(m_login)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_users (name, givenName, userName, email) "
                                "SELECT CONCAT('User ', LPAD(seq, 4, '0')), CONCAT('Given ', seq), "
                                "CONCAT('user_', seq), '' FROM seq_2_to_%1").arg(UserCount)));
    // The media below are inserted with material type 1.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialtypes (name) VALUES ('generic')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_manufacturers (name) "
                                "SELECT CONCAT('Manufacturer ', LPAD(seq, 4, '0')) FROM seq_1_to_%1")
                     .arg(ManufacturerCount)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_genres (name, description) "
                                "SELECT CONCAT('Genre ', LPAD(seq, 3, '0')), '' FROM seq_1_to_%1").arg(GenreCount)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_currencies (name, shortName, toReferenceCurrency, isReference) "
                                "VALUES ('US Dollar', 'USD', 0.92, 0), ('Pound Sterling', 'GBP', 1.17, 0), "
                                "('Swiss Franc', 'CHF', 1.04, 0), ('Yen', 'JPY', 0.006, 0), "
                                "('Swedish Krona', 'SEK', 0.088, 0)")));
    // The currencies already in the table are counted along with the five just added, since the
    // total is used as the modulus for the currency of each medium. More than one is required
    // because currency 2 is used by number.
    const int currencies = value(QStringLiteral("SELECT COUNT(*) FROM sorvanite_currencies")).toInt();
    QVERIFY(currencies > 1);

    // Multiplying by 7919 scatters the titles, so that sorting them is real work for the server:
    // medium 1 becomes "Title 007919 1" and medium 2 "Title 015838 2". The running number at the
    // end keeps each title unique.
    QVERIFY(exec(QStringLiteral(
        "INSERT INTO sorvanite_materials (materialtypesId, manufacturersId, genresId, title, listPrice, "
        "listPriceCurrenciesId, description, image) "
        "SELECT 1, 1 + seq MOD %1, 1 + seq MOD %2, CONCAT('Title ', LPAD((seq * 7919) MOD %3, 6, '0'), ' ', seq), "
        "9.99, 1 + seq MOD %4, 'Bench medium', '' FROM seq_1_to_%3")
                     .arg(ManufacturerCount).arg(GenreCount).arg(MediaCount).arg(currencies)));
    // Every medium has one owner among the other users; the login owns the
    // first 2000, the target among them, which three more users share.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT seq, 2 + seq MOD %1, 5.5, 1, seq MOD 6, 0, 0, 0 FROM seq_1_to_%2")
                     .arg(UserCount - 1).arg(MediaCount)));
    // The target, number 1000, falls within these first 2000. The price of 7.5, currency 2 and
    // evaluation 4 are the values that directWriteRound() writes back.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT seq, %1, 7.5, 2, 4, 0, 0, 0 FROM seq_1_to_2000").arg(Me)));
    // The target already belongs to the login and to user 2 + 1000 MOD 499 = 4, so with users 10
    // to 12 it has five owners and no user twice.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, boughtPrice, "
                                "boughtPriceCurrenciesId, evaluation, wish, giftOnly, literatureOnly) "
                                "SELECT %1, seq, 3.0, 1, 2, 0, 0, 0 FROM seq_10_to_12").arg(Target)));

    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialpersons (name, givenName) "
                                "SELECT CONCAT('Person ', LPAD(seq, 5, '0')), CONCAT('Given ', seq) FROM seq_1_to_%1")
                     .arg(PersonCount)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialpersonsroles (name, description) VALUES "
                                "('Author', ''), ('Editor', ''), ('Translator', ''), ('Illustrator', ''), "
                                "('Composer', ''), ('Performer', ''), ('Director', ''), ('Producer', '')")));
    // One person for each medium except the target, whose persons are written by resetTarget()
    // before every round.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, "
                                "materialPersonsRolesId) SELECT seq, 1 + (seq * 7) MOD %1, 1 + seq MOD %2 "
                                "FROM seq_1_to_%3 WHERE seq <> %4")
                     .arg(PersonCount).arg(RoleCount).arg(MediaCount).arg(Target)));
    // "40" and eleven digits make 13 characters, the same length as the target's MINs. The target
    // is left out here too.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                "SELECT seq, %1, CONCAT('40', LPAD(seq, 11, '0')) FROM seq_1_to_%2 WHERE seq <> %3")
                     .arg(m_minType).arg(MediaCount).arg(Target)));

    // The factor 7 puts the keywords in a different order from their ids, so the completer's ORDER
    // BY has something to sort. The number at the end keeps them distinct.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_keywords (keyword) "
                                "SELECT CONCAT('keyword ', LPAD((seq * 7) MOD %1, 5, '0'), ' ', seq) "
                                "FROM seq_1_to_%1").arg(KeywordCount)));
    // Medium 1 gets keyword 1 + 13 = 14, medium 2 gets 27, and so on, wrapping around at 20000.
    // The target is skipped because it gets ten keywords of its own below.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) "
                                "SELECT seq, 1 + (seq * 13) MOD %1 FROM seq_1_to_%2 WHERE seq <> %3")
                     .arg(KeywordCount).arg(MediaCount).arg(Target)));
    // Keywords 17, 34 and so on up to 170. resetTarget() does not touch them, so the edits of
    // saveRound() leave the target's keywords as they are.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_materialhaskeywords (materialsId, keywordsId) "
                                "SELECT %1, seq * 17 FROM seq_1_to_10").arg(Target)));

    // Loans and gifts between the other users, and some of the login's on
    // the target: one of its loans is returned, one of its gifts handed over.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId, status, "
                                "loanedUntil) SELECT 2000 + seq, 2 + (2000 + seq) MOD %1, "
                                "2 + (2000 + seq + 7) MOD %1, 1 + seq MOD 6, '2031-01-01' FROM seq_1_to_%2")
                     .arg(UserCount - 1).arg(LoanCount)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, recipientId, status, "
                                "loanedUntil) VALUES (%1, %2, 20, 1, '2031-01-01'), (%1, %2, 21, 3, '2020-01-01'), "
                                "(%1, %2, 22, 4, '2031-06-01'), (%1, %2, 23, 5, '2019-01-01')")
                     .arg(Target).arg(Me)));
    // The giver is worked out with the formula that chose the owner of the medium, so media are
    // given away by those who own them. Medium 2001 belongs to user 2 + 2001 MOD 499 = 7 and goes
    // to user 2 + 2004 MOD 499 = 10.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId) "
                                "SELECT 2000 + seq, 2 + (2000 + seq) MOD %1, 2 + (2000 + seq + 3) MOD %1 "
                                "FROM seq_1_to_%2").arg(UserCount - 1).arg(GiftCount)));
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId) "
                                "VALUES (%1, %2, 30), (%1, %2, 31)").arg(Target).arg(Me)));
    // A gift handed over differs from an open one by its date in finished, which the two gifts
    // above do not set.
    QVERIFY(exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId, finished) "
                                "VALUES (%1, %2, 32, '2024-01-01')").arg(Target).arg(Me)));

    m_image = coverImage();
    {
        // The image is bound rather than written into the text, because its bytes are binary data.
        QSqlQuery image(db);
        QVERIFY(image.prepare(QStringLiteral("UPDATE sorvanite_materials SET image=? WHERE id=?")));
        image.addBindValue(m_image);
        image.addBindValue(Target);
        QVERIFY2(image.exec(), qPrintable(image.lastError().text()));
    }
    // After so many bulk inserts the statistics are brought up to date, so that neither side is
    // timed with plans made for nearly empty tables.
    QVERIFY(exec(QStringLiteral("ANALYZE TABLE sorvanite_materials, sorvanite_userownmaterials, "
                                "sorvanite_materialhaspersons, sorvanite_materialhasmins, sorvanite_keywords, "
                                "sorvanite_materialhaskeywords, sorvanite_loanedmaterials, sorvanite_gifts")));
    qInfo("catalogue of %d media, %d keywords, %d users, %d persons filled in %lld ms", MediaCount, KeywordCount,
          UserCount, PersonCount, fill.elapsed());

    // Whatever would ask the user is refused and recorded: a benchmark must
    // not wait for anybody.
    m_answerer = std::make_unique<SorvTest::DialogAnswerer>();
    // An unexpected dialog is turned down, so a round goes on instead of standing still.
    // expectNoDialogs() then finds the record and fails the test.
    m_answerer->setRejectUnexpected(true);
    m_answerer->setInterval(50);
}

// The connection is closed before the database object is released, and the settings go last,
// having been created first.
void BenchEditor::cleanupTestCase()
{
    m_answerer.reset();
    QSqlDatabase::database().close();
    m_db.reset();
    m_settings.reset();
}

void BenchEditor::expectNoDialogs()
{
    // The class, title and text of each dialog go into the message, which is often enough to tell
    // which step opened it.
    QStringList met;
    for (const SorvTest::DialogAnswerer::Record& record : m_answerer->answered())
        met << record.className + QStringLiteral(" \"") + record.title + QStringLiteral("\" ") + record.text;
    // Cleared before the check, since a failing QVERIFY2 returns at once. Otherwise the same
    // dialogs would be reported again by the next call.
    m_answerer->clear();
    QVERIFY2(met.isEmpty(), qPrintable(QStringLiteral("Dialogs opened: ") + met.join(QStringLiteral("; "))));
}

bool BenchEditor::resetTarget()
{
    // Manufacturer 7, genre 3 and currency 2 are also the values bound by directWriteRound(), so
    // there the title is the one field of the medium that changes. The old rows are deleted before
    // persons 101 to 125 and ten MINs are inserted anew, and the chain stops at the first
    // statement that fails.
    return exec(QStringLiteral("UPDATE sorvanite_materials SET title='Bench target', manufacturersId=7, genresId=3, "
                               "listPriceCurrenciesId=2 WHERE id=%1").arg(Target))
        && exec(QStringLiteral("DELETE FROM sorvanite_materialhaspersons WHERE materialsId=%1").arg(Target))
        && exec(QStringLiteral("INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, "
                               "materialPersonsRolesId) SELECT %1, 100 + seq, 1 FROM seq_1_to_%2")
                    .arg(Target).arg(LoadedPersons))
        && exec(QStringLiteral("DELETE FROM sorvanite_materialhasmins WHERE materialsId=%1").arg(Target))
        && exec(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                               "SELECT %1, %2, CONCAT('97800', LPAD(seq, 8, '0')) FROM seq_1_to_%3")
                    .arg(Target).arg(m_minType).arg(LoadedMins));
}

std::unique_ptr<Medium> BenchEditor::loadTarget()
{
    auto medium = std::make_unique<Medium>(nullptr, nullptr);
    // Loaded for the login, one of the target's five owners, so the owner's data of the medium are
    // those inserted for that user.
    if (!medium->load(Target, Me))
        return nullptr;
    return medium;
}

// What the editor's widgets read when the editor is built and shown, in
// their order, as they word it.
std::vector<Statement> BenchEditor::loadStatements() const
{
    // These texts are used more than once in the list below, because several widgets read the same
    // table. The repeats are wanted: dropping one would make the direct side do less than the
    // editor.
    const QString users = QStringLiteral("SELECT * FROM sorvanite_users");
    const QString keywords = QStringLiteral("SELECT * FROM sorvanite_keywords ORDER BY keyword");
    const QString currencies = QStringLiteral("SELECT id, shortName FROM sorvanite_currencies ORDER BY shortName");
    // The lookups of the login bind its name instead of writing it into the text, so on the direct
    // side they are prepared first, while the entries without values are not.
    const QString me = QStringLiteral("SELECT id FROM sorvanite_users WHERE userName = ?");
    const QString target = QString::number(Target);
    // The labels end up in the printed table of costs. When a widget starts to read something
    // else, its entry here has to follow, or the ratio compares two different amounts of work.
    return {
        { QStringLiteral("title completer"),
          QStringLiteral("SELECT title FROM sorvanite_materials ORDER BY title LIMIT 500"), {} },
        { QStringLiteral("manufacturer completer"),
          QStringLiteral("SELECT name FROM sorvanite_manufacturers ORDER BY name"), {} },
        { QStringLiteral("genre completer"), QStringLiteral("SELECT name FROM sorvanite_genres ORDER BY name"), {} },
        { QStringLiteral("bought price currencies"), currencies, {} },
        { QStringLiteral("list price currencies"), currencies, {} },
        { QStringLiteral("loan states"), QStringLiteral("SELECT * FROM sorvanite_loanstati ORDER BY id"), {} },
        { QStringLiteral("loan user of login"), me, { m_login } },
        { QStringLiteral("keyword completer (built)"), keywords, {} },
        { QStringLiteral("person roles"),
          QStringLiteral("SELECT `id`, `name` FROM `sorvanite_materialpersonsroles` ORDER BY `name`"), {} },
        { QStringLiteral("MIN types"), QStringLiteral("SELECT `id`, `name` FROM `sorvanite_mintypes` ORDER BY `name`"),
          {} },
        { QStringLiteral("gift user of login"), me, { m_login } },
        { QStringLiteral("gift presentees"),
          QStringLiteral("SELECT presenteeId FROM sorvanite_gifts WHERE materialsId=%1").arg(target), {} },
        { QStringLiteral("gifts handed over"),
          QStringLiteral("SELECT presenteeId FROM sorvanite_gifts WHERE materialsId=%1 AND finished<>0000-00-00")
              .arg(target),
          {} },
        { QStringLiteral("gift owners"),
          QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(target), {} },
        { QStringLiteral("gift users"), users, {} },
        { QStringLiteral("owners"),
          QStringLiteral("SELECT * FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(target), {} },
        { QStringLiteral("owner users"), users, {} },
        { QStringLiteral("loans"),
          QStringLiteral("SELECT mats.id AS materialsId, mats.title, mats.usersId, users.userName, loaned.id, "
                         "loaned.recipientId, loaned.status, loaned.loanedUntil, loaned.lastChange FROM "
                         "viewmaterials mats LEFT JOIN sorvanite_loanedmaterials loaned ON "
                         "mats.id=loaned.materialsId AND loaned.ownerId=mats.usersId LEFT JOIN sorvanite_users "
                         "users ON mats.usersId=users.id WHERE mats.id=%1 AND mats.usersId=%2")
              .arg(target)
              .arg(Me),
          {} },
        { QStringLiteral("loan state names"),
          QStringLiteral("SELECT id, name FROM sorvanite_loanstati ORDER BY name"), {} },
        { QStringLiteral("loan user names"), QStringLiteral("SELECT id, name, givenName FROM sorvanite_users"), {} },
        { QStringLiteral("keyword completer (shown)"), keywords, {} },
    };
}

// Times one opening of the editor in three stages: construction, setEditMode() and the time until
// the window is exposed. The medium is loaded before the clock starts, so its cost is not part of
// the figure.
void BenchEditor::openRound(OpenFigures& figures)
{
    QSqlDatabase db = QSqlDatabase::database();
    std::unique_ptr<Medium> medium = loadTarget();
    QVERIFY(medium);
    QCOMPARE(medium->materialPersons()->rowCount(), LoadedPersons);

    // How long the event loop goes without turning: what a user feels as a
    // freeze while the editor comes up.
    int ticks = 0;
    // The ticker fires every 5 ms as long as the event loop turns, and the longest gap between two
    // ticks is kept. If building the editor blocks the loop for 200 ms, the next tick comes that
    // much later and records it.
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        longest = qMax(longest, sinceTick.restart());
        ++ticks;
    });
    ticker.start(5);
    // Two ticks show that the timer is running. The gaps measured so far include the first one,
    // taken from a clock that had not been started, so they are thrown away by the two lines that
    // follow.
    QVERIFY(QTest::qWaitFor([&] { return ticks >= 2; }));
    longest = 0;
    sinceTick.restart();

    // Taken before the clock starts, so that the status query is counted in neither the time nor
    // the statements.
    const Traffic before = Traffic::now(db);
    QElapsedTimer clock;
    clock.start();
    auto editor = std::make_unique<EditMedium>();
    // The three readings count from the same start. Readings of 40, 90 and 130 ms mean 40 ms for
    // building, 50 for setting the medium and 40 for showing.
    const qint64 built = clock.nsecsElapsed();
    editor->setEditMode(medium.get(), true);
    const qint64 set = clock.nsecsElapsed();
    editor->show();
    QVERIFY(waitExposed(editor.get()));
    const qint64 shown = clock.nsecsElapsed();
    figures.traffic = Traffic::now(db).since(before);

    // A block that ends with the editor shown is noticed only by the next tick. Waiting for two
    // more makes sure that it is recorded before the ticker stops.
    const int ticksAtOpen = ticks;
    QVERIFY(QTest::qWaitFor([&] { return ticks >= ticksAtOpen + 2; }));
    ticker.stop();

    figures.total.push_back(ms(shown));
    figures.built.push_back(ms(built));
    figures.set.push_back(ms(set - built));
    figures.shown.push_back(ms(shown - set));
    figures.pause.push_back(double(longest));
    // Confirms that the editor really shows the target and not an empty form, which would come up
    // faster.
    auto* titleEdit = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    QVERIFY(titleEdit);
    QCOMPARE(titleEdit->text(), QStringLiteral("Bench target"));
    // The editor is taken down before the dialogs are checked, so that one opened on closing is
    // noticed too. The medium it was given outlives it.
    editor.reset();
    expectNoDialogs();
}

// Runs the statements in the order given, on the same connection as the editor, and reads each
// result to its end. Both the time of each statement and the total are kept.
void BenchEditor::directReadRound(const std::vector<Statement>& statements, OpenFigures& figures)
{
    QSqlDatabase db = QSqlDatabase::database();
    // Has an effect in the first round alone. Later rounds find the right size and add to the
    // values already there.
    figures.perStatement.resize(statements.size());
    const Traffic before = Traffic::now(db);
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        const qint64 start = clock.nsecsElapsed();
        QSqlQuery query(db);
        bool ok;
        if (statement.values.isEmpty()) {
            ok = query.exec(statement.sql);
        } else {
            ok = query.prepare(statement.sql);
            // Bound even if preparing has failed; the result of that is kept in ok, so the
            // statement is not run and the check below reports its error.
            for (const QVariant& value : statement.values)
                query.addBindValue(value);
            ok = ok && query.exec();
        }
        QVERIFY2(ok, qPrintable(statement.label + QStringLiteral(": ") + query.lastError().text()));
        // Every row read, as the lists do; a completer's model reads only
        // what it shows, but the driver has taken the whole result already.
        int rows = 0;
        // Asking for a value makes the driver deliver the row's data instead of merely stepping
        // over it.
        while (query.next())
            rows += query.value(0).isValid();
        Q_UNUSED(rows)
        figures.perStatement[i].push_back(ms(clock.nsecsElapsed() - start));
    }
    figures.total.push_back(ms(clock.nsecsElapsed()));
    figures.traffic = Traffic::now(db).since(before);
}

// Alternates openRound() and directReadRound() and reports the median of the editor as the
// benchmark's result. Afterwards it measures the widgets one by one, to show which of them the
// time belongs to.
void BenchEditor::openEditor()
{
    // QtTest calls a benchmark function twice, the first time to warm up.
    static int pass = 0;
    ++pass;
    QSqlDatabase db = QSqlDatabase::database();
    // Kept open, as the running program keeps it.
    QVERIFY(db.open());
    QVERIFY(resetTarget());

    // The first editor of the process pays for fonts, styles and icons;
    // the program has paid for them before a medium is ever edited.
    {
        std::unique_ptr<Medium> medium = loadTarget();
        QVERIFY(medium);
        EditMedium editor;
        editor.setEditMode(medium.get(), true);
        editor.show();
        QVERIFY(waitExposed(&editor));
    }
    // Clears the records as well, so that a dialog of the warm-up is not blamed on the first
    // measured round.
    expectNoDialogs();

    // Taken in turns, so that a server busy with others weighs on both. The
    // direct side reads every row of the same statements.
    const std::vector<Statement> statements = loadStatements();
    OpenFigures editor, direct;
    // Round 0 runs the editor first and then the direct statements, round 1 the other way round.
    // Neither side always profits from what the other has just brought into the server's caches.
    for (int round = 0; round < Rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((round + side) % 2 == 0)
                openRound(editor);
            else
                directReadRound(statements, direct);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The median keeps one disturbed round from deciding the result, which a mean over five would
    // not. It is handed to QtTest here because no QBENCHMARK block measures this function.
    const double model = median(editor.total);
    QTest::setBenchmarkResult(model, QTest::WalltimeMilliseconds);
    qInfo("pass %d, opening the editor on %d media, %d keywords, %d users: EditMedium %s ms (median %.1f: built "
          "%.1f, setEditMode %.1f, shown %.1f; longest pause of the event loop %.0f ms); direct SELECTs %s ms "
          "(median %.1f); ratio %s",
          pass, MediaCount, KeywordCount, UserCount, qPrintable(list(editor.total)), model, median(editor.built),
          median(editor.set), median(editor.shown), median(editor.pause), qPrintable(list(direct.total)),
          median(direct.total), qPrintable(ratio(model, median(direct.total))));
    qInfo("  statements: editor %s; direct %s", qPrintable(editor.traffic.text()), qPrintable(direct.traffic.text()));
    for (size_t i = 0; i < statements.size(); ++i)
        qInfo("  direct %-26s %7.2f ms", qPrintable(statements[i].label), median(direct.perStatement[i]));

    // Where the editor's time goes: each widget built alone, and each of the
    // editor's widgets given the medium once more.
    struct Cost {
        QString name;
        std::vector<double> built;
        std::vector<double> set;
    };
    std::vector<Cost> costs;
    // Builds a widget as often as there are rounds and keeps the times. Each widget is deleted at
    // the end of its turn, after the clock has been read, so neither the deletion nor a second
    // living widget affects the figure.
    auto build = [&](const QString& name, const std::function<QWidget*()>& make) {
        Cost cost{ name, {}, {} };
        for (int round = 0; round < Rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            std::unique_ptr<QWidget> widget(make());
            cost.built.push_back(ms(clock.nsecsElapsed()));
        }
        costs.push_back(cost);
    };
    // The names have to be the object names of the widgets in the editor, since the loop further
    // down finds the entry by them. The two price widgets are of one class and are told apart by
    // name alone.
    build(QStringLiteral("titleWidget"), [] { return new MediumTitleWidget; });
    build(QStringLiteral("manufacturerWidget"), [] { return new MediumManufacturerWidget; });
    build(QStringLiteral("genreWidget"), [] { return new MediumGenreWidget; });
    build(QStringLiteral("personsWidget"), [] { return new MediumPersonsWidget; });
    build(QStringLiteral("descriptionWidget"), [] { return new MediumDescriptionWidget; });
    build(QStringLiteral("minWidget"), [] { return new MediumMinWidget; });
    build(QStringLiteral("wishWidget"), [] { return new MediumWishWidget; });
    build(QStringLiteral("literatureWidget"), [] { return new MediumLiteratureWidget; });
    build(QStringLiteral("evaluationWidget"), [] { return new MediumEvaluationWidget; });
    build(QStringLiteral("boughtPriceWidget"), [] { return new MediumPriceWidget; });
    build(QStringLiteral("listPriceWidget"), [] { return new MediumPriceWidget; });
    build(QStringLiteral("giftWidget"), [] { return new MediumGiftWidget; });
    build(QStringLiteral("ownerWidget"), [] { return new MediumOwnerWidget; });
    build(QStringLiteral("loanWidget"), [] { return new MediumLoanWidget; });
    build(QStringLiteral("imageWidget"), [] { return new MediumImageWidget; });
    build(QStringLiteral("keywordWidget"), [] { return new MediumKeywordWidget; });
    build(QStringLiteral("filesWidget"), [] { return new MediumFilesWidget; });
    {
        std::unique_ptr<Medium> medium = loadTarget();
        QVERIFY(medium);
        EditMedium form;
        form.setEditMode(medium.get(), true);
        // The form already holds the medium, so this measures giving it again to widgets that are
        // filled, not the first filling inside setEditMode().
        for (int round = 0; round < Rounds; ++round) {
            for (MediumEditWidget* widget : form.editWidgets()) {
                auto found = std::find_if(costs.begin(), costs.end(),
                                          [&](const Cost& cost) { return cost.name == widget->objectName(); });
                // Fails when the editor contains a widget that has no entry above. Whoever adds
                // one to the editor has to add a line to the list as well.
                QVERIFY2(found != costs.end(), qPrintable(widget->objectName()));
                QElapsedTimer clock;
                clock.start();
                widget->setMedium(medium.get());
                found->set.push_back(ms(clock.nsecsElapsed()));
            }
        }
    }
    expectNoDialogs();
    for (const Cost& cost : costs)
        qInfo("  widget %-20s built %7.2f ms, setMedium %7.2f ms", qPrintable(cost.name), median(cost.built),
              median(cost.set));
}

// Edits the target through the editor and times save() alone. Preparing the edit through the
// models is not timed, and checkStored() afterwards looks at the database, not at the editor.
void BenchEditor::saveRound(int round, SaveFigures& figures)
{
    QSqlDatabase db = QSqlDatabase::database();
    // The round before, of either side, has changed the target. Without this the expected numbers
    // of persons and MINs would not be met.
    QVERIFY(resetTarget());
    std::unique_ptr<Medium> medium = loadTarget();
    QVERIFY(medium);
    auto editor = std::make_unique<EditMedium>();
    editor->setEditMode(medium.get(), true);
    editor->show();
    QVERIFY(waitExposed(editor.get()));

    // The user's edits: a new title, another role for every loaded person
    // and further persons of the catalogue, every loaded MIN corrected and
    // further MINs.
    const QString title = QStringLiteral("Edited target %1").arg(round);
    auto* titleEdit = editor->findChild<QLineEdit*>(QStringLiteral("titleEdit"));
    QVERIFY(titleEdit);
    titleEdit->setText(title);
    MaterialPersonsModel* persons = medium->materialPersons();
    // The loops below address rows by number, so the loaded rows have to be there and come first;
    // what the edit adds is counted on top.
    QCOMPARE(persons->rowCount(), LoadedPersons);
    // Column 2 takes the id of the role. The new role differs from the loaded one, so each of the
    // 25 rows needs a write.
    for (int row = 0; row < LoadedPersons; ++row)
        QVERIFY(persons->setData(persons->index(row, 2), changedRole(round), Qt::EditRole));
    for (int i = 1; i <= AddedPersons; ++i)
        QVERIFY(persons->addPerson(addedPerson(i), AddedRole, 0u));
    MINModel* mins = medium->mins();
    QCOMPARE(mins->rowCount(), LoadedMins);
    // Column 0 takes the MIN itself. Its type stays as it was loaded.
    for (int row = 0; row < LoadedMins; ++row)
        QVERIFY(mins->setData(mins->index(row, 0), changedMin(round, row), Qt::EditRole));
    for (int i = 1; i <= AddedMins; ++i)
        QVERIFY(mins->addMIN(addedMin(round, i), m_minType));

    // Connected before save(), because the spy records just what is emitted after it was created.
    QSignalSpy errors(editor.get(), SIGNAL(error(QString)));
    const Traffic before = Traffic::now(db);
    QElapsedTimer clock;
    clock.start();
    editor->save();
    const qint64 elapsed = clock.nsecsElapsed();
    figures.traffic = Traffic::now(db).since(before);
    // The message is worked out together with the condition, so first() must be kept away from an
    // empty list even when there is no error.
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
    QCOMPARE(editor->result(), int(QDialog::Accepted));
    figures.total.push_back(ms(elapsed));
    // Deleted while the medium is still alive, and before the check, so that a dialog opened on
    // closing is seen.
    editor.reset();
    expectNoDialogs();
    checkStored(title);
}

// Writes what saveRound() has the editor write, with one prepared statement for each kind of row:
// 1 medium, 1 owner, 25 roles, 25 persons, 10 changed and 10 added MINs, 72 writes from 6
// prepares. All of it goes into one transaction.
void BenchEditor::directWriteRound(int round, SaveFigures& figures)
{
    QSqlDatabase db = QSqlDatabase::database();
    QVERIFY(resetTarget());
    // The ids of the existing rows are read before the clock starts. The editor's side gets its
    // medium loaded outside the measured time in the same way.
    QList<unsigned> personRows, minRows;
    {
        QSqlQuery rows(db);
        QVERIFY(rows.exec(QStringLiteral("SELECT id FROM sorvanite_materialhaspersons WHERE materialsId=%1 "
                                         "ORDER BY id").arg(Target)));
        while (rows.next())
            personRows << rows.value(0).toUInt();
        QVERIFY(rows.exec(QStringLiteral("SELECT id FROM sorvanite_materialhasmins WHERE materialsId=%1 "
                                         "ORDER BY id").arg(Target)));
        while (rows.next())
            minRows << rows.value(0).toUInt();
    }
    QCOMPARE(personRows.size(), LoadedPersons);
    QCOMPARE(minRows.size(), LoadedMins);
    // A different word from the one in saveRound(), so checkStored() cannot be satisfied by a
    // title that the editor's side left behind.
    const QString title = QStringLiteral("Direct target %1").arg(round);

    const Traffic before = Traffic::now(db);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(db.transaction());
    QSqlQuery material(db);
    QVERIFY(material.prepare(QStringLiteral(
        "UPDATE sorvanite_materials SET materialtypesId=:materialtypesId, manufacturersId=:manufacturersId, "
        "genresId=:genresId, title=:title, listPrice=:listPrice, listPriceCurrenciesId=:listPriceCurrenciesId, "
        "description=:description, image=:image WHERE id=:id")));
    // Apart from the title, these are the values the target already has after resetTarget().
    material.bindValue(QStringLiteral(":materialtypesId"), 1u);
    material.bindValue(QStringLiteral(":manufacturersId"), 7u);
    material.bindValue(QStringLiteral(":genresId"), 3u);
    material.bindValue(QStringLiteral(":title"), title);
    material.bindValue(QStringLiteral(":listPrice"), 9.99);
    material.bindValue(QStringLiteral(":listPriceCurrenciesId"), 2u);
    material.bindValue(QStringLiteral(":description"), QStringLiteral("Bench medium"));
    material.bindValue(QStringLiteral(":image"), m_image);
    material.bindValue(QStringLiteral(":id"), Target);
    QVERIFY2(material.exec(), qPrintable(material.lastError().text()));
    QSqlQuery owner(db);
    QVERIFY(owner.prepare(QStringLiteral(
        "UPDATE sorvanite_userownmaterials SET boughtPrice=:boughtPrice, "
        "boughtPriceCurrenciesId=:boughtPriceCurrenciesId, evaluation=:evaluation, wish=:wish, "
        "giftOnly=:giftOnly, literatureOnly=:literatureOnly WHERE materialsId=:materialsId AND usersId=:usersId")));
    owner.bindValue(QStringLiteral(":boughtPrice"), 7.5);
    owner.bindValue(QStringLiteral(":boughtPriceCurrenciesId"), 2u);
    owner.bindValue(QStringLiteral(":evaluation"), 4);
    owner.bindValue(QStringLiteral(":wish"), false);
    owner.bindValue(QStringLiteral(":giftOnly"), false);
    owner.bindValue(QStringLiteral(":literatureOnly"), false);
    // The owner row is found by medium and user together. With the medium alone, the rows of the
    // target's other owners would be overwritten too.
    owner.bindValue(QStringLiteral(":materialsId"), Target);
    owner.bindValue(QStringLiteral(":usersId"), Me);
    QVERIFY2(owner.exec(), qPrintable(owner.lastError().text()));

    QSqlQuery role(db);
    QVERIFY(role.prepare(QStringLiteral(
        "UPDATE sorvanite_materialhaspersons SET materialPersonsRolesId=:materialPersonsRolesId WHERE id=:id")));
    // Updated by the id of the link row, so each person keeps its row and just the role changes.
    for (unsigned row : qAsConst(personRows)) {
        role.bindValue(QStringLiteral(":materialPersonsRolesId"), changedRole(round));
        role.bindValue(QStringLiteral(":id"), row);
        QVERIFY2(role.exec(), qPrintable(role.lastError().text()));
    }
    QSqlQuery person(db);
    QVERIFY(person.prepare(QStringLiteral(
        "INSERT INTO sorvanite_materialhaspersons (materialsId, materialPersonsId, materialPersonsRolesId) "
        "VALUES(:materialsId, :materialPersonsId, :materialPersonsRolesId)")));
    for (int i = 1; i <= AddedPersons; ++i) {
        person.bindValue(QStringLiteral(":materialsId"), Target);
        person.bindValue(QStringLiteral(":materialPersonsId"), addedPerson(i));
        person.bindValue(QStringLiteral(":materialPersonsRolesId"), AddedRole);
        QVERIFY2(person.exec(), qPrintable(person.lastError().text()));
    }
    QSqlQuery minUpdate(db);
    QVERIFY(minUpdate.prepare(
        QStringLiteral("UPDATE sorvanite_materialhasmins SET mintypesId=:mintypesId, min=:min WHERE id=:id")));
    // Counts from 0 and so matches the rows of the model in saveRound(), while the additions on
    // both sides count from 1. The same MINs result for the same round.
    for (int row = 0; row < minRows.size(); ++row) {
        minUpdate.bindValue(QStringLiteral(":mintypesId"), m_minType);
        minUpdate.bindValue(QStringLiteral(":min"), changedMin(round, row));
        minUpdate.bindValue(QStringLiteral(":id"), minRows.at(row));
        QVERIFY2(minUpdate.exec(), qPrintable(minUpdate.lastError().text()));
    }
    QSqlQuery minInsert(db);
    QVERIFY(minInsert.prepare(QStringLiteral("INSERT INTO sorvanite_materialhasmins (materialsId, mintypesId, min) "
                                             "VALUES(:materialsId, :mintypesId, :min)")));
    for (int i = 1; i <= AddedMins; ++i) {
        minInsert.bindValue(QStringLiteral(":materialsId"), Target);
        minInsert.bindValue(QStringLiteral(":mintypesId"), m_minType);
        minInsert.bindValue(QStringLiteral(":min"), addedMin(round, i));
        QVERIFY2(minInsert.exec(), qPrintable(minInsert.lastError().text()));
    }
    // Inside the measured time, since the commit is the point at which the server makes the
    // changes durable.
    QVERIFY(db.commit());
    figures.total.push_back(ms(clock.nsecsElapsed()));
    figures.traffic = Traffic::now(db).since(before);
    checkStored(title);
}

void BenchEditor::checkStored(const QString& title)
{
    // Fits any table that refers to the medium through materialsId. sorvanite_materials itself has
    // no such column, so the title is read with a query of its own.
    auto countOf = [&](const QString& table) {
        return value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE materialsId=%2").arg(table).arg(Target)).toInt();
    };
    QCOMPARE(value(QStringLiteral("SELECT title FROM sorvanite_materials WHERE id=%1").arg(Target)).toString(),
             title);
    // 25 loaded and 25 added persons make 50, and 10 and 10 MINs make 20. A changed row that had
    // been inserted anew instead of updated would raise the count.
    QCOMPARE(countOf(QStringLiteral("sorvanite_materialhaspersons")), LoadedPersons + AddedPersons);
    QCOMPARE(countOf(QStringLiteral("sorvanite_materialhasmins")), LoadedMins + AddedMins);
}

// Runs the two ways of saving in turns and reports the median of the editor. The target is reset
// by each round itself, so a second pass starts from the same state as the first.
void BenchEditor::saveMedium()
{
    static int pass = 0;
    ++pass;
    QVERIFY(QSqlDatabase::database().open());

    // In turns, as for the opening.
    SaveFigures editor, direct;
    for (int round = 0; round < Rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((round + side) % 2 == 0)
                saveRound(round, editor);
            else
                directWriteRound(round, direct);
            // A check that fails inside a round returns just from that round. Without this test
            // the remaining rounds would run on, and a median would be reported from incomplete
            // figures.
            if (QTest::currentTestFailed())
                return;
        }
    }

    const double model = median(editor.total);
    QTest::setBenchmarkResult(model, QTest::WalltimeMilliseconds);
    qInfo("pass %d, saving a medium with %d persons and %d MINs (%d and %d changed, %d and %d added): "
          "EditMedium::save %s ms (median %.1f); direct writes in one transaction %s ms (median %.1f); ratio %s",
          pass, LoadedPersons + AddedPersons, LoadedMins + AddedMins, LoadedPersons, LoadedMins, AddedPersons,
          AddedMins, qPrintable(list(editor.total)), model, qPrintable(list(direct.total)), median(direct.total),
          qPrintable(ratio(model, median(direct.total))));
    // These are the statements of the last round of each side. They show whether a difference in
    // time comes from more statements or from slower ones.
    qInfo("  statements: editor %s; direct %s", qPrintable(editor.traffic.text()), qPrintable(direct.traffic.text()));
}

QTEST_MAIN(BenchEditor)
#include "bench_editor.moc"
