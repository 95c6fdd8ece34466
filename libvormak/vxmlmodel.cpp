/*
 * Presents a tree of XML items as a Qt item model, reads and writes it through a DOM document, and
 * checks the written form against an XML schema. load() parses the bytes, picks a registered
 * parser by the root tag and keeps the item that parser returns; save() lets the root item write
 * itself back. isValidXML() compiles the schema on first use and validates what save() produces.
 * Model indexes carry raw item pointers, so the tree is replaced between beginResetModel() and
 * endResetModel().
 */
#include "vxmlmodel.h"
#include "vxmlguard.h"
#include "vxmlitem.h"

#include <QAbstractMessageHandler>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QXmlSchema>
#include <QXmlSchemaValidator>

namespace {

// QtXmlPatterns follows xsi:schemaLocation and xs:include on its own. Every
// such fetch is turned into a missing resource, so that validation never
// waits on the network.
class NoFetchAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest&, QIODevice* outgoing) override
    {
        // The requested address is dropped while the operation and the body pass unchanged. Going
        // through the base class still hands the caller an ordinary reply object, which then
        // reports the failure.
        return QNetworkAccessManager::createRequest(
            op, QNetworkRequest(QUrl(QStringLiteral("qrc:/xsd/.never-fetched"))), outgoing);
    }
};

// Keeps the messages off stderr; only errors make up the text.
class ValidationMessages : public QAbstractMessageHandler
{
public:
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

protected:
    void handleMessage(QtMsgType type, const QString& description, const QUrl&,
                       const QSourceLocation& location) override
    {
        if (type == QtWarningMsg || type == QtDebugMsg || type == QtInfoMsg)
            return;
        QString plain = description;
        // Qt hands the description over as markup. The tags must go before the entities are
        // decoded, or a quoted element name such as &lt;disc&gt; would turn into a tag and be
        // removed with them.
        plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        // The ampersand comes last: decoded first, &amp;lt; would become &lt; and then <, although
        // the text meant a literal &lt;.
        plain.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        plain = plain.trimmed();
        if (!location.isNull())
            plain = VXmlModel::tr("Line %1, column %2: %3").arg(location.line()).arg(location.column()).arg(plain);
        m_lines.append(plain);
    }

private:
    QStringList m_lines;
};

}

VXmlModel::VXmlModel(const QUrl& schema, QObject* parent)
    : VAbstractItemModel(parent), m_schemaUrl(schema), m_noFetch(new NoFetchAccessManager(this))
{
}

VXmlModel::~VXmlModel()
{
    // The compiled schema holds a pointer to m_noFetch. That manager is a child object, deleted
    // later by the QObject destructor, so it outlives the schema.
    delete m_root;
    delete m_schema;
    qDeleteAll(m_parsers);
}

void VXmlModel::registerParser(const QString& tagName, VXmlParserItem::Factory factory)
{
    const QString key = tagName.toLower();
    // take() gives null for a new key, and deleting null does nothing. "Disc" and "DISC" share the
    // key "disc", so the second registration replaces the first instead of leaking it.
    delete m_parsers.take(key);
    m_parsers.insert(key, new VXmlParserItem(tagName, factory));
}

void VXmlModel::setRootItem(VXmlItem* root)
{
    beginResetModel();
    // Setting the current root again must not delete it; views are still reset, which shows
    // changes made inside the tree. A null root empties the model.
    if (root != m_root) {
        delete m_root;
        m_root = root;
    }
    endResetModel();
}

VXmlItem* VXmlModel::rootItem() const
{
    return m_root;
}

QDomDocument VXmlModel::save() const
{
    if (!m_root)
        return QDomDocument();
    QDomDocument document;
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement element = document.createElement(m_root->tagName());
    document.appendChild(element);
    // A root that fails halfway leaves a partial tree in the document, so a null document is
    // returned in its place.
    if (!m_root->save(element))
        return QDomDocument();
    return document;
}

bool VXmlModel::load(const QByteArray& data)
{
    beginResetModel();
    // The old tree goes before parsing starts, and the pointer is cleared at once, so each failure
    // below leaves an empty model rather than the former content.
    delete m_root;
    m_root = nullptr;
    m_loadError.clear();
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    // A refusal is reported by its message alone, while a syntax error also has a position to
    // show.
    const VXmlGuard::ParseResult parsed = VXmlGuard::parse(data, &document, false, &message, &line, &column);
    if (parsed == VXmlGuard::Refused) {
        m_loadError = message;
    } else if (parsed == VXmlGuard::NotWellFormed) {
        m_loadError = tr("Line %1, column %2: %3").arg(line).arg(column).arg(message);
    } else {
        const QDomElement element = document.documentElement();
        // The tag is lower-cased to match the keys of registerParser(). An unknown tag yields no
        // parser and leaves m_root null, which ends in the same error as an element its parser
        // could not read. The whole parser map is passed on for the nested elements.
        if (const VXmlParserItem* parser = m_parsers.value(element.tagName().toLower()))
            m_root = parser->load(element, nullptr, m_parsers);
        if (!m_root)
            m_loadError = tr("The document does not have the expected elements.");
    }
    endResetModel();
    return m_root != nullptr;
}

QString VXmlModel::loadError() const
{
    return m_loadError;
}

bool VXmlModel::compileSchema() const
{
    // One attempt is made per model. A failed one is remembered too: m_schema stays null and
    // m_schemaError keeps the reason for later calls.
    if (m_schemaTried)
        return m_schema != nullptr;
    m_schemaTried = true;

    // Our own copy of a schema travels as a resource named like the published one.
    QString path;
    // Only the file name counts here, so a schema address ending in /a/b.xsd is sought as
    // :/xsd/b.xsd. That resource wins over a local file; any other address leaves the path empty
    // and is reported as not available.
    const QString name = QFileInfo(m_schemaUrl.path()).fileName();
    if (!name.isEmpty() && QFile::exists(QStringLiteral(":/xsd/") + name))
        path = QStringLiteral(":/xsd/") + name;
    else if (m_schemaUrl.isLocalFile())
        path = m_schemaUrl.toLocalFile();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_schemaError = tr("The schema %1 is not available.").arg(m_schemaUrl.toString());
        return false;
    }
    QByteArray bytes = file.readAll();

    // The schema's namespace follows the server address in use.
    // QUrl keeps the root path's slash, so an address without a path would
    // gain one here.
    QString base = m_schemaUrl.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).toString();
    // A server schema at /a/x.xsd leaves a base ending in /a, and one at /x.xsd a base ending with
    // the host.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    bytes.replace("%BASE%", base.toUtf8());

    ValidationMessages messages;
    auto* schema = new QXmlSchema;
    schema->setMessageHandler(&messages);
    schema->setNetworkAccessManager(m_noFetch);
    // The address serves as the base for relative references inside the schema. Both the handler
    // and the access manager have to be set before this call, since loading already reports
    // messages and may try to fetch.
    if (!schema->load(bytes, m_schemaUrl) || !schema->isValid()) {
        delete schema;
        m_schemaError = messages.text();
        if (m_schemaError.isEmpty())
            m_schemaError = tr("The schema %1 is not valid.").arg(m_schemaUrl.toString());
        return false;
    }
    // The handler lives on this function's stack while the schema is kept, so it has to be
    // detached before returning.
    schema->setMessageHandler(nullptr);
    m_schema = schema;
    return true;
}

bool VXmlModel::isValidXML() const
{
    m_validationError.clear();
    if (!compileSchema()) {
        m_validationError = m_schemaError;
        return false;
    }
    // What gets checked is the document as it would be written now, including edits since load().
    const QDomDocument document = save();
    if (document.isNull()) {
        m_validationError = tr("The document could not be written.");
        return false;
    }

    ValidationMessages messages;
    QXmlSchemaValidator validator(*m_schema);
    validator.setMessageHandler(&messages);
    validator.setNetworkAccessManager(m_noFetch);
    // The text is indented by one space per level, so line numbers in the messages count in this
    // output and not in the bytes given to load().
    if (validator.validate(document.toByteArray(1)))
        return true;
    m_validationError = messages.text();
    if (m_validationError.isEmpty())
        m_validationError = tr("The document does not match the schema %1.").arg(m_schemaUrl.toString());
    return false;
}

QString VXmlModel::validationError() const
{
    return m_validationError;
}

VXmlItem* VXmlModel::itemFromIndex(const QModelIndex& index) const
{
    // An index of another model, such as a proxy, carries a pointer that is no VXmlItem and must
    // not be cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<VXmlItem*>(index.internalPointer());
}

QModelIndex VXmlModel::indexFromItem(VXmlItem* item, int column) const
{
    if (!item || !m_root || column < 0 || column >= columnCount())
        return QModelIndex();
    // Only items of this tree have an index.
    const VXmlItem* top = item;
    // The climb ends at the root, or at the top of a detached tree, whose items get an invalid
    // index.
    while (top != m_root && top->parent())
        top = top->parent();
    if (top != m_root)
        return QModelIndex();
    return createIndex(item == m_root ? 0 : item->row(), column, item);
}

void VXmlModel::setHeaderLabels(const QStringList& labels)
{
    // The number of labels sets the number of columns, so views need a full reset and not just new
    // header texts.
    beginResetModel();
    m_headerLabels = labels;
    endResetModel();
}

QStringList VXmlModel::headerLabels() const
{
    return m_headerLabels;
}

QModelIndex VXmlModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columnCount() || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 && m_root ? createIndex(0, column, m_root) : QModelIndex();
    VXmlItem* item = itemFromIndex(parent);
    VXmlItem* child = item ? item->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex VXmlModel::parent(const QModelIndex& index) const
{
    VXmlItem* item = itemFromIndex(index);
    // The root is a top-level row for the views, so its parent is the invalid index.
    if (!item || item == m_root)
        return QModelIndex();
    VXmlItem* parent = item->parent();
    if (!parent)
        return QModelIndex();
    // Parents are reported in column 0, the one column for which rowCount() gives children. The
    // root is row 0 here as in index(), or the two would disagree.
    return createIndex(parent == m_root ? 0 : parent->row(), 0, parent);
}

int VXmlModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    if (parent.column() > 0)
        return 0;
    VXmlItem* item = itemFromIndex(parent);
    return item ? item->rowCount() : 0;
}

int VXmlModel::columnCount(const QModelIndex&) const
{
    // Without labels there is still one column, so that the tree can be shown; three labels give
    // three.
    return qMax(1, m_headerLabels.size());
}

QVariant VXmlModel::data(const QModelIndex& index, int role) const
{
    VXmlItem* item = itemFromIndex(index);
    return item ? item->data(index.column(), role) : QVariant();
}

QVariant VXmlModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < m_headerLabels.size())
        return m_headerLabels.at(section);
    // Sections without a label fall back to Qt's default, the section number counted from 1.
    return QAbstractItemModel::headerData(section, orientation, role);
}
