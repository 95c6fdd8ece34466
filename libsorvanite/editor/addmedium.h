#ifndef ADDMEDIUM_H
#define ADDMEDIUM_H

#include "model/sorvanite_global.h"

#include <vdialog.h>

#include <QPersistentModelIndex>
#include <QPointer>

class MediaModel;
class Medium;
class QSortFilterProxyModel;
namespace Ui {
class AddMedium;
}

// Finds a medium of the catalogue by its title, or creates a new one, so that
// it can be attached elsewhere: to a target list (which gets a copy), to a
// parent medium's child list, or read by the caller with selectedMedium().
class LIBSORVANITE_EXPORT AddMedium : public VDialog
{
    Q_OBJECT
public:
    // The child list of the parent medium is the target; new media start
    // with the parent's manufacturer and genre.
    explicit AddMedium(Medium* parentMedium, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit AddMedium(MediaModel* target, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit AddMedium(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AddMedium() override;

    // The clicked medium; it belongs to the dialog and dies with it.
    Medium* selectedMedium() const;

private slots:
    void search();
    void newMedium();
    void addMedium();
    void indexChanged(QModelIndex index);
    // Selects the medium made last once the list shows it.
    void showMade();

private:
    void setup(MediaModel* target);
    // Whether the parent's list holds the medium, other than as taken off.
    bool holdsAlready(const Medium* medium) const;
    // A new child starts with the parent's manufacturer and genre.
    void takeParentKeys(Medium* medium) const;

    QPointer<MediaModel> m_target;
    MediaModel* m_resultModel = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    // Persistent, so that rows moving in the result model cannot make it
    // name another medium.
    QPersistentModelIndex m_current;
    // Made with New and not shown yet.
    QPointer<Medium> m_made;
    unsigned int m_userId = 0;
    QPointer<Medium> m_parentMedium;
    Ui::AddMedium* m_ui = nullptr;
};

#endif
