/*
 * Tests the XML item tree, the model on top of it, the guard that limits incoming documents and
 * validation against a schema. TestItem is a minimal item type: registered factories create items
 * by tag while a document loads, and dump() turns a tree into text so that whole trees compare in
 * one step. makeTree() builds the same tree by hand for saving, copying, indexing and validation.
 * Validation tests use a local server that never answers, so any attempt to fetch a schema would
 * show up in its counters.
 */
#include "httpserver.h"

#include "vxmlguard.h"
#include "vxmlitem.h"
#include "vxmlmodel.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "library" holds "shelf" items, which hold "book" items; each carries a value.
// The root writes the namespace and schema location a document names.
class TestItem : public VXmlItem
{
public:
    // The tag should be lower-case, because load() compares it with the lower-cased tag of the
    // element.
    explicit TestItem(const QString& tag, const QString& value = QString())
        : VXmlItem(tag), value(value) {}

    bool load(QDomElement element, QMap<QString, VXmlParserItem*> parsers) override
    {
        // The document may write the tag in any case. A null element or another tag is refused
        // before anything is read.
        if (element.isNull() || element.tagName().toLower() != tagName())
            return false;
        value = element.attribute(QStringLiteral("value"));
        // The base class goes on with the child elements, using the parsers to find the right item
        // for each tag.
        return VXmlItem::load(element, parsers);
    }
    bool save(QDomElement& element) override
    {
        if (element.isNull())
            return false;
        // Only a root made for a schema has a namespace; other items leave it empty and write no
        // such attributes.
        if (!ns.isEmpty()) {
            element.setAttribute(QStringLiteral("xmlns:xsi"), QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
            element.setAttribute(QStringLiteral("xmlns"), ns);
            // The attribute holds a pair separated by a space: the namespace first, then where its
            // schema is found.
            element.setAttribute(QStringLiteral("xsi:schemaLocation"), ns + QLatin1Char(' ') + schemaLocation);
        }
        // The root carries no value of its own, so dump() prints it as "library=" with nothing
        // behind it.
        if (tagName() != QLatin1String("library"))
            element.setAttribute(QStringLiteral("value"), value);
        return VXmlItem::save(element);
    }
    QVariant data(int column, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        // Column 0 shows the tag and any other column the value, which is how rootIsRowZero()
        // tells the columns apart.
        return column == 0 ? QVariant(tagName()) : QVariant(value);
    }
    VXmlItem* copy() const override
    {
        auto* item = new TestItem(tagName(), value);
        // Sets up the part held by the base class, the children included; copyIsDeep() checks that
        // they are new objects.
        item->copyBase(this);
        return item;
    }

    // Plain static functions, so that registerParser() can take their address. Each makes an item
    // without a value, which load() then fills in.
    static VXmlItem* createLibrary() { return new TestItem(QStringLiteral("library")); }
    static VXmlItem* createShelf() { return new TestItem(QStringLiteral("shelf")); }
    static VXmlItem* createBook() { return new TestItem(QStringLiteral("book")); }

    QString value;
    QString ns;
    QString schemaLocation;
};

// One line per item, indented by depth: "tag=value".
QString dump(const VXmlItem* item, int depth = 0)
{
    if (!item)
        return QStringLiteral("<null>");
    // An item of another type prints "?" as its value, so a wrong factory shows up in the
    // comparison instead of crashing it.
    const auto* t = dynamic_cast<const TestItem*>(item);
    QString text = QString(depth, QLatin1Char(' ')) + item->tagName() + QLatin1Char('=')
                   + (t ? t->value : QStringLiteral("?")) + QLatin1Char('\n');
    // Each level adds one space, so a shelf below the root prints as " shelf=a" and its book as "
    // book=1".
    for (int i = 0; i < item->rowCount(); ++i)
        text += dump(item->child(i), depth + 1);
    return text;
}

const char* const threeLevels = "library=\n shelf=a\n  book=1\n  book=2\n shelf=b\n  book=3\n";

// The tree of `threeLevels`; `bookValue` replaces the value of the last book.
TestItem* makeTree(const QString& schemaUrl = QString(), const QString& bookValue = QStringLiteral("3"))
{
    // The tests either keep the returned root in a smart pointer or hand it to a model with
    // setRootItem().
    auto* root = new TestItem(QStringLiteral("library"));
    if (!schemaUrl.isEmpty()) {
        QString base = QUrl(schemaUrl).adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toString();
        // For "/schemas/xmltest.xsd" the folder "/schemas" remains and the namespace ends in
        // "/schemas/xmltest". For a schema at the server root the slash of the root path can
        // remain, and without this loop the namespace would get two slashes.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        root->ns = base + QStringLiteral("/xmltest");
        root->schemaLocation = schemaUrl;
    }
    auto* a = new TestItem(QStringLiteral("shelf"), QStringLiteral("a"));
    // Inserting at rowCount() appends, which keeps the order that threeLevels expects.
    a->addChild(a->rowCount(), new TestItem(QStringLiteral("book"), QStringLiteral("1")));
    a->addChild(a->rowCount(), new TestItem(QStringLiteral("book"), QStringLiteral("2")));
    auto* b = new TestItem(QStringLiteral("shelf"), QStringLiteral("b"));
    b->addChild(b->rowCount(), new TestItem(QStringLiteral("book"), bookValue));
    root->addChild(root->rowCount(), a);
    root->addChild(root->rowCount(), b);
    return root;
}

// Tags other than these three have no parser, and the failing load rows rely on that.
void registerParsers(VXmlModel& model)
{
    model.registerParser(QStringLiteral("library"), &TestItem::createLibrary);
    // Registered as written elsewhere; looked up lower-cased.
    model.registerParser(QStringLiteral("Shelf"), &TestItem::createShelf);
    model.registerParser(QStringLiteral("BOOK"), &TestItem::createBook);
}

}

class TestVXmlModel : public QObject
{
    Q_OBJECT

private slots:
    void addChildRows();
    void saveLoadRoundTrip();
    void copyIsDeep();
    void load_data();
    void load();
    void failedLoadEmptiesModel();
    void limits_data();
    void limits();
    void guardParse_data();
    void guardParse();
    void rootIsRowZero();
    void validate_data();
    void validate();
    void resourceSchemaIsNeverFetched_data();
    void resourceSchemaIsNeverFetched();
    void missingSchemaFailsAtOnce();
};

void TestVXmlModel::addChildRows()
{
    TestItem parent(QStringLiteral("shelf"));
    QVERIFY(!parent.addChild(0, nullptr));
    auto* first = new TestItem(QStringLiteral("book"), QStringLiteral("1"));
    // Valid positions run from 0 to rowCount(), so an empty parent accepts only 0. A refused item
    // is left untouched and can be added afterwards, as happens two lines below.
    QVERIFY(!parent.addChild(1, first));
    QVERIFY(!parent.addChild(-1, first));
    QVERIFY(parent.addChild(0, first));
    QCOMPARE(first->parent(), &parent);
    auto* front = new TestItem(QStringLiteral("book"), QStringLiteral("0"));
    QVERIFY(parent.addChild(0, front));
    QCOMPARE(parent.rowCount(), 2);
    QCOMPARE(parent.child(0), front);
    // Inserting at the front moved the earlier child from row 0 to row 1, and its row() must
    // follow.
    QCOMPARE(first->row(), 1);
    QCOMPARE(parent.child(2), nullptr);

    // A taken item no longer has a parent and belongs to the caller, hence the smart pointer.
    std::unique_ptr<VXmlItem> taken(parent.takeChild(0));
    QCOMPARE(taken.get(), front);
    QCOMPARE(taken->parent(), nullptr);
    QCOMPARE(parent.rowCount(), 1);
    // One child is left, at row 0, so row 1 gives null and changes nothing.
    QCOMPARE(parent.takeChild(1), nullptr);
}

void TestVXmlModel::saveLoadRoundTrip()
{
    VXmlModel model(QUrl(QStringLiteral("http://127.0.0.1:1/xmltest.xsd")));
    model.setRootItem(makeTree());
    const QDomDocument document = model.save();
    QVERIFY(!document.isNull());
    const QByteArray bytes = document.toByteArray(1);
    QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), bytes.constData());

    VXmlModel loaded(QUrl(QStringLiteral("http://127.0.0.1:1/xmltest.xsd")));
    registerParsers(loaded);
    QVERIFY(loaded.load(bytes));
    QCOMPARE(dump(loaded.rootItem()), QString::fromLatin1(threeLevels));
    // Saving what was loaded must give the same bytes, which also catches attributes or formatting
    // that dump() does not show.
    QCOMPARE(loaded.save().toByteArray(1), bytes);
}

void TestVXmlModel::copyIsDeep()
{
    std::unique_ptr<TestItem> tree(makeTree());
    std::unique_ptr<VXmlItem> copy(tree->copy());
    QCOMPARE(dump(copy.get()), QString::fromLatin1(threeLevels));
    // Different pointers show that the children were copied too, and the parent check that they
    // belong to the copy and not to the original.
    QVERIFY(copy->child(0) != tree->child(0));
    QCOMPARE(copy->child(0)->parent(), copy.get());
    QVERIFY(copy->child(0)->child(0) != tree->child(0)->child(0));
}

void TestVXmlModel::load_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("tree"); // empty: the load fails

    QTest::newRow("tags in any case")
        << QByteArray("<LIBRARY><Shelf value=\"a\"><BOOK value=\"1\"/><book value=\"2\"/></Shelf></LIBRARY>")
        << QStringLiteral("library=\n shelf=a\n  book=1\n  book=2\n");
    QTest::newRow("empty root") << QByteArray("<library/>") << QStringLiteral("library=\n");
    // An unknown tag is not skipped: it makes the whole document fail, at whatever depth it
    // stands.
    QTest::newRow("unknown child tag")
        << QByteArray("<library><shelf value=\"a\"/><note/></library>") << QString();
    QTest::newRow("unknown tag two levels down")
        << QByteArray("<library><shelf value=\"a\"><book value=\"1\"><note/></book></shelf></library>")
        << QString();
    QTest::newRow("unknown root tag") << QByteArray("<catalogue><shelf value=\"a\"/></catalogue>") << QString();
    QTest::newRow("not well-formed") << QByteArray("<library><shelf></library>") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestVXmlModel::load()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, tree);

    VXmlModel model(QUrl(QStringLiteral("http://127.0.0.1:1/xmltest.xsd")));
    registerParsers(model);
    // Connected before load(), so that the reset is counted.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.load(xml), !tree.isEmpty());
    // Success and failure alike give exactly one reset, so attached views drop their old indexes
    // either way.
    QCOMPARE(reset.count(), 1);
    if (tree.isEmpty()) {
        QCOMPARE(model.rootItem(), nullptr);
        QCOMPARE(model.rowCount(), 0);
    } else {
        QCOMPARE(dump(model.rootItem()), tree);
        // The root item is itself row 0 of the model, so a loaded document has one top row however
        // many shelves it holds.
        QCOMPARE(model.rowCount(), 1);
    }
}

void TestVXmlModel::failedLoadEmptiesModel()
{
    VXmlModel model(QUrl(QStringLiteral("http://127.0.0.1:1/xmltest.xsd")));
    registerParsers(model);
    // A good document is loaded first, since the point is that the failing one also removes the
    // earlier content.
    QVERIFY(model.load("<library><shelf value=\"a\"/></library>"));
    QVERIFY(!model.load("<library><shelf value=\"a\"/><note/></library>"));
    QCOMPARE(model.rootItem(), nullptr);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(model.save().isNull());
}

namespace {

// A library holding shelves within shelves, `depth` elements deep in all.
QByteArray shelves(int depth)
{
    // The library counts as one level, so shelves(3) is a library with a shelf inside a shelf. The
    // depth must be at least 1.
    return "<library>" + QByteArray("<shelf>").repeated(depth - 1) + QByteArray("</shelf>").repeated(depth - 1)
        + "</library>";
}

}

void TestVXmlModel::limits_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error"); // empty: the document loads; else how the refusal begins

    const QString tooDeep = QStringLiteral("The document is nested deeper than 256 levels.");
    // The limit is inclusive: 256 levels load and one more is refused.
    QTest::newRow("256 levels") << shelves(256) << QString();
    QTest::newRow("257 levels") << shelves(257) << tooDeep;
    // Deep enough to overflow the stack of a DOM parser.
    QTest::newRow("30000 levels") << shelves(30000) << tooDeep;
    // The repeated attribute is a syntax error right at the start, yet the depth is what gets
    // reported, so the depth check must not stop at such an error.
    QTest::newRow("deep after an early syntax error")
        << QByteArray("<library><shelf value=\"a\" value=\"b\">") + shelves(1000) << tooDeep;
    // Tags inside a comment are text and do not count as levels.
    QTest::newRow("deep inside a comment") << "<library><!--" + shelves(1000) + "--></library>" << QString();
    // The markup around the value takes 36 bytes, so this document ends 64 bytes below 8 * 1024 *
    // 1024. The next row ends 36 bytes above it.
    const QByteArray big = "<library><shelf value=\"" + QByteArray(8 * 1024 * 1024 - 100, 'v') + "\"/></library>";
    QTest::newRow("just under 8 MB") << big << QString();
    QTest::newRow("past 8 MB") << "<library><shelf value=\"" + QByteArray(8 * 1024 * 1024, 'v') + "\"/></library>"
                               << QStringLiteral("The document is larger than 8 MB.");
    // Only the beginning is given, because the column and the wording after it come from the XML
    // parser.
    QTest::newRow("not well-formed") << QByteArray("<library><shelf></library>") << QStringLiteral("Line 1, column ");
    QTest::newRow("unknown root tag") << QByteArray("<catalogue/>")
                                      << QStringLiteral("The document does not have the expected elements.");
}

// Documents from elsewhere are refused before a tree is built; the model
// says why.
void TestVXmlModel::limits()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);

    VXmlModel model(QUrl(QStringLiteral("http://127.0.0.1:1/xmltest.xsd")));
    registerParsers(model);
    QCOMPARE(model.load(xml), error.isEmpty());
    // Every text starts with an empty string, so for documents that load it is the next comparison
    // that really checks for a missing error.
    QVERIFY2(model.loadError().startsWith(error), qPrintable(model.loadError()));
    QCOMPARE(model.loadError().isEmpty(), error.isEmpty());
    QCOMPARE(model.rowCount(), error.isEmpty() ? 1 : 0);
}

void TestVXmlModel::guardParse_data()
{
    QTest::addColumn<QByteArray>("xml");
    // Stored as int, so the enum needs no metatype declaration to be used in a test column.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason"); // empty: none, or the parser's own
    QTest::addColumn<bool>("placed");    // a line and a column told

    QTest::newRow("well-formed") << shelves(3) << int(VXmlGuard::Parsed) << QString() << false;
    QTest::newRow("too deep") << shelves(300) << int(VXmlGuard::Refused)
                              << QStringLiteral("The document is nested deeper than 256 levels.") << false;
    QTest::newRow("too large") << "<library value=\"" + QByteArray(8 * 1024 * 1024, 'v') + "\"/>"
                               << int(VXmlGuard::Refused) << QStringLiteral("The document is larger than 8 MB.") << false;
    QTest::newRow("not well-formed") << QByteArray("<library><shelf></library>") << int(VXmlGuard::NotWellFormed)
                                     << QString() << true;
}

// The one entry for XML from elsewhere: the limits, then the DOM. A document
// that held something before holds nothing of it when this one fails.
void TestVXmlModel::guardParse()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QFETCH(bool, placed);

    QDomDocument document;
    // Filled beforehand, so that a failed parse can be seen to empty it.
    QVERIFY(document.setContent(QByteArray("<earlier/>")));
    QString told;
    // Starting at -1 makes sure that a positive line or column can only have come from the parser.
    int line = -1;
    int column = -1;
    QCOMPARE(int(VXmlGuard::parse(xml, &document, false, &told, &line, &column)), result);
    if (result == VXmlGuard::Parsed) {
        QCOMPARE(document.documentElement().tagName(), QStringLiteral("library"));
        QVERIFY(told.isEmpty());
    } else {
        QVERIFY(document.documentElement().isNull());
        QVERIFY(!told.isEmpty());
    }
    if (!reason.isEmpty())
        QCOMPARE(told, reason);
    // A refused document has no position to report; only a syntax error names a line and a column,
    // both counted from 1.
    QCOMPARE(line > 0, placed);
    QCOMPARE(column > 0, placed);
}

void TestVXmlModel::rootIsRowZero()
{
    VXmlModel model(QUrl(QStringLiteral("http://127.0.0.1:1/xmltest.xsd")));
    // Attached while the model is still empty, so the tester also follows the reset when the root
    // is set and reports broken indexes as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setHeaderLabels({ QStringLiteral("Tag"), QStringLiteral("Value") });
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());

    TestItem* root = makeTree();
    model.setRootItem(root);
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    QCOMPARE(model.itemFromIndex(top), root);
    QCOMPARE(top.data().toString(), QStringLiteral("library"));
    QVERIFY(!model.index(1, 0).isValid());
    // The root item's index is at the top level, so its parent is the invalid index even though
    // the item is a real one.
    QVERIFY(!model.parent(top).isValid());
    QCOMPARE(model.indexFromItem(root), top);

    QCOMPARE(model.rowCount(top), 2);
    const QModelIndex shelfB = model.index(1, 1, top);
    QCOMPARE(shelfB.data().toString(), QStringLiteral("b"));
    // The shelf was taken from column 1, but its parent is the index in column 0, as Qt's models
    // expect.
    QCOMPARE(model.parent(shelfB), top);
    VXmlItem* book = root->child(1)->child(0);
    const QModelIndex bookIndex = model.indexFromItem(book);
    // The last book is reached from the top through row 1, shelf b, and then row 0. Looking it up
    // by item must give the same index.
    QCOMPARE(bookIndex, model.index(0, 0, model.index(1, 0, top)));
    QCOMPARE(model.parent(bookIndex), model.index(1, 0, top));

    // An item of another tree has no index here.
    std::unique_ptr<TestItem> stranger(makeTree());
    QVERIFY(!model.indexFromItem(stranger->child(0)).isValid());
}

void TestVXmlModel::validate_data()
{
    QTest::addColumn<QString>("bookValue");
    QTest::addColumn<bool>("valid");

    QTest::newRow("valid") << QStringLiteral("3") << true;
    QTest::newRow("not a positive integer") << QStringLiteral("three") << false;
    // A number by its form, but not a positive one, so checking the type alone would not be
    // enough.
    QTest::newRow("zero") << QStringLiteral("0") << false;
}

void TestVXmlModel::validate()
{
    QFETCH(QString, bookValue);
    QFETCH(bool, valid);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Not named like the resource, so the local file is the one used.
    const QString path = dir.filePath(QStringLiteral("local.xsd"));
    QVERIFY(QFile::copy(QStringLiteral(":/xsd/xmltest.xsd"), path));
    const QString schemaUrl = QUrl::fromLocalFile(path).toString();

    // The model and the tree name the same local file; the tree's namespace is derived from its
    // folder by makeTree().
    VXmlModel model(QUrl::fromLocalFile(path));
    model.setRootItem(makeTree(schemaUrl, bookValue));
    QCOMPARE(model.isValidXML(), valid);
    if (valid) {
        QVERIFY2(model.validationError().isEmpty(), qPrintable(model.validationError()));
    } else {
        QVERIFY(!model.validationError().isEmpty());
        // The message has to name the offending value, such as "three", so that a user can find it
        // in the document.
        QVERIFY2(model.validationError().contains(bookValue), qPrintable(model.validationError()));
    }
    // The compiled schema is kept; a second check gives the same answer.
    QCOMPARE(model.isValidXML(), valid);
}

void TestVXmlModel::resourceSchemaIsNeverFetched_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("in a folder") << QStringLiteral("/schemas/xmltest.xsd");
    // The namespace is then the bare server address, without a slash.
    QTest::newRow("at the root") << QStringLiteral("/xmltest.xsd");
}

void TestVXmlModel::resourceSchemaIsNeverFetched()
{
    QFETCH(QString, path);
    // The host would hold the schema at the URL, but must never be asked.
    SorvTest::HttpServer server;
    // A server that stays silent still counts connections, so a fetch would be noticed even though
    // it got no reply.
    server.setMode(SorvTest::HttpServer::NeverAnswer);
    QVERIFY(server.start());
    const QString schemaUrl = server.url(path).toString();

    VXmlModel model{ QUrl(schemaUrl) };
    model.setRootItem(makeTree(schemaUrl));
    // Succeeding while the server is silent means that the schema was taken from the resource with
    // the same file name.
    QVERIFY2(model.isValidXML(), qPrintable(model.validationError()));

    // A namespace other than the address in use is refused.
    VXmlModel other{ QUrl(schemaUrl) };
    auto* root = makeTree(schemaUrl);
    // Only the namespace is changed; the schema location still names the same URL, so the refusal
    // is due to the namespace alone.
    root->ns = QStringLiteral("http://example.invalid/xmltest");
    other.setRootItem(root);
    QVERIFY(!other.isValidXML());

    // Pending connections reach the server through the event loop; without this step the counts
    // could be zero just because nothing had been processed yet.
    QCoreApplication::processEvents();
    QCOMPARE(server.connectionCount(), 0);
    QCOMPARE(server.requestCount(), 0);
}

void TestVXmlModel::missingSchemaFailsAtOnce()
{
    SorvTest::HttpServer server;
    server.setMode(SorvTest::HttpServer::NeverAnswer);
    QVERIFY(server.start());
    // No built-in schema has this file name, so nothing can stand in for it and the check has to
    // fail.
    const QUrl schema = server.url(QStringLiteral("/nowhere.xsd"));

    VXmlModel model(schema);
    model.setRootItem(makeTree(schema.toString()));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!model.isValidXML());
    // A generous bound for a slow machine, but short enough to notice a wait for the silent
    // server.
    QVERIFY(timer.elapsed() < 5000);
    // The message names the full URL, so the user can see which schema was wanted.
    QCOMPARE(model.validationError(),
             QStringLiteral("The schema %1 is not available.").arg(schema.toString()));

    QCoreApplication::processEvents();
    QCOMPARE(server.connectionCount(), 0);
}

// Defines main(), which runs the slots in the order of their declaration.
QTEST_MAIN(TestVXmlModel)
#include "tst_vxmlmodel.moc"
