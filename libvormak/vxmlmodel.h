#ifndef VXMLMODEL_H
#define VXMLMODEL_H

#include "vabstractitemmodel.h"
#include "vxmlparseritem.h"

#include <QDomDocument>
#include <QMap>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QXmlSchema;
class VXmlItem;

// An item model over a tree of VXmlItem. The root item is the single row 0
// of the top level. The model, its schema and its items belong to the thread
// that made them.
class LIBVORMAK_EXPORT VXmlModel : public VAbstractItemModel
{
    Q_OBJECT
public:
    explicit VXmlModel(const QUrl& schema, QObject* parent = nullptr);
    ~VXmlModel() override;

    // Keyed by the lower-cased tag; a later factory for the same tag wins.
    void registerParser(const QString& tagName, VXmlParserItem::Factory factory);

    // Takes ownership and deletes the previous root.
    void setRootItem(VXmlItem* root);
    VXmlItem* rootItem() const;

    // Null when there is no root or it cannot be written.
    QDomDocument save() const;
    // Replaces the tree; on failure the model is empty and loadError() says
    // why. A document past the limits of VXmlGuard is refused unread.
    bool load(const QByteArray& data);
    QString loadError() const;

    // Checks save() against the schema; the schema is never fetched.
    bool isValidXML() const;
    QString validationError() const;

    VXmlItem* itemFromIndex(const QModelIndex& index) const;
    QModelIndex indexFromItem(VXmlItem* item, int column = 0) const;

    void setHeaderLabels(const QStringList& labels);
    QStringList headerLabels() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    bool compileSchema() const;

    QUrl m_schemaUrl;
    QMap<QString, VXmlParserItem*> m_parsers;
    VXmlItem* m_root = nullptr;
    QStringList m_headerLabels;
    QString m_loadError;
    mutable QString m_validationError;
    mutable QXmlSchema* m_schema = nullptr;
    mutable bool m_schemaTried = false;
    mutable QString m_schemaError;
    QNetworkAccessManager* m_noFetch;
};

#endif
