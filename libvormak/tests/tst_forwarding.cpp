/*
 * Tests that signals emitted on a child object reach its owner through connectByPass(), and that
 * VWidget and VDialog keep their default behaviour. The pair tests pick two Kinds, let make()
 * build the objects and join() connect them, then send a SignalCase with emitOn() and let
 * QSignalSpy record what arrives. signalCases() is the shared table, and rows refer to it by
 * index. Qt Test runs the private slots in declaration order, which matters because building that
 * table registers a metatype that crossThreadKeepsArea() needs unregistered. MessageCatcher
 * gathers Qt's output, so tests can also require that joining prints no connect warning.
 */
#include "settingssandbox.h"
#include "vabstractitemmodel.h"
#include "vdialog.h"
#include "vobject.h"
#include "vpushbutton.h"
#include "vwidget.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QMutex>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <functional>
#include <memory>

namespace {

// Collects every message Qt prints while it lives, passing each on.
class MessageCatcher
{
public:
    // Only one catcher may live at a time: the handler is a plain function and finds its object
    // through static pointers, which a second catcher would overwrite and then clear.
    MessageCatcher()
    {
        // Set before the handler is installed, so that the first message handled already finds its
        // catcher. The destructor goes the opposite way and clears it last.
        s_current = this;
        s_previous = qInstallMessageHandler(&MessageCatcher::handle);
    }
    ~MessageCatcher()
    {
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    QStringList containing(const QString& part) const
    {
        // Messages may be appended from another thread, as in crossThreadKeepsArea(), so reading
        // takes the same mutex as handle().
        QMutexLocker lock(&m_mutex);
        return m_messages.filter(part);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // The lock ends with this block, so the previous handler runs without it and may itself
        // print a message without blocking on the mutex.
        if (MessageCatcher* c = s_current) {
            QMutexLocker lock(&c->m_mutex);
            c->m_messages.append(text);
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    static MessageCatcher* s_current;
    static QtMessageHandler s_previous;
    mutable QMutex m_mutex;
    QStringList m_messages;
};

MessageCatcher* MessageCatcher::s_current = nullptr;
QtMessageHandler MessageCatcher::s_previous = nullptr;

// Warnings that a join by name would print for a side lacking a member.
QStringList joinWarnings(const MessageCatcher& c)
{
    // A message such as "QObject::connect: No such slot" matches both filters and is listed twice.
    // Callers only test for an empty list and print it on failure, so the count has no meaning.
    return c.containing(QStringLiteral("No such")) + c.containing(QStringLiteral("QObject::connect"));
}

// An empty model with just enough overrides to be instantiated. Its rows and data play no part
// here; only the signals and slots inherited from VAbstractItemModel are used.
class TestModel : public VAbstractItemModel
{
    Q_OBJECT
public:
    using VAbstractItemModel::VAbstractItemModel;
    QModelIndex index(int, int, const QModelIndex& = QModelIndex()) const override { return {}; }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
};

// A system class that forwards only some requests, one of them with a
// different argument list.
class PartialOwner : public QObject
{
    Q_OBJECT
public slots:
    // Only this slot and showHelpByPass() fit a forwarded signal. addMenuByPass() takes two
    // arguments where addMenu carries three, so a join must leave it out.
    void errorByPass(const QString&) {}
    void showHelpByPass(const QString&) {}
    void addMenuByPass(QMenu*, const QString&) {}
};

// Two of its signals, error and showSettings, have the signature a full owner forwards. addToolBar
// lacks the area argument and so must not be joined.
class PartialChild : public QObject
{
    Q_OBJECT
signals:
    void error(const QString& text);
    void showSettings();
    void addToolBar(QToolBar* toolBar);
};

// The values index the name table in kindName(), so both must keep the same order.
enum Kind { Object, Widget, Dialog, Model };

const char* kindName(Kind k)
{
    static const char* names[] = { "object", "widget", "dialog", "model" };
    return names[k];
}

// Model leaves the switch and reaches the return below it, so each path returns an object. The
// caller owns the result, and the Kind it passed is the only record of the real type that join()
// later relies on.
std::unique_ptr<QObject> make(Kind kind)
{
    switch (kind) {
    case Object: return std::make_unique<VObject>();
    case Widget: return std::make_unique<VWidget>();
    case Dialog: return std::make_unique<VDialog>();
    case Model: break;
    }
    return std::make_unique<TestModel>();
}

// Joins the way a creator would: models through their own overloads.
int join(QObject* owner, Kind ownerKind, QObject* child, Kind childKind)
{
    // The casts are unchecked, so each Kind must be the one its object was made with. They are
    // needed because overloads are chosen by static type: a plain QObject pointer for a model
    // would not select the model versions.
    auto* ownerModel = ownerKind == Model ? static_cast<VAbstractItemModel*>(owner) : nullptr;
    auto* childModel = childKind == Model ? static_cast<VAbstractItemModel*>(child) : nullptr;
    if (ownerModel && childModel)
        return VAbstractItemModel::connectByPass(ownerModel, childModel);
    if (ownerModel)
        return VAbstractItemModel::connectByPass(ownerModel, child);
    if (childModel)
        return VAbstractItemModel::connectByPass(owner, childModel);
    return VObject::connectByPass(owner, child);
}

// One forwarded signal and the arguments it is sent with, which must arrive
// unchanged.
struct SignalCase
{
    QByteArray signature; // normalised
    QVariantList arguments;
    // True for the three text signals that a model forwards too; the others are skipped wherever a
    // model is one of the two sides.
    bool message;

    // Cuts at the parenthesis, so "error(QString)" gives "error", the bare name that
    // invokeMethod() and the row titles need.
    QByteArray name() const { return signature.left(signature.indexOf('(')); }
};

// Real objects whose addresses travel as signal arguments. Widgets need a running application and
// must not be destroyed after it, so they are built on demand and never deleted.
struct Samples
{
    QMenu menu;
    QAction action{ QStringLiteral("Import") };
    QToolBar toolBar;
    QDockWidget dock;
    QWidget widget;
    QWidget statusWidget;
};

// Distinct values everywhere and texts with outer white space, so that
// swapped, dropped or tidied arguments show.
// Built on first use, after the cross-thread test: a variant of the area
// type registers that type in this process.
const QList<SignalCase>& signalCases()
{
    static Samples* s = new Samples; // lives as long as the application
    static const QList<SignalCase> cases = {
        { "error(QString)", { QStringLiteral("Ünïcode error\nsecond line\n") }, true },
        { "warning(QString)", { QStringLiteral("  A  warning ") }, true },
        { "information(QString)", { QStringLiteral("\tInformation ✓") }, true },
        { "addMenu(QMenu*,QString,QString)",
          { QVariant::fromValue(&s->menu), QStringLiteral("toolsMenu"), QStringLiteral("toolsMenuSeparator") }, false },
        { "addAction(QAction*,QString,QString)",
          { QVariant::fromValue(&s->action), QStringLiteral("fileMenu"), QStringLiteral("fileMenuSeperatorBeforeExit") }, false },
        { "addToolBar(QToolBar*,Qt::ToolBarArea)",
          { QVariant::fromValue(&s->toolBar), QVariant::fromValue(Qt::BottomToolBarArea) }, false },
        { "addNewDockWidget(QDockWidget*,Qt::DockWidgetArea)",
          { QVariant::fromValue(&s->dock), QVariant::fromValue(Qt::RightDockWidgetArea) }, false },
        { "setCentralWidget(QWidget*)", { QVariant::fromValue(&s->widget) }, false },
        { "showSettings()", {}, false },
        { "showHelp(QString)", { QStringLiteral("keyword:Edit Dialog") }, false },
        { "showStatusWidget(QWidget*)", { QVariant::fromValue(&s->statusWidget) }, false },
        { "reloadSettingsRequest()", {}, false },
    };
    return cases;
}

// Emits the case's signal on any object that has it.
bool emitOn(QObject* object, const SignalCase& c)
{
    // Three places match the longest signal in the table, such as addMenu. Places left unfilled
    // stay empty and end the argument list, so a signal without arguments is sent with three empty
    // ones.
    QGenericArgument a[3];
    for (int i = 0; i < c.arguments.size(); ++i)
        a[i] = QGenericArgument(c.arguments.at(i).typeName(), c.arguments.at(i).constData());
    // The method is looked up by name and argument type names, so the type held in each variant
    // must be exactly the declared parameter type. The argument pointers refer to data inside the
    // case, which the direct call uses before returning. The result is false when the object has
    // no matching member.
    return QMetaObject::invokeMethod(object, c.name().constData(), Qt::DirectConnection, a[0], a[1], a[2]);
}

// Builds at run time what the SIGNAL() macro builds from a literal: the code digit and the
// signature, so "error(QString)" becomes "2error(QString)".
QByteArray signalString(const QByteArray& signature)
{
    return QByteArray::number(QSIGNAL_CODE) + signature;
}

// A failing QCOMPARE only returns from this helper, not from the test that called it. A caller
// with further steps has to ask QTest::currentTestFailed() itself.
void compareArguments(const QList<QVariant>& got, const QVariantList& expected)
{
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        // Types are compared before values, so an argument that arrives as another type fails even
        // if the two variants would compare equal.
        QCOMPARE(got.at(i).userType(), expected.at(i).userType());
        QCOMPARE(got.at(i), expected.at(i));
    }
}

}

// Lets Kind be stored in test data columns and fetched again. It has to stand outside the unnamed
// namespace and before the first addColumn<Kind>().
Q_DECLARE_METATYPE(Kind)

class TestForwarding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // First: no spy or variant of the area type may exist before it runs.
    void crossThreadKeepsArea();

    void eachSignalEachPair_data();
    void eachSignalEachPair();
    void doReloadSettingsStaysHome_data();
    void doReloadSettingsStaysHome();
    void chainDeliversOnce_data();
    void chainDeliversOnce();
    void partialSides_data();
    void partialSides();
    void nullSides();
    void virtualSlotOrder_data();
    void virtualSlotOrder();

    void widgetDocumentDefaults();
    void dialogGeometry_data();
    void dialogGeometry();
    void dialogHelp();
};

// Makes the pointer types known by name, so that spies can record such arguments as variants.
// Qt::DockWidgetArea is not registered here, because crossThreadKeepsArea() checks that the join
// alone is enough for it.
void TestForwarding::initTestCase()
{
    qRegisterMetaType<QMenu*>();
    qRegisterMetaType<QAction*>();
    qRegisterMetaType<QToolBar*>();
    qRegisterMetaType<QDockWidget*>();
    qRegisterMetaType<QWidget*>();
}

// An argument crossing threads is copied into an event, which Qt can do only for a registered
// metatype. The child lives in the worker and the owner in the test's thread, so this delivery
// works only if connectByPass() has made the area type known.
void TestForwarding::crossThreadKeepsArea()
{
    MessageCatcher catcher;
    QThread worker;
    worker.start();

    VObject owner;
    auto* child = new VObject;
    child->moveToThread(&worker);
    // Stops the worker and frees the child on every way out of this test.
    const auto stop = qScopeGuard([&worker, child] {
        // The thread has to be stopped before child is deleted from here, and before the QThread
        // object is destroyed, which is fatal while it still runs.
        worker.quit();
        worker.wait();
        delete child;
    });
    // One connection for each of the twelve forwarded signals; the differing threads must not
    // lower the count.
    QCOMPARE(VObject::connectByPass(&owner, child), 12);

    struct Arrival
    {
        QDockWidget* dock;
        Qt::DockWidgetArea area;
        QThread* thread;
    };
    QList<Arrival> arrivals;
    // A plain functor connection: it registers nothing itself.
    connect(&owner, &VObject::addNewDockWidget, &owner,
            [&arrivals](QDockWidget* d, const Qt::DockWidgetArea& a) {
                arrivals.append({ d, a, QThread::currentThread() });
            });

    QDockWidget dock;
    QDockWidget* dockPtr = &dock;
    QThread* emittedIn = nullptr;
    // The queued call runs in the event loop of the child's thread, so the signal is emitted by
    // the worker and not by the test's thread.
    QMetaObject::invokeMethod(child, [child, dockPtr, &emittedIn] {
        emittedIn = QThread::currentThread();
        emit child->addNewDockWidget(dockPtr, Qt::BottomDockWidgetArea);
    }, Qt::QueuedConnection);

    // Spins the event loop while waiting. Without that the queued forwarding call could not run in
    // this thread, and nothing would arrive.
    QTRY_COMPARE(arrivals.size(), 1);
    // The worker stores this before it emits, and the emission has been received by now, so the
    // value is complete when it is read here.
    QCOMPARE(emittedIn, &worker);
    QCOMPARE(arrivals.at(0).thread, QThread::currentThread());
    QCOMPARE(arrivals.at(0).dock, &dock);
    QCOMPARE(arrivals.at(0).area, Qt::BottomDockWidgetArea);
    // Qt prints this text when a queued argument has an unregistered type, and then drops the
    // delivery.
    QVERIFY2(catcher.containing("Cannot queue").isEmpty(),
             qPrintable(catcher.containing("Cannot queue").join('\n')));
}

void TestForwarding::eachSignalEachPair_data()
{
    QTest::addColumn<Kind>("ownerKind");
    QTest::addColumn<Kind>("childKind");
    QTest::addColumn<int>("signalIndex");

    const QList<SignalCase>& cases = signalCases();
    for (Kind owner : { Object, Widget, Dialog, Model }) {
        for (Kind child : { Object, Widget, Dialog, Model }) {
            const bool model = owner == Model || child == Model;
            for (int i = 0; i < cases.size(); ++i) {
                // Models pass on the three message signals only. The nine pairs without a model
                // give 9 * 12 = 108 rows and the seven with one give 7 * 3 = 21, so 129 in all.
                if (model && !cases.at(i).message)
                    continue;
                QTest::addRow("%s <- %s %s", kindName(owner), kindName(child), cases.at(i).name().constData())
                    << owner << child << i;
            }
        }
    }
}

void TestForwarding::eachSignalEachPair()
{
    QFETCH(Kind, ownerKind);
    QFETCH(Kind, childKind);
    QFETCH(int, signalIndex);
    const SignalCase& c = signalCases().at(signalIndex);
    const bool model = ownerKind == Model || childKind == Model;

    MessageCatcher catcher;
    auto owner = make(ownerKind);
    auto child = make(childKind);
    // Both ends are watched: "sent" shows that the child really emitted, "arrived" what reached
    // the owner. Over the steps below sent goes 1, 2, 3 and arrived goes 0, 1, 3.
    QSignalSpy arrived(owner.get(), signalString(c.signature).constData());
    QVERIFY(arrived.isValid());
    QSignalSpy sent(child.get(), signalString(c.signature).constData());
    QVERIFY(sent.isValid());

    // Never joined: the child keeps it to itself.
    QVERIFY(emitOn(child.get(), c));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(arrived.count(), 0);

    // Joined once: arrives once, synchronously, unchanged.
    QCOMPARE(join(owner.get(), ownerKind, child.get(), childKind), model ? 3 : 12);
    QVERIFY(emitOn(child.get(), c));
    QCOMPARE(arrived.count(), 1);
    compareArguments(arrived.at(0), c.arguments);
    // Needed because a mismatch inside compareArguments() returns only from there; without this
    // check the test would carry on after the failure.
    if (QTest::currentTestFailed())
        return;

    // Joined twice: each emission arrives twice.
    QCOMPARE(join(owner.get(), ownerKind, child.get(), childKind), model ? 3 : 12);
    QVERIFY(emitOn(child.get(), c));
    // One arrival from before plus two from this emission. Joining the same pair again adds
    // connections and does not replace or merge the first ones, so a pair should be joined once.
    QCOMPARE(arrived.count(), 3);
    compareArguments(arrived.at(2), c.arguments);

    // Forwarding goes up only.
    QVERIFY(emitOn(owner.get(), c));
    // Still the child's own three emissions: the owner's signal has not travelled down to it.
    QCOMPARE(sent.count(), 3);

    QVERIFY2(joinWarnings(catcher).isEmpty(), qPrintable(joinWarnings(catcher).join('\n')));
}

void TestForwarding::doReloadSettingsStaysHome_data()
{
    QTest::addColumn<Kind>("ownerKind");
    QTest::addColumn<Kind>("childKind");
    // Models are left out, since they declare no reloadSettings() slot and join with three
    // connections instead of twelve.
    for (Kind owner : { Object, Widget, Dialog })
        for (Kind child : { Object, Widget, Dialog })
            QTest::addRow("%s <- %s", kindName(owner), kindName(child)) << owner << child;
}

void TestForwarding::doReloadSettingsStaysHome()
{
    QFETCH(Kind, ownerKind);
    QFETCH(Kind, childKind);

    auto owner = make(ownerKind);
    auto child = make(childKind);
    QCOMPARE(join(owner.get(), ownerKind, child.get(), childKind), 12);
    // The request signal is forwarded upwards, the announcement is not. Watching both on the owner
    // shows that a child's reload neither arrives as an announcement nor turns into a request.
    QSignalSpy ownerReload(owner.get(), SIGNAL(doReloadSettings()));
    QSignalSpy childReload(child.get(), SIGNAL(doReloadSettings()));
    QSignalSpy ownerRequest(owner.get(), SIGNAL(reloadSettingsRequest()));

    // The default reloadSettings() announces the reload on its own object only.
    QVERIFY(QMetaObject::invokeMethod(child.get(), "reloadSettings", Qt::DirectConnection));
    QCOMPARE(childReload.count(), 1);
    // Emits the signal directly, so the result does not depend on what reloadSettings() does.
    QVERIFY(QMetaObject::invokeMethod(child.get(), "doReloadSettings", Qt::DirectConnection));
    QCOMPARE(childReload.count(), 2);
    QCOMPARE(ownerReload.count(), 0);
    QCOMPARE(ownerRequest.count(), 0);

    QVERIFY(QMetaObject::invokeMethod(owner.get(), "reloadSettings", Qt::DirectConnection));
    QCOMPARE(ownerReload.count(), 1);
    // Unchanged from before: an owner's reload is not passed down to a joined child either.
    QCOMPARE(childReload.count(), 2);
}

void TestForwarding::chainDeliversOnce_data()
{
    QTest::addColumn<int>("signalIndex");
    QTest::addColumn<bool>("throughModel");
    const QList<SignalCase>& cases = signalCases();
    for (int i = 0; i < cases.size(); ++i) {
        QTest::addRow("%s", cases.at(i).name().constData()) << i << false;
        // Only message signals get a second row, because a model in the middle would stop the
        // others. That makes 12 + 3 = 15 rows.
        if (cases.at(i).message)
            QTest::addRow("%s through a model", cases.at(i).name().constData()) << i << true;
    }
}

void TestForwarding::chainDeliversOnce()
{
    QFETCH(int, signalIndex);
    QFETCH(bool, throughModel);
    const SignalCase& c = signalCases().at(signalIndex);

    // child -> first -> second -> top: three hops.
    const Kind kinds[] = { Object, throughModel ? Model : Widget, Dialog, Object };
    std::unique_ptr<QObject> chain[4];
    for (int i = 0; i < 4; ++i)
        chain[i] = make(kinds[i]);
    // Each object is the child of the next one in the array. The count is only required to be
    // positive, since a hop touching the model makes three connections and a plain one twelve.
    for (int i = 0; i < 3; ++i)
        QVERIFY(join(chain[i + 1].get(), kinds[i + 1], chain[i].get(), kinds[i]) > 0);

    QSignalSpy top(chain[3].get(), signalString(c.signature).constData());
    QVERIFY(top.isValid());
    QVERIFY(emitOn(chain[0].get(), c));
    // Exactly one: a forwarding slot that emitted twice, or a signal joined twice within one hop,
    // would multiply along the chain.
    QCOMPARE(top.count(), 1);
    compareArguments(top.at(0), c.arguments);
}

void TestForwarding::partialSides_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("child");
    QTest::addColumn<int>("joined");

    // error and showSettings match. The one-argument addToolBar does not fit the owner's
    // two-argument slot and is skipped.
    QTest::newRow("full owner, partial child") << "VObject" << "PartialChild" << 2;
    // error and showHelp match, while the two-argument addMenuByPass() does not fit. Against
    // PartialChild in the next row only error is left on both sides.
    QTest::newRow("partial owner, full child") << "PartialOwner" << "VWidget" << 2;
    QTest::newRow("partial owner, partial child") << "PartialOwner" << "PartialChild" << 1;
    QTest::newRow("plain owner") << "QObject" << "VDialog" << 0;
    QTest::newRow("plain child") << "VObject" << "QObject" << 0;
    // Of the three message signals a model offers, this owner has a slot for error only. The row
    // below is the same case with the model as owner.
    QTest::newRow("partial owner, model child") << "PartialOwner" << "TestModel" << 1;
    QTest::newRow("model owner, partial child") << "TestModel" << "PartialChild" << 1;
}

void TestForwarding::partialSides()
{
    QFETCH(QString, owner);
    QFETCH(QString, child);
    QFETCH(int, joined);

    // A name without a branch of its own, here "QObject", gives a plain QObject with nothing to
    // forward.
    auto build = [](const QString& name) -> std::unique_ptr<QObject> {
        if (name == "VObject") return make(Object);
        if (name == "VWidget") return make(Widget);
        if (name == "VDialog") return make(Dialog);
        if (name == "TestModel") return make(Model);
        if (name == "PartialOwner") return std::make_unique<PartialOwner>();
        if (name == "PartialChild") return std::make_unique<PartialChild>();
        return std::make_unique<QObject>();
    };
    auto o = build(owner);
    auto c = build(child);

    // Installed after both objects exist, so it collects only what the join prints.
    MessageCatcher catcher;
    int made = 0;
    if (owner == "TestModel")
        made = VAbstractItemModel::connectByPass(static_cast<VAbstractItemModel*>(o.get()), c.get());
    else if (child == "TestModel")
        made = VAbstractItemModel::connectByPass(o.get(), static_cast<VAbstractItemModel*>(c.get()));
    else
        made = VObject::connectByPass(o.get(), c.get());
    QCOMPARE(made, joined);
    // Members missing on one side have to be left out silently, without the warning Qt prints for
    // a failed connection by name.
    QVERIFY2(joinWarnings(catcher).isEmpty(), qPrintable(joinWarnings(catcher).join('\n')));
}

void TestForwarding::nullSides()
{
    MessageCatcher catcher;
    VObject object;
    TestModel model;
    // Typed null pointers choose the overload under test; a bare nullptr would fit several of
    // them.
    VAbstractItemModel* noModel = nullptr;
    QObject* noObject = nullptr;

    QCOMPARE(VObject::connectByPass(noObject, &object), 0);
    QCOMPARE(VObject::connectByPass(&object, noObject), 0);
    QCOMPARE(VObject::connectByPass(noObject, noObject), 0);
    QCOMPARE(VAbstractItemModel::connectByPass(noModel, &object), 0);
    QCOMPARE(VAbstractItemModel::connectByPass(&model, noObject), 0);
    QCOMPARE(VAbstractItemModel::connectByPass(noObject, &model), 0);
    QCOMPARE(VAbstractItemModel::connectByPass(&object, noModel), 0);
    QCOMPARE(VAbstractItemModel::connectByPass(noModel, &model), 0);
    QCOMPARE(VAbstractItemModel::connectByPass(&model, noModel), 0);
    QVERIFY2(joinWarnings(catcher).isEmpty(), qPrintable(joinWarnings(catcher).join('\n')));
}

// Subclasses override these slots by position, so their order is fixed.
void TestForwarding::virtualSlotOrder_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QStringList>("expected");

    // Moc records methods in the order of declaration, so these lists mirror the class headers.
    // Moving, inserting or removing a public slot there fails the test.
    const QStringList forwarding = {
        "reloadSettings()", "errorByPass(QString)", "warningByPass(QString)",
        "informationByPass(QString)", "addMenuByPass(QMenu*,QString,QString)",
        "addActionByPass(QAction*,QString,QString)", "addToolBarByPass(QToolBar*,Qt::ToolBarArea)",
        "addNewDockWidgetByPass(QDockWidget*,Qt::DockWidgetArea)", "setCentralWidgetByPass(QWidget*)",
        "showSettingsByPass()", "showHelpByPass(QString)", "showStatusWidgetByPass(QWidget*)",
        "reloadSettingsRequestByPass()"
    };
    const QStringList hooks = {
        "enableActions()", "fileFilters(Vormak::FileFilter)", "load(QFile*,QString&)",
        "save(QFile*,QString&)", "fileNew(QString&)", "print(QString&)", "undo(QString&)",
        "redo(QString&)", "cut(QString&)", "copy(QString&)", "paste(QString&)", "reload(QString&)"
    };
    QTest::newRow("VObject") << QByteArray("VObject") << forwarding;
    // VWidget declares its twelve document hooks ahead of the thirteen slots it has in common with
    // VObject, so 25 are expected in this order.
    QTest::newRow("VWidget") << QByteArray("VWidget") << hooks + forwarding;
    QTest::newRow("VDialog") << QByteArray("VDialog") << forwarding;
    QTest::newRow("VAbstractItemModel") << QByteArray("VAbstractItemModel")
                                        << QStringList{ "errorByPass(QString)", "warningByPass(QString)",
                                                        "informationByPass(QString)" };
}

void TestForwarding::virtualSlotOrder()
{
    QFETCH(QByteArray, className);
    QFETCH(QStringList, expected);
    const QMetaObject* meta = className == "VObject" ? &VObject::staticMetaObject
        : className == "VWidget"                     ? &VWidget::staticMetaObject
        : className == "VDialog"                     ? &VDialog::staticMetaObject
                                                     : &VAbstractItemModel::staticMetaObject;

    QStringList declared;
    // Starting at methodOffset() leaves out inherited methods, which come first in the index. The
    // filter below then drops signals and slots that are not public.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        // Overrides (VDialog::done) take no new place.
        if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public
            && meta->superClass()->indexOfMethod(m.methodSignature().constData()) < 0)
            declared << QString::fromLatin1(m.methodSignature());
    }
    QCOMPARE(declared, expected);
}

// A hook that is not overridden answers false and leaves the error text empty, with or without a
// file.
void TestForwarding::widgetDocumentDefaults()
{
    VWidget w;
    QCOMPARE(w.enableActions(), 0);
    QCOMPARE(w.fileFilters(Vormak::OpenFilter), QStringLiteral("All Files (*)"));
    QCOMPARE(w.fileFilters(Vormak::SaveFilter), QStringLiteral("All Files (*)"));

    QFile file;
    // The text of each pair serves as the failure message, since all hooks run through the same
    // two checks.
    const QList<QPair<const char*, std::function<bool(QString&)>>> hooks = {
        { "load", [&](QString& e) { return w.load(&file, e); } },
        { "save", [&](QString& e) { return w.save(&file, e); } },
        { "save without file", [&](QString& e) { return w.save(nullptr, e); } },
        { "fileNew", [&](QString& e) { return w.fileNew(e); } },
        { "print", [&](QString& e) { return w.print(e); } },
        { "undo", [&](QString& e) { return w.undo(e); } },
        { "redo", [&](QString& e) { return w.redo(e); } },
        { "cut", [&](QString& e) { return w.cut(e); } },
        { "copy", [&](QString& e) { return w.copy(e); } },
        { "paste", [&](QString& e) { return w.paste(e); } },
        { "reload", [&](QString& e) { return w.reload(e); } },
    };
    for (const auto& hook : hooks) {
        QString error;
        QVERIFY2(!hook.second(error), hook.first);
        QVERIFY2(error.isEmpty(), hook.first);
    }
}

void TestForwarding::dialogGeometry_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("how");

    for (const char* how : { "accept", "reject", "done", "close" })
        QTest::addRow("named, %s", how) << "editMedium" << how;
    QTest::newRow("unnamed, accept") << "" << "accept";
    QTest::newRow("unnamed, close") << "" << "close";
}

void TestForwarding::dialogGeometry()
{
    QFETCH(QString, objectName);
    QFETCH(QString, how);

    // The stored keys are later compared as a whole list, so the settings have to be empty when
    // the dialog opens.
    SorvTest::SettingsSandbox sandbox;
    // Set before the dialog is constructed, which is expected to take its window title from it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Sorvanite Test"));
    // For "editMedium" this gives "geometries/editMediumGeometry". The unnamed rows expect no key
    // at all, not one with an empty middle.
    const QString key = QStringLiteral("geometries/%1Geometry").arg(objectName);

    QByteArray shown;
    {
        VDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sorvanite Test"));
        dialog.setObjectName(objectName);
        dialog.resize(321, 234);
        dialog.show();
        // Waits until the window is really on screen, so that the geometry taken next is the one
        // the dialog still has when it closes.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        shown = dialog.saveGeometry();
        QSignalSpy finished(&dialog, &QDialog::finished);
        if (how == "accept")
            dialog.accept();
        else if (how == "reject")
            dialog.reject();
        else if (how == "done")
            dialog.done(7);
        else
            QVERIFY(dialog.close());
        QVERIFY(!dialog.isVisible());
        // Every way out must emit finished once, close() included, which QDialog turns into a
        // reject() for a visible dialog.
        QCOMPARE(finished.count(), 1);
        if (how == "done")
            QCOMPARE(dialog.result(), 7);
    }

    QSettings settings;
    if (objectName.isEmpty()) {
        QCOMPARE(settings.allKeys(), QStringList());
        return;
    }
    QCOMPARE(settings.allKeys(), QStringList{ key });
    // Byte for byte what saveGeometry() gave while the dialog was visible, so closing has to store
    // the state from before or at the moment it hides.
    QCOMPARE(settings.value(key).toByteArray(), shown);

    VDialog again;
    // The name has to be set before loadGeometry(), because the settings key is made from it. This
    // dialog is never shown, so its size can come only from the stored value.
    again.setObjectName(objectName);
    again.loadGeometry();
    QCOMPARE(again.size(), QSize(321, 234));
}

void TestForwarding::dialogHelp()
{
    VDialog dialog;
    VObject owner;
    VObject::connectByPass(&owner, &dialog);
    auto* page = new VPushButton(QStringLiteral("&Help"), &dialog);
    auto* keyword = new VPushButton(QStringLiteral("Help 2"), &dialog);
    dialog.setHelp(QStringLiteral("sorvanite/sect0010.html"), page);
    dialog.setHelp(QStringLiteral("keyword:Edit Dialog"), keyword);
    // A null button is accepted without effect: the two clicks below still give exactly two help
    // signals.
    dialog.setHelp(QStringLiteral("ignored"), nullptr);

    QSignalSpy help(&dialog, &VDialog::showHelp);
    QSignalSpy forwarded(&owner, &VObject::showHelp);
    page->click();
    keyword->click();
    // One signal per click, in click order and with the text exactly as given to setHelp(),
    // whether it is a page path or a "keyword:" form. The joined owner sees the same two.
    QCOMPARE(help.count(), 2);
    QCOMPARE(help.at(0).at(0).toString(), QStringLiteral("sorvanite/sect0010.html"));
    QCOMPARE(help.at(1).at(0).toString(), QStringLiteral("keyword:Edit Dialog"));
    QCOMPARE(forwarded.count(), 2);
    QCOMPARE(forwarded.at(1).at(0).toString(), QStringLiteral("keyword:Edit Dialog"));
}

// Widgets are created, so the tests need the full application object that this macro sets up.
QTEST_MAIN(TestForwarding)
#include "tst_forwarding.moc"
