// Two users, each a login of their own, change what hangs on one medium (its
// owners, its gifts, its loan) or one entry of a catalogue editor: both load
// it, then they take turns, each saving random changes made through the
// widgets and dialogs a user works with; the first two saves are the other
// user's and then this user's, both on what they loaded, and a window's later
// saves build on what its own last save stored. A small model of the merge
// rules tells what the catalogue holds after each save and whether it is
// refused, and for what: a change made in this window alone is written, the
// other user's change of what this window left alone stays, the same change
// on both sides is agreement, different changes of one thing refuse the save
// with a message naming that thing and write nothing of it. The rows are read
// back on a connection of their own. The seed is printed;
// SORV_TWOWRITERS_SEED runs another.

#include "tst_catalogueeditorhelpers.h"
#include "tst_editorhelpers.h"
#include "tst_giftsownershelpers.h"
#include <dialoganswerer.h>
#include <mediamodelfixture.h>
#include <signaltexts.h>
#include <storerefusals.h>

#include "editor/loanitem.h"
#include "editor/loanmodel.h"
#include "editor/mediumgiftwidget.h"
#include "editor/mediumloanwidget.h"
#include "editor/mediumownerwidget.h"
#include "model/medium.h"
#include "widgets/detailswidget.h"

#include <vsqldatabase.h>
#include <vtableview.h>
#include <vwidget.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

using namespace CatalogueEditorTest;
using namespace GiftsOwnersTest;
using namespace MediaTest;
using SorvTest::signalTexts;

namespace {

using Users = std::set<unsigned>;

// The users of the catalogue as the lists show them; Me (logged in as
// root), Anna, Bert and Cleo log in, the others do not.
const std::vector<unsigned> Everybody { Me, Other, Anna, Bert, Cleo, Dora, Emil };

QString nameOf(unsigned user)
{
    static const std::map<unsigned, const char*> names {
        { Me, "Me, I" },         { Other, "Other, O" }, { Anna, "Anna, Anna" }, { Bert, "Bert, Bert" },
        { Cleo, "Cleo, Cleo" }, { Dora, "Dora, D" },   { Emil, "Emil, E" },
    };
    const auto found = names.find(user);
    return found == names.end() ? QString::number(user) : QLatin1String(found->second);
}

QString idsText(const Users& users)
{
    QStringList out;
    for (unsigned user : users)
        out << QString::number(user);
    return out.join(QLatin1Char(','));
}

QString idsText(const Ids& ids)
{
    return idsText(Users(ids.begin(), ids.end()));
}

template <typename T>
T pick(QRandomGenerator& random, const std::vector<T>& from)
{
    return from.at(size_t(random.bounded(int(from.size()))));
}

std::vector<unsigned> listOf(const Users& users)
{
    return std::vector<unsigned>(users.begin(), users.end());
}

// One value after both saves, or nothing when both changed it differently.
template <typename T>
std::optional<T> merged(const T& loaded, const T& theirs, const T& mine)
{
    if (mine == loaded)
        return theirs;
    if (theirs == loaded || theirs == mine)
        return mine;
    return std::nullopt;
}

// The refusal `text` (with "%1" for what it names) for each of `named`.
QStringList refusals(const QString& text, const QStringList& named)
{
    QStringList texts;
    for (const QString& name : named)
        texts << text.arg(name);
    return texts;
}

// The refusal of a medium's list (with "%1" for its title and "%2" for the
// user it names) for each of `users`, as the lists name them.
QStringList refusals(const QString& text, const QString& title, const Users& users)
{
    QStringList named;
    for (unsigned user : users)
        named << nameOf(user);
    return refusals(text.arg(title, QStringLiteral("%1")), named);
}

// A refused save tells the user once, with one of the `texts`.
bool toldOneOf(const QSignalSpy& errors, const QStringList& texts)
{
    return errors.size() == 1 && texts.contains(signalTexts(errors).first());
}

// --- Owners -------------------------------------------------------------

// An ownership row as the model sees it: which row it is, and how often its
// values were changed.
struct OwnerRow
{
    int row = 0;
    int version = 0;
};
using OwnerRows = std::map<unsigned, OwnerRow>;

Users usersOf(const OwnerRows& rows)
{
    Users users;
    for (const auto& row : rows)
        users.insert(row.first);
    return users;
}

// The owners after a save of `listed` by a window that knows the rows as
// `baseline` (loaded, or stored by its last save): an owner taken out here
// goes while his row is as known here, and his row changed meanwhile is a
// conflict; a row removed meanwhile stays removed. An owner added here gets
// a row unless he has one already. The rest stays as it is.
std::optional<OwnerRows> ownersAfter(const OwnerRows& baseline, const OwnerRows& now, const Users& listed,
                                     int* nextRow, Users* conflicts)
{
    OwnerRows result = now;
    for (const auto& known : baseline) {
        if (listed.count(known.first))
            continue;
        const auto stored = now.find(known.first);
        if (stored == now.end() || stored->second.row != known.second.row)
            continue;
        if (stored->second.version != known.second.version)
            conflicts->insert(known.first);
        else
            result.erase(known.first);
    }
    for (unsigned user : listed) {
        if (!baseline.count(user) && !now.count(user))
            result[user] = OwnerRow { (*nextRow)++, 0 };
    }
    if (!conflicts->empty())
        return std::nullopt;
    return result;
}

// A few moves of one user's owner list, made on `owners` as well; `keep`
// is never moved out.
QStringList ownerMoves(QRandomGenerator& random, unsigned keep, Users& owners)
{
    QStringList moves;
    const int count = 1 + random.bounded(3);
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned> in;
        std::vector<unsigned> out;
        for (unsigned user : Everybody) {
            if (owners.count(user)) {
                if (user != keep)
                    in.push_back(user);
            } else {
                out.push_back(user);
            }
        }
        if (!out.empty() && (in.empty() || random.bounded(2))) {
            const unsigned user = pick(random, out);
            owners.insert(user);
            moves << QStringLiteral("+%1").arg(user);
        } else if (!in.empty()) {
            const unsigned user = pick(random, in);
            owners.erase(user);
            moves << QStringLiteral("-%1").arg(user);
        }
    }
    return moves;
}

// --- Gifts --------------------------------------------------------------

enum GiftState { NoGift, Waiting, Given };

// The gifts of one donor's medium, by presentee, and its owners.
struct Gifts
{
    std::map<unsigned, GiftState> to;
    Users owners;

    GiftState of(unsigned user) const
    {
        const auto found = to.find(user);
        return found == to.end() ? NoGift : found->second;
    }
    // As the catalogue lists them: "7>22" waiting, "7>22*" handed over.
    QStringList text() const
    {
        QStringList out;
        for (const auto& gift : to) {
            if (gift.second != NoGift)
                out << QStringLiteral("%1>%2%3").arg(Me).arg(gift.first).arg(QLatin1String(gift.second == Given ? "*" : ""));
        }
        out.sort();
        return out;
    }
};

// One user's gift lists as the widget shows them: the presentees in list
// order and those marked "Already given", in marking order.
struct GiftChoice
{
    std::vector<unsigned> presentees;
    std::vector<unsigned> given;
    Users others;

    bool lists(unsigned user) const
    {
        return std::find(presentees.begin(), presentees.end(), user) != presentees.end();
    }
    bool marked(unsigned user) const { return std::find(given.begin(), given.end(), user) != given.end(); }
};

// The lists a user sees on the loaded gifts: nobody who owns or received the
// medium, nor the user himself.
GiftChoice giftLists(const Gifts& loaded, unsigned current)
{
    GiftChoice shown;
    for (unsigned user : Everybody) {
        if (user == current || loaded.owners.count(user) || loaded.of(user) == Given)
            continue;
        if (loaded.of(user) == Waiting)
            shown.presentees.push_back(user);
        else
            shown.others.insert(user);
    }
    return shown;
}

// A few changes of one user's gift lists, made on `choice` as well:
// "+id" gives, "-id" withdraws, "!id" marks as handed over, "~id" unmarks.
QStringList giftActions(QRandomGenerator& random, GiftChoice& choice)
{
    QStringList actions;
    const int count = 1 + random.bounded(3);
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned> unmarked;
        for (unsigned user : choice.presentees) {
            if (!choice.marked(user))
                unmarked.push_back(user);
        }
        int kind = random.bounded(4);
        if (kind == 3 && choice.given.empty())
            kind = 2;
        if (kind == 2 && unmarked.empty())
            kind = 1;
        if (kind == 1 && choice.presentees.empty())
            kind = 0;
        if (kind == 0 && choice.others.empty())
            kind = choice.presentees.empty() ? -1 : 1;
        switch (kind) {
        case 0: {
            const unsigned user = pick(random, listOf(choice.others));
            choice.others.erase(user);
            choice.presentees.push_back(user);
            actions << QStringLiteral("+%1").arg(user);
            break;
        }
        case 1: {
            const unsigned user = pick(random, choice.presentees);
            choice.presentees.erase(std::find(choice.presentees.begin(), choice.presentees.end(), user));
            const auto mark = std::find(choice.given.begin(), choice.given.end(), user);
            if (mark != choice.given.end())
                choice.given.erase(mark);
            choice.others.insert(user);
            actions << QStringLiteral("-%1").arg(user);
            break;
        }
        case 2: {
            const unsigned user = pick(random, unmarked);
            choice.given.push_back(user);
            actions << QStringLiteral("!%1").arg(user);
            break;
        }
        case 3: {
            const unsigned user = pick(random, choice.given);
            choice.given.erase(std::find(choice.given.begin(), choice.given.end(), user));
            actions << QStringLiteral("~%1").arg(user);
            break;
        }
        default:
            break;
        }
    }
    return actions;
}

// The gifts after a save of `choice` by `current`, on what its window loaded
// or last stored (`loaded`) and what is stored now:
// - a hand-over finishes the gift waiting when loaded, which must still wait,
//   or writes a new gift as handed over where none was and none is; the
//   presentee owns the medium then;
// - a presentee taken off the list loses the gift while it still waits, but
//   a gift the other user handed over meanwhile is a conflict; a gift to the
//   current user is never taken away;
// - a new presentee gets a gift unless one waits already; one the other user
//   handed the medium to meanwhile is a conflict;
// - a medium bought only as a present leaves its donor once nobody waits for
//   it as the saving user's list then shows it: the user himself is never
//   listed.
std::optional<Gifts> giftsAfter(const Gifts& loaded, const Gifts& now, const GiftChoice& choice, unsigned current,
                                bool giftOnly, Users* conflicts, bool* donorLeft)
{
    Gifts result = now;
    for (unsigned user : choice.given) {
        const GiftState needed = loaded.of(user) == Waiting ? Waiting : NoGift;
        if (now.of(user) != needed) {
            conflicts->insert(user);
            continue;
        }
        result.to[user] = Given;
        result.owners.insert(user);
    }
    for (const auto& gift : loaded.to) {
        const unsigned user = gift.first;
        if (gift.second != Waiting || user == current || choice.marked(user) || choice.lists(user))
            continue;
        if (now.of(user) == Waiting)
            result.to[user] = NoGift;
        else if (now.of(user) == Given)
            conflicts->insert(user);
    }
    for (unsigned user : choice.presentees) {
        if (choice.marked(user) || loaded.of(user) != NoGift)
            continue;
        if (now.of(user) == NoGift)
            result.to[user] = Waiting;
        else if (now.of(user) == Given)
            conflicts->insert(user);
    }
    if (!conflicts->empty())
        return std::nullopt;
    bool waiting = false;
    for (const auto& gift : result.to)
        waiting = waiting || (gift.second == Waiting && gift.first != current);
    *donorLeft = giftOnly && !waiting;
    if (*donorLeft)
        result.owners.erase(Me);
    return result;
}

bool actOnGiftLists(MediumGiftWidget* widget, const QString& action)
{
    if (!action.startsWith(QLatin1Char('~')))
        return actOnGifts(widget, action);
    return selectIds(view(widget, "presenteesView"), idsOfAction(action))
        && QMetaObject::invokeMethod(widget, "giftNotGiven");
}

// --- Loans --------------------------------------------------------------

// A due date as days from today; none.
const int NoDate = -1000;

QDate dueIn(int days)
{
    return days == NoDate ? QDate() : QDate::currentDate().addDays(days);
}

struct Loan
{
    unsigned status = LoanItem::Prepared;
    int until = NoDate;

    bool operator==(const Loan& other) const { return status == other.status && until == other.until; }
    bool operator!=(const Loan& other) const { return !(*this == other); }
    QString text() const
    {
        return QStringLiteral("%1|%2").arg(status).arg(dueIn(until).toString(Qt::ISODate));
    }
};

bool finished(unsigned status)
{
    return status == LoanItem::Denied || status == LoanItem::Returned || status == LoanItem::Canceled;
}

// The states the owner (who logs in) or the recipient may set next, as the
// loan rules give them.
std::vector<unsigned> nextStates(bool owner, unsigned status)
{
    if (owner) {
        switch (status) {
        case LoanItem::Prepared:
        case LoanItem::Requested:
            return { LoanItem::Denied, LoanItem::Loaned };
        case LoanItem::Loaned:
            return { LoanItem::ReturnRequested, LoanItem::Returned };
        case LoanItem::ReturnRequested:
            return { LoanItem::Returned, LoanItem::Canceled };
        default:
            return {};
        }
    }
    switch (status) {
    case LoanItem::Prepared:
        return { LoanItem::Requested };
    case LoanItem::Requested:
        return { LoanItem::Canceled };
    default:
        return {};
    }
}

// What a state button makes of the loan: cancelling a return request lends
// the medium on.
unsigned afterButton(unsigned status, unsigned button)
{
    return button == LoanItem::Canceled && status == LoanItem::ReturnRequested ? unsigned(LoanItem::Loaned) : button;
}

// A few changes of one user's loan page, made on `loan` as well: "to"
// makes Cleo the loaner, "status N" presses the button of state N, "until
// D" sets the due date D days ahead ("until none": no due date). The owner
// of a new loan first names the loaner and decides on it.
QStringList loanChanges(QRandomGenerator& random, bool owner, bool newLoan, Loan& loan)
{
    QStringList changes;
    auto press = [&](unsigned button) {
        changes << QStringLiteral("status %1").arg(button);
        loan.status = afterButton(loan.status, button);
    };
    auto date = [&]() {
        std::vector<int> dates;
        for (int days : { NoDate, 7, 14 }) {
            if (days != loan.until)
                dates.push_back(days);
        }
        loan.until = pick(random, dates);
        changes << (loan.until == NoDate ? QStringLiteral("until none") : QStringLiteral("until %1").arg(loan.until));
    };
    if (newLoan) {
        if (owner)
            changes << QStringLiteral("to");
        press(pick(random, nextStates(owner, loan.status)));
        if (random.bounded(2)) {
            if (owner)
                date();
            else if (!nextStates(owner, loan.status).empty())
                press(pick(random, nextStates(owner, loan.status)));
        }
        return changes;
    }
    const int count = 1 + random.bounded(2);
    for (int i = 0; i < count; ++i) {
        const std::vector<unsigned> states = nextStates(owner, loan.status);
        if (!states.empty() && (!owner || random.bounded(2)))
            press(pick(random, states));
        else if (owner)
            date();
    }
    return changes;
}

// The loan rows after a save of `mine` by a page that knows its row as
// `baseline` (rowKnown), or holds a loan not stored yet:
// - a known row another tool removed refuses the save;
// - a known row takes the fields this page changed and keeps those only the
//   other user changed; a field both changed differently is a conflict;
// - a new loan is stored, unless another user opened the same loan
//   meanwhile: then it is that loan when it says the same, and a conflict
//   when not; a loan finished meanwhile is no open one.
struct LoanOutcome
{
    std::vector<Loan> rows;
    Loan shown;
    QStringList named;
    bool gone = false;
};

LoanOutcome loanAfter(const std::vector<Loan>& rows, bool rowKnown, const Loan& baseline, const Loan& mine)
{
    LoanOutcome outcome;
    outcome.rows = rows;
    outcome.shown = mine;
    if (rowKnown) {
        if (rows.empty()) {
            outcome.gone = true;
            return outcome;
        }
        const std::optional<unsigned> status = merged(baseline.status, rows.front().status, mine.status);
        const std::optional<int> until = merged(baseline.until, rows.front().until, mine.until);
        if (!status)
            outcome.named << QStringLiteral("Status");
        if (!until)
            outcome.named << QStringLiteral("Due Date");
        if (outcome.named.isEmpty())
            outcome.rows.front() = outcome.shown = Loan { *status, *until };
        return outcome;
    }
    if (rows.empty() || finished(rows.back().status))
        outcome.rows.push_back(mine);
    else if (rows.back() != mine)
        outcome.named << (rows.back().status != mine.status ? QStringLiteral("Status") : QStringLiteral("Due Date"));
    return outcome;
}

// --- Catalogue entries --------------------------------------------------

// A field of an editor's pane: its column, its edit and its label.
struct PaneField
{
    const char* column;
    const char* edit;
    const char* label;
};

struct Editor
{
    const char* name;
    const char* table;
    std::vector<PaneField> fields;
};

const std::vector<PaneField> NameAndDescription { { "name", "nameEdit", "Name" },
                                                  { "description", "descriptionEdit", "Description" } };

const Editor Editors[] = {
    { "genres", "sorvanite_genres", NameAndDescription },
    { "roles", "sorvanite_materialpersonsroles", NameAndDescription },
    { "persons", "sorvanite_materialpersons", { { "name", "nameEdit", "Name" },
                                                { "givenName", "givenNameEdit", "Given Name" } } },
    { "manufacturers", "sorvanite_manufacturers", { { "name", "nameEdit", "Name" },
                                                    { "street", "streetEdit", "Street" },
                                                    { "city", "cityEdit", "City" },
                                                    { "phone", "phoneEdit", "Phone" } } },
    { "MIN types", "sorvanite_mintypes", NameAndDescription },
    { "devices", "cds_devices", NameAndDescription },
    { "users", "sorvanite_users", { { "name", "nameEdit", "Name" },
                                    { "givenName", "givenNameEdit", "Given Name" },
                                    { "email", "emailEdit", "E-Mail" } } },
};

// The pane as the user sees it: editing or only showing, and its fields.
QString paneShows(QWidget* dialog, const Editor& editor)
{
    auto* details = dialog->findChild<DetailsWidget*>();
    const bool editing = details && details->isEnabled()
        && dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled();
    QStringList values;
    for (const PaneField& field : editor.fields)
        values << textOf(dialog, QLatin1String(field.edit));
    return (editing ? QStringLiteral("editing ") : QStringLiteral("showing ")) + values.join(QLatin1Char('|'));
}

}

class TestTwoWritersStores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void randomRounds_data();
    void randomRounds();

private:
    // One round of each store: `told` says how to find the round again.
    void ownersRound(QRandomGenerator& random, int round, const QString& told, bool* refused);
    void giftsRound(QRandomGenerator& random, int round, const QString& told, bool* refused);
    void loanRound(QRandomGenerator& random, int round, const QString& told, bool* refused);
    void entryRound(QRandomGenerator& random, int round, const QString& told, bool* refused);

    // As the program changes its login: the one default connection is
    // closed and opened again as that user, and what the windows' lists read
    // before stays readable.
    void loginAs(unsigned user) const;
    // A medium of Me's as the editor hands it to its widgets.
    static std::unique_ptr<Medium> medium(unsigned id, const QString& title, unsigned owner);
    Users ownersOf(unsigned material) const;
    QStringList loansOf(unsigned material) const;
    // Every table a store of the test writes: equal lists, nothing written.
    QStringList checksums() const;

    Catalogue cat;
    QMap<unsigned, QString> m_logins;
    quint32 m_seed = 0;
};

void TestTwoWritersStores::initTestCase()
{
    cat.setUp(QStringLiteral("twowritersstores"));
    if (QTest::currentTestFailed())
        return;
    cat.reset();
    cat.resetEditorTables();
    if (QTest::currentTestFailed())
        return;
    addUsers(cat, &m_logins);
    if (QTest::currentTestFailed())
        return;
    // The carrier devices of the disc plug-in, as its schema makes them.
    QVERIFY(cat.db->exec(QStringLiteral("CREATE TABLE cds_devices (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY "
                                        "KEY, name VARCHAR(50) NOT NULL, description VARCHAR(500))")));
    // The manufacturers editor asks nothing about the manufacturer server.
    QSettings().setValue(QStringLiteral("sendMINRanges"), false);

    m_seed = qEnvironmentVariableIsSet("SORV_TWOWRITERS_SEED")
        ? quint32(qEnvironmentVariableIntValue("SORV_TWOWRITERS_SEED"))
        : 20261214u;
    qInfo("Two writers on the stores around a medium, seed %u", m_seed);
}

void TestTwoWritersStores::cleanupTestCase()
{
    cat.tearDown();
}

void TestTwoWritersStores::loginAs(unsigned user) const
{
    VSqlDatabase::configureDefaultConnection(QStringLiteral("QMYSQL"), QStringLiteral("localhost"), -1, cat.db->name(),
                                             user == Me ? QStringLiteral("root") : m_logins.value(user), QString(),
                                             QStringLiteral("UNIX_SOCKET=") + SorvTest::socketPath());
}

std::unique_ptr<Medium> TestTwoWritersStores::medium(unsigned id, const QString& title, unsigned owner)
{
    auto made = std::make_unique<Medium>();
    made->setId(id);
    made->setTitle(title);
    made->setUser(owner);
    return made;
}

Users TestTwoWritersStores::ownersOf(unsigned material) const
{
    Users users;
    QSqlQuery query(cat.db->admin());
    query.exec(QStringLiteral("SELECT usersId FROM sorvanite_userownmaterials WHERE materialsId=%1").arg(material));
    while (query.next())
        users.insert(query.value(0).toUInt());
    return users;
}

QStringList TestTwoWritersStores::loansOf(unsigned material) const
{
    QStringList out;
    QSqlQuery query(cat.db->admin());
    query.exec(QStringLiteral("SELECT status, DATE(loanedUntil) FROM sorvanite_loanedmaterials WHERE materialsId=%1 "
                              "ORDER BY id")
                   .arg(material));
    while (query.next())
        out << QStringLiteral("%1|%2").arg(query.value(0).toUInt()).arg(query.value(1).toDate().toString(Qt::ISODate));
    return out;
}

QStringList TestTwoWritersStores::checksums() const
{
    return cat.checksums(cat.db->column(QStringLiteral("SHOW TABLES LIKE 'sorvanite\\_%'"))
                         << QStringLiteral("cds_devices"));
}

void TestTwoWritersStores::randomRounds_data()
{
    QTest::addColumn<int>("store");
    QTest::addColumn<int>("rounds");

    QTest::newRow("owners") << 0 << 30;
    QTest::newRow("gifts") << 1 << 30;
    QTest::newRow("loans") << 2 << 30;
    // Five rounds for each editor.
    QTest::newRow("catalogue entries") << 3 << 35;
}

// Each store draws its rounds from the seed and its own number, so that a
// round can be run again alone: "randomRounds:gifts" with the seed.
void TestTwoWritersStores::randomRounds()
{
    QFETCH(int, store);
    QFETCH(int, rounds);
    const quint32 seeds[] = { m_seed, quint32(store) };
    QRandomGenerator random(seeds, 2);
    const QString kind = QLatin1String(QTest::currentDataTag());
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString told = QStringLiteral("seed %1, %2 round %3").arg(m_seed).arg(kind).arg(round);
        bool wasRefused = false;
        switch (store) {
        case 0:
            ownersRound(random, round, told, &wasRefused);
            break;
        case 1:
            giftsRound(random, round, told, &wasRefused);
            break;
        case 2:
            loanRound(random, round, told, &wasRefused);
            break;
        default:
            entryRound(random, round, told, &wasRefused);
            break;
        }
        if (QTest::currentTestFailed())
            return;
        refused += wasRefused ? 1 : 0;
    }
    qInfo("Two writers on %s: %d of %d rounds refused as conflicts", qPrintable(kind), refused, rounds);
}

// Loaded owners drawn from every user. The other user (Anna, Bert or Cleo)
// and this user take turns: each moves owners in the owner list and saves,
// the other user now and then changes the price of his own row through the
// medium's store first.
void TestTwoWritersStores::ownersRound(QRandomGenerator& random, int round, const QString& context, bool* refused)
{
    const unsigned material = 1000 + unsigned(round);
    const QString title = QStringLiteral("Owned %1").arg(round);
    QVERIFY2(cat.addMaterial(material, Book, title, 0) && cat.completeMaterial(material), qPrintable(context));
    OwnerRows now;
    int nextRow = 1;
    for (unsigned user : Everybody) {
        if (!random.bounded(2))
            continue;
        now[user] = OwnerRow { nextRow++, 0 };
        QVERIFY2(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, "
                                             "boughtPriceCurrenciesId) VALUES (%1, %2, 1)")
                                  .arg(material)
                                  .arg(user)),
                 qPrintable(context));
    }
    const unsigned other = pick(random, std::vector<unsigned> { Anna, Bert, Cleo });
    const int turns = 2 + random.bounded(3);
    QString history = QStringLiteral("%1: owners %2").arg(context, idsText(usersOf(now)));

    // Both load before either stores.
    struct Window
    {
        unsigned user;
        std::unique_ptr<Medium> medium;
        std::unique_ptr<MediumOwnerWidget> widget;
        OwnerRows baseline;
    };
    Window windows[2] = { { other, nullptr, nullptr, now }, { Me, nullptr, nullptr, now } };
    for (Window& window : windows) {
        loginAs(window.user);
        window.medium = medium(material, title, Me);
        window.widget = std::make_unique<MediumOwnerWidget>(window.medium.get());
        QVERIFY2(idsText(idsOf(view(window.widget.get(), "ownerView"))) == idsText(usersOf(now)), qPrintable(history));
    }
    SorvTest::DialogAnswerer answerer;
    answerer.setRejectUnexpected(true);

    for (int turn = 0; turn < turns; ++turn) {
        Window& window = windows[turn % 2];
        Users listed = usersOf(window.baseline);
        const bool price = window.user == other && now.count(other) && listed.count(other) && random.bounded(2);
        const QStringList moves = ownerMoves(random, price ? other : 0, listed);
        history += QStringLiteral("; %1 %2%3").arg(nameOf(window.user), moves.join(QLatin1Char(' ')),
                                                   QLatin1String(price ? " price" : ""));
        const QString told = history;

        loginAs(window.user);
        if (price) {
            Medium own(nullptr, nullptr);
            QSignalSpy priceErrors(&own, &Medium::error);
            QVERIFY2(own.load(material, other), qPrintable(told));
            own.setBoughtPrice(10.5 + turn);
            QVERIFY2(own.store(false, true), qPrintable(told + QStringLiteral(": ") + signalTexts(priceErrors).join('\n')));
            ++now[other].version;
        }
        const QMap<unsigned, QString> rowsBefore = ownershipRows(cat, material);
        const QStringList before = checksums();
        MediumOwnerWidget* widget = window.widget.get();
        for (const QString& move : moves) {
            // Taking oneself out, whose row holds a price, is asked first.
            const auto own = window.baseline.find(window.user);
            const bool asked = move == QStringLiteral("-%1").arg(window.user) && own != window.baseline.end()
                && own->second.version > 0;
            const int questions = answerer.answered().size();
            if (asked)
                answerer.answer(QMessageBox::Yes);
            QVERIFY2(moveOwners(widget, move), qPrintable(told + QStringLiteral(": ") + move));
            QVERIFY2(answerer.answered().size() == questions + (asked ? 1 : 0),
                     qPrintable(told + QStringLiteral(": ") + move + QStringLiteral(": questions ")
                                + QString::number(answerer.answered().size() - questions)));
        }
        QSignalSpy errors(widget, &VWidget::error);
        QSignalSpy information(widget, &VWidget::information);
        const int questions = answerer.answered().size();
        const bool saved = widget->store(false);
        QVERIFY2(answerer.answered().size() == questions, qPrintable(told));
        QVERIFY2(signalTexts(information).isEmpty(),
                 qPrintable(told + QStringLiteral(": ") + signalTexts(information).join('\n')));

        Users conflicts;
        const std::optional<OwnerRows> expected = ownersAfter(window.baseline, now, listed, &nextRow, &conflicts);
        const Ids shown = idsOf(view(widget, "ownerView"));
        const QString stored = QStringLiteral("\nstored   ") + idsText(ownersOf(material)) + QStringLiteral("\nexpected ")
            + (expected ? idsText(usersOf(*expected)) : QStringLiteral("a refusal for ") + idsText(conflicts))
            + QStringLiteral("\ntold     ") + signalTexts(errors).join('\n');
        if (!expected) {
            *refused = true;
            QVERIFY2(!saved
                         && toldOneOf(errors, refusals(QStringLiteral("Could not store the owners of \"%1\": another "
                                                                      "user has changed the ownership of \"%2\" since "
                                                                      "it was loaded here. Nothing of this save was "
                                                                      "stored; reload the medium and enter your "
                                                                      "changes again."),
                                                       title, conflicts)),
                     qPrintable(told + stored));
            QVERIFY2(checksums() == before, qPrintable(told + QStringLiteral(": a refused save wrote")));
            // The lists keep what the user entered, to be saved again.
            QVERIFY2(idsText(shown) == idsText(listed) && widget->modified(), qPrintable(told));
            return;
        }
        QVERIFY2(saved && errors.isEmpty() && ownersOf(material) == usersOf(*expected), qPrintable(told + stored));
        // Rows that stay are never written: a price the other user stored stays.
        const QMap<unsigned, QString> rowsNow = ownershipRows(cat, material);
        for (auto row = rowsBefore.cbegin(); row != rowsBefore.cend(); ++row) {
            if (expected->count(row.key()))
                QVERIFY2(rowsNow.value(row.key()) == row.value(),
                         qPrintable(told + QStringLiteral(": the row of %1 was written").arg(row.key())));
        }
        // The list shows the owners as stored, the other user's among them.
        QVERIFY2(idsText(shown) == idsText(usersOf(*expected)) && !widget->modified(),
                 qPrintable(told + QStringLiteral(": shown ") + idsText(shown)));
        now = *expected;
        window.baseline = now;
    }
}

// A medium of Me's, now and then bought only as a present, with gifts
// waiting for some users and now and then one user who received it already.
// The other user (Anna, Bert or Cleo) and this user take turns: each changes
// the gifts of the same donor and saves.
void TestTwoWritersStores::giftsRound(QRandomGenerator& random, int round, const QString& context, bool* refused)
{
    const unsigned material = 2000 + unsigned(round);
    const QString title = QStringLiteral("Gift %1").arg(round);
    QVERIFY2(cat.addMaterial(material, Book, title, 0), qPrintable(context));
    Gifts now;
    now.owners.insert(Me);
    for (unsigned user : Everybody) {
        if (user != Me && random.bounded(2))
            now.to[user] = Waiting;
    }
    if (random.bounded(4) == 0) {
        std::vector<unsigned> unwaited;
        for (unsigned user : Everybody) {
            if (user != Me && now.of(user) == NoGift)
                unwaited.push_back(user);
        }
        if (!unwaited.empty()) {
            const unsigned user = pick(random, unwaited);
            now.to[user] = Given;
            now.owners.insert(user);
        }
    }
    for (unsigned user : now.owners)
        QVERIFY2(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_userownmaterials (materialsId, usersId, "
                                             "boughtPriceCurrenciesId) VALUES (%1, %2, 1)")
                                  .arg(material)
                                  .arg(user)),
                 qPrintable(context));
    for (const auto& gift : now.to)
        QVERIFY2(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_gifts (materialsId, donerId, presenteeId, finished) "
                                             "VALUES (%1, %2, %3, '%4')")
                                  .arg(material)
                                  .arg(Me)
                                  .arg(gift.first)
                                  .arg(gift.second == Given ? QStringLiteral("2020-05-01")
                                                            : QStringLiteral("0000-00-00 00:00:00"))),
                 qPrintable(context));
    const bool giftOnly = random.bounded(3) == 0;
    const unsigned other = pick(random, std::vector<unsigned> { Anna, Bert, Cleo });
    const int turns = 2 + random.bounded(3);
    QString history = QStringLiteral("%1: gifts %2%3").arg(context, now.text().join(QLatin1Char(',')),
                                                          QLatin1String(giftOnly ? ", gift only" : ""));

    struct Window
    {
        unsigned user;
        std::unique_ptr<Medium> medium;
        std::unique_ptr<MediumGiftWidget> widget;
        Gifts baseline;
    };
    Window windows[2] = { { other, nullptr, nullptr, now }, { Me, nullptr, nullptr, now } };
    for (Window& window : windows) {
        loginAs(window.user);
        window.medium = medium(material, title, Me);
        window.medium->setGiftOnly(giftOnly);
        window.widget = std::make_unique<MediumGiftWidget>();
        window.widget->setMedium(window.medium.get());
    }

    for (int turn = 0; turn < turns; ++turn) {
        Window& window = windows[turn % 2];
        // A window whose medium lost its donor has nobody to give for.
        if (window.medium->user() != Me)
            return;
        GiftChoice choice = giftLists(window.baseline, window.user);
        const QStringList actions = giftActions(random, choice);
        history += QStringLiteral("; %1 %2").arg(nameOf(window.user), actions.join(QLatin1Char(' ')));
        const QString told = history;

        loginAs(window.user);
        const QStringList before = checksums();
        MediumGiftWidget* widget = window.widget.get();
        for (const QString& action : actions)
            QVERIFY2(actOnGiftLists(widget, action), qPrintable(told + QStringLiteral(": ") + action));
        QSignalSpy errors(widget, &VWidget::error);
        QSignalSpy information(widget, &VWidget::information);
        const bool saved = widget->store(false);
        QVERIFY2(signalTexts(information).isEmpty(),
                 qPrintable(told + QStringLiteral(": ") + signalTexts(information).join('\n')));

        Users conflicts;
        bool donorLeft = false;
        const std::optional<Gifts> expected
            = giftsAfter(window.baseline, now, choice, window.user, giftOnly, &conflicts, &donorLeft);
        const QString stored = QStringLiteral("\nstored   ") + giftsOf(cat, material).join(',') + QStringLiteral(" / ")
            + idsText(ownersOf(material)) + QStringLiteral("\nexpected ")
            + (expected ? expected->text().join(',') + QStringLiteral(" / ") + idsText(expected->owners)
                        : QStringLiteral("a refusal for ") + idsText(conflicts))
            + QStringLiteral("\ntold     ") + signalTexts(errors).join('\n');
        const Ids shown = idsOf(view(widget, "presenteesView"));
        if (!expected) {
            *refused = true;
            QVERIFY2(!saved
                         && toldOneOf(errors, refusals(QStringLiteral("Could not store the gifts of \"%1\": another "
                                                                      "user has changed the gift to \"%2\" since it "
                                                                      "was loaded here. Nothing of this save was "
                                                                      "stored; reload the medium and enter your "
                                                                      "changes again."),
                                                       title, conflicts)),
                     qPrintable(told + stored));
            QVERIFY2(checksums() == before, qPrintable(told + QStringLiteral(": a refused save wrote")));
            // The lists keep what the user entered, to be saved again.
            QVERIFY2(idsText(shown) == idsText(Users(choice.presentees.begin(), choice.presentees.end())),
                     qPrintable(told + QStringLiteral(": shown ") + idsText(shown)));
            QVERIFY2(window.medium->user() == Me, qPrintable(told));
            return;
        }
        QVERIFY2(saved && errors.isEmpty() && giftsOf(cat, material) == expected->text()
                     && ownersOf(material) == expected->owners,
                 qPrintable(told + stored));
        // The list shows the gifts still waiting, the other user's among them;
        // the donor who left owns the medium no more.
        Users waiting;
        for (const auto& gift : expected->to) {
            if (gift.second == Waiting && gift.first != window.user)
                waiting.insert(gift.first);
        }
        QVERIFY2(idsText(shown) == idsText(waiting), qPrintable(told + QStringLiteral(": shown ") + idsText(shown)));
        QVERIFY2(window.medium->user() == (donorLeft ? 0u : Me), qPrintable(told));
        now = *expected;
        window.baseline = now;
    }
}

// A medium of Anna's, lent to Cleo or about to be. Two loan pages (Anna's and
// Cleo's, or Anna's twice) take turns: each changes the loan and saves; or
// another tool removes the loan before the second page saves.
void TestTwoWritersStores::loanRound(QRandomGenerator& random, int round, const QString& context, bool* refused)
{
    const unsigned material = 3000 + unsigned(round);
    const QString title = QStringLiteral("Loan %1").arg(round);
    QVERIFY2(cat.addMaterial(material, Book, title, Anna), qPrintable(context));
    const bool newLoan = random.bounded(4) == 0;
    Loan loaded;
    std::vector<Loan> rows;
    if (!newLoan) {
        loaded.status = pick(random, std::vector<unsigned> { LoanItem::Requested, LoanItem::Loaned,
                                                             LoanItem::ReturnRequested });
        loaded.until = random.bounded(2) ? 7 : NoDate;
        rows.push_back(loaded);
        QVERIFY2(cat.db->exec(QStringLiteral("INSERT INTO sorvanite_loanedmaterials (materialsId, ownerId, "
                                             "recipientId, status, loanedUntil) VALUES (%1, %2, %3, %4, '%5')")
                                  .arg(material)
                                  .arg(Anna)
                                  .arg(Cleo)
                                  .arg(loaded.status)
                                  .arg(loaded.until == NoDate ? QStringLiteral("0000-00-00 00:00:00")
                                                              : dueIn(loaded.until).toString(Qt::ISODate))),
                 qPrintable(context));
    }
    // Who acts: Anna always may, Cleo where the loan leaves her a step.
    std::vector<unsigned> actors { Anna };
    if (!nextStates(false, loaded.status).empty())
        actors.push_back(Cleo);
    const bool removed = !newLoan && random.bounded(6) == 0;
    const int turns = removed ? 2 : 2 + random.bounded(3);
    QString history = QStringLiteral("%1: %2 %3").arg(context, newLoan ? QStringLiteral("new loan") : QStringLiteral("loan"),
                                                     loaded.text());

    struct Window
    {
        unsigned user;
        std::unique_ptr<MediumLoanWidget> page;
        // The loan as the page shows it, and as it knows the row.
        Loan shown;
        Loan baseline;
        bool rowKnown;
    };
    const unsigned first = pick(random, actors);
    const unsigned second = pick(random, actors);
    Window windows[2] = { { first, nullptr, loaded, loaded, !newLoan }, { second, nullptr, loaded, loaded, !newLoan } };
    std::unique_ptr<Medium> shared = medium(material, title, Anna);
    for (Window& window : windows) {
        if (removed && &window == &windows[0])
            continue;
        loginAs(window.user);
        window.page = std::make_unique<MediumLoanWidget>();
        window.page->setMedium(shared.get());
        QVERIFY2(EditorTest::showExposed(window.page.get()), qPrintable(history));
    }

    for (int turn = 0; turn < turns; ++turn) {
        if (turn == 0 && removed) {
            history += QStringLiteral("; removed");
            QVERIFY2(cat.db->exec(QStringLiteral("DELETE FROM sorvanite_loanedmaterials WHERE materialsId=%1").arg(material)),
                     qPrintable(history));
            rows.clear();
            continue;
        }
        Window& window = windows[turn % 2];
        const bool owner = window.user == Anna;
        // A recipient whose loan leaves her no step has nothing to save.
        if (!owner && nextStates(false, window.shown.status).empty())
            return;
        Loan mine = window.shown;
        const QStringList changes = loanChanges(random, owner, !window.rowKnown, mine);
        history += QStringLiteral("; %1 %2").arg(nameOf(window.user), changes.join(QLatin1Char(',')));
        const QString told = history;

        // The row clicked, a state button pressed, a field of the loan table
        // entered.
        loginAs(window.user);
        auto* table = window.page->findChild<VTableView*>();
        auto* model = table ? qobject_cast<LoanModel*>(table->model()) : nullptr;
        QVERIFY2(model && model->rowCount() == 1, qPrintable(told));
        for (const QString& step : changes) {
            const QString value = step.section(QLatin1Char(' '), 1);
            if (step == QLatin1String("to")) {
                QVERIFY2(model->setData(model->index(0, 1), Cleo), qPrintable(told + QStringLiteral(": ") + step));
            } else if (step.startsWith(QLatin1String("until"))) {
                const QDate until = value == QLatin1String("none") ? QDate() : dueIn(value.toInt());
                QVERIFY2(model->setData(model->index(0, 3), until), qPrintable(told + QStringLiteral(": ") + step));
            } else {
                QVERIFY2(EditorTest::clickCell(table, model->index(0, 0)), qPrintable(told));
                auto* button = window.page->findChild<QPushButton*>(QStringLiteral("status") + value);
                QVERIFY2(button && button->isEnabled(), qPrintable(told + QStringLiteral(": not offered: ") + step));
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        const LoanItem* item = model->loanItemFromIndex(model->index(0, 0));
        auto onPage = [&]() {
            const QDate until = model->index(0, 3).data().toDate();
            return Loan { model->index(0, 2).data().toUInt(),
                          until.isValid() ? int(QDate::currentDate().daysTo(until)) : NoDate };
        };
        QVERIFY2(onPage() == mine, qPrintable(told + QStringLiteral(": the page holds ") + onPage().text()));

        const QStringList before = checksums();
        QSignalSpy errors(window.page.get(), &VWidget::error);
        QSignalSpy information(window.page.get(), &VWidget::information);
        const bool saved = window.page->store(false);
        QVERIFY2(signalTexts(information).isEmpty(),
                 qPrintable(told + QStringLiteral(": ") + signalTexts(information).join('\n')));

        const LoanOutcome expected = loanAfter(rows, window.rowKnown, window.baseline, mine);
        QStringList expectedRows;
        for (const Loan& row : expected.rows)
            expectedRows << row.text();
        const QString stored = QStringLiteral("\nstored   ") + loansOf(material).join(',') + QStringLiteral("\nexpected ")
            + (expected.gone ? QStringLiteral("the removal told")
                             : expected.named.isEmpty() ? expectedRows.join(',')
                                                        : QStringLiteral("a refusal for ") + expected.named.join(','))
            + QStringLiteral("\ntold     ") + signalTexts(errors).join('\n');
        if (expected.gone || !expected.named.isEmpty()) {
            *refused = true;
            const QString text = expected.gone
                ? QStringLiteral("Could not store the loan of \"%1\": it no longer exists in the catalogue; another "
                                 "user has removed it since it was loaded here. Nothing of this save was stored.")
                      .arg(title)
                : QStringLiteral("Could not store the loan of \"%1\": another user has changed the field \"%2\" since "
                                 "it was loaded here. Nothing of this save was stored; reload and enter your changes "
                                 "again.")
                      .arg(title, QStringLiteral("%1"));
            QVERIFY2(!saved && toldOneOf(errors, expected.gone ? QStringList { text } : refusals(text, expected.named)),
                     qPrintable(told + stored));
            QVERIFY2(checksums() == before, qPrintable(told + QStringLiteral(": a refused save wrote")));
            // The page keeps the user's input, to be saved again.
            QVERIFY2(onPage() == mine && item->modified(), qPrintable(told + QStringLiteral(": the page shows ") + onPage().text()));
            return;
        }
        QVERIFY2(saved && errors.isEmpty() && loansOf(material) == expectedRows, qPrintable(told + stored));
        // The page shows the loan as stored, with the other user's change.
        QVERIFY2(onPage() == expected.shown && !item->modified(),
                 qPrintable(told + QStringLiteral(": the page shows ") + onPage().text()));
        // Two loans, one finished: the pages no longer show the same one.
        if (expected.rows.size() > 1)
            return;
        rows = expected.rows;
        window.shown = window.baseline = expected.shown;
        window.rowKnown = true;
    }
}

// One entry of a catalogue editor, each editor in turn. Anna and this user
// both begin editing it; then they take turns: each changes fields and saves,
// and begins editing again for the next turn. Or another tool removes the
// entry before this user saves.
void TestTwoWritersStores::entryRound(QRandomGenerator& random, int round, const QString& context, bool* refused)
{
    const Editor& editor = Editors[size_t(round) % (sizeof(Editors) / sizeof(Editors[0]))];
    const QString table = QLatin1String(editor.table);
    const QString prefix = QStringLiteral("R%1 ").arg(round);
    // The entry as both load it: "R<round> Entry", every other field "before".
    QStringList now { prefix + QStringLiteral("Entry") };
    QStringList columns { QStringLiteral("name") };
    QStringList values { QLatin1Char('\'') + now.first() + QLatin1Char('\'') };
    for (size_t i = 1; i < editor.fields.size(); ++i) {
        now << QStringLiteral("before");
        columns << QLatin1String(editor.fields.at(i).column);
        values << QStringLiteral("'before'");
    }
    if (table == QLatin1String("sorvanite_users")) {
        // A user's row needs a login.
        columns << QStringLiteral("userName");
        values << QStringLiteral("'entry%1'").arg(round);
    }
    QVERIFY2(cat.db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, columns.join(QLatin1Char(',')), values.join(QLatin1Char(',')))),
             qPrintable(context));
    const unsigned id = cat.db->scalar(QStringLiteral("SELECT id FROM %1 WHERE name='%2'").arg(table, now.first())).toUInt();
    QVERIFY2(id != 0, qPrintable(context));
    const bool removed = random.bounded(6) == 0;
    const int turns = removed ? 2 : 2 + random.bounded(3);
    QString history = QStringLiteral("%1 (%2)").arg(context, QLatin1String(editor.name));

    auto rowNow = [&]() {
        QSqlQuery query(cat.db->admin());
        QStringList read;
        for (const PaneField& field : editor.fields)
            read << QStringLiteral("COALESCE(%1, 'NULL')").arg(QLatin1String(field.column));
        query.exec(QStringLiteral("SELECT CONCAT_WS('|', %1) FROM %2 WHERE id=%3").arg(read.join(','), table).arg(id));
        return query.next() ? query.value(0).toString() : QStringLiteral("<no row>");
    };

    // Both begin editing the entry before either saves.
    struct Window
    {
        unsigned user;
        std::unique_ptr<EditDialog> dialog;
        QStringList baseline;
    };
    Window windows[2] = { { Anna, nullptr, now }, { Me, nullptr, now } };
    for (Window& window : windows) {
        loginAs(window.user);
        window.dialog = openEditor(editor.name, now.first());
        click(window.dialog.get(), "editButton");
        QVERIFY2(paneShows(window.dialog.get(), editor) == QStringLiteral("editing ") + now.join('|'),
                 qPrintable(history + QStringLiteral(": ") + paneShows(window.dialog.get(), editor)));
    }
    // A user's row would show in the user lists of the later rounds.
    auto cleanUp = qScopeGuard([&]() { cat.db->exec(QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(table).arg(id)); });

    for (int turn = 0; turn < turns; ++turn) {
        if (turn == 0 && removed) {
            history += QStringLiteral("; removed");
            QVERIFY2(cat.db->exec(QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(table).arg(id)), qPrintable(history));
            continue;
        }
        Window& window = windows[turn % 2];
        EditDialog* dialog = window.dialog.get();
        loginAs(window.user);
        // A later turn begins editing anew on the entry as its list shows it.
        if (turn >= 2) {
            click(dialog, "editButton");
            QVERIFY2(paneShows(dialog, editor) == QStringLiteral("editing ") + window.baseline.join('|'),
                     qPrintable(history + QStringLiteral(": ") + paneShows(dialog, editor)));
        }
        QStringList mine = window.baseline;
        QStringList typed;
        const int count = 1 + random.bounded(2);
        for (int i = 0; i < count; ++i) {
            const int field = random.bounded(int(editor.fields.size()));
            std::vector<QString> choices;
            for (const char* word : { "North", "South", "East" }) {
                const QString value = field == 0 ? prefix + QLatin1String(word) : QString(QLatin1String(word));
                if (value != mine.at(field))
                    choices.push_back(value);
            }
            mine[field] = pick(random, choices);
            typed << QStringLiteral("%1=%2").arg(QLatin1String(editor.fields.at(size_t(field)).column), mine.at(field));
        }
        history += QStringLiteral("; %1 %2").arg(nameOf(window.user), typed.join(QLatin1Char(' ')));
        const QString told = history;
        for (size_t i = 0; i < editor.fields.size(); ++i) {
            if (mine.at(int(i)) != window.baseline.at(int(i)))
                QVERIFY2(type(dialog, QLatin1String(editor.fields.at(i).edit), mine.at(int(i))), qPrintable(told));
        }

        const QStringList before = checksums();
        QSignalSpy errors(dialog, &VDialog::error);
        QSignalSpy information(dialog, &VDialog::information);
        click(dialog, "saveButton");
        QVERIFY2(signalTexts(information).isEmpty(),
                 qPrintable(told + QStringLiteral(": ") + signalTexts(information).join('\n')));

        QStringList expected;
        QStringList named;
        for (int i = 0; !removed && i < now.size(); ++i) {
            const std::optional<QString> value = merged(window.baseline.at(i), now.at(i), mine.at(i));
            if (value)
                expected << *value;
            else
                named << QLatin1String(editor.fields.at(size_t(i)).label);
        }
        const QString stored = QStringLiteral("\nstored   ") + rowNow() + QStringLiteral("\nexpected ")
            + (removed ? QStringLiteral("the removal told")
                       : named.isEmpty() ? expected.join('|') : QStringLiteral("a refusal for ") + named.join(','))
            + QStringLiteral("\ntold     ") + signalTexts(errors).join('\n');
        // The messages name the entry as the pane names it.
        const QString name = mine.first();
        if (removed || !named.isEmpty()) {
            *refused = true;
            const QString text = removed ? SorvTest::removedEntryRefusal(name)
                                         : SorvTest::changedEntryRefusal(name, QStringLiteral("%1"));
            QVERIFY2(toldOneOf(errors, removed ? QStringList { text } : refusals(text, named)),
                     qPrintable(told + stored));
            QVERIFY2(checksums() == before, qPrintable(told + QStringLiteral(": a refused save wrote")));
            // The input stays in the pane, to be entered again.
            QVERIFY2(paneShows(dialog, editor) == QStringLiteral("editing ") + mine.join('|'),
                     qPrintable(told + QStringLiteral(": ") + paneShows(dialog, editor)));
            return;
        }
        QVERIFY2(errors.isEmpty() && rowNow() == expected.join('|'), qPrintable(told + stored));
        // The pane shows the entry as stored, the other user's change with it.
        QVERIFY2(paneShows(dialog, editor) == QStringLiteral("showing ") + expected.join('|')
                     && listed(dialog) == QStringList { expected.first() },
                 qPrintable(told + QStringLiteral(": ") + paneShows(dialog, editor) + QStringLiteral(" listed ")
                            + listed(dialog).join(',')));
        now = expected;
        window.baseline = now;
    }
}

QTEST_MAIN(TestTwoWritersStores)
#include "tst_twowritersstores.moc"
