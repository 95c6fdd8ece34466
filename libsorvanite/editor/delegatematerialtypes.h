#ifndef DELEGATEMATERIALTYPES_H
#define DELEGATEMATERIALTYPES_H

#include "model/sorvanite_global.h"

#include <QMap>
#include <QStyledItemDelegate>

// Paints a material-type id as the display name that the media-type plug-in
// gives its type. The names are read once, when the delegate is made.
class LIBSORVANITE_EXPORT DelegateMaterialTypes : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit DelegateMaterialTypes(QWidget* parent = nullptr);
    ~DelegateMaterialTypes() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The name painted, so that a column sized to its contents or sorted by
    // what it shows goes by the names rather than the ids.
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    // The display name painted for an id: the first in name order, else "Unkown".
    QString displayName(unsigned int id) const;

private:
    QMap<QString, unsigned int> m_types;
};

#endif
