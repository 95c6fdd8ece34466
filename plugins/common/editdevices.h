#ifndef EDITDEVICES_H
#define EDITDEVICES_H

#include "widgets/editdialog.h"

class DetailsWidgetNameDesc;
class QSqlQueryModel;

// The carrier devices of one plug-in group ("cds", "movies"): its table
// is the group followed by "_devices".
class EditDevices : public EditDialog
{
    Q_OBJECT

public:
    EditDevices(const QString& group, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    EditDevices(const QString& group, const QString& preset, QWidget* parent = nullptr,
                Qt::WindowFlags flags = Qt::WindowFlags());
    ~EditDevices() override;

    unsigned int selectedId() const;
    QString selectedName() const;

protected slots:
    void store() override;

private:
    void init(const QString& preset);
    QString table() const;

    QString m_group;
    QSqlQueryModel* m_model = nullptr;
    DetailsWidgetNameDesc* m_details = nullptr;
    int m_nameColumn = -1;
    int m_descriptionColumn = -1;
};

#endif
