#ifndef MEDIUMCHILDSWIDGET_H
#define MEDIUMCHILDSWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QModelIndex>
#include <QPointer>

class MediaModel;
class Medium;
class VListAddButton;
class VListRemoveButton;
class VTableView;

// The media a medium contains, such as the tracks of a disc. Children are
// picked with the add-medium dialog and marked for removal here; the medium's
// store links and unlinks them.
class LIBSORVANITE_EXPORT MediumChildsWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumChildsWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void addMedium();
    void addMedium(uint mediumId);
    void removeMedium();
    void selectMedium(QModelIndex index);

private:
    void updateButtons();

    // Both belong to the medium, which may go while the widget shows it.
    QPointer<Medium> m_medium;
    QPointer<MediaModel> m_childs;
    QModelIndex m_selected;
    VTableView* m_view = nullptr;
    VListAddButton* m_addButton = nullptr;
    VListRemoveButton* m_removeButton = nullptr;
};

#endif
