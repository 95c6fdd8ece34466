#ifndef MEDIUMFILESWIDGET_H
#define MEDIUMFILESWIDGET_H

#include "editor/mediumeditwidget.h"

#include <vfileinfo.h>

#include <QList>
#include <QMap>
#include <QPointer>

#include <memory>

class QListWidgetItem;
class Ui_MediumFilesWidget;

// The files attached to a medium, listed by name. Files are reached only
// through the file service; store carries the attached and detached files
// into the medium's list, and the medium writes it.
class LIBSORVANITE_EXPORT MediumFilesWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumFilesWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumFilesWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void addFile();
    void removeFile();
    void openFile(QListWidgetItem* item);
    void openFile();

private:
    void askForService();

    QPointer<Medium> m_medium;
    // Each row stands for the file of its text; of several files with one
    // name the last one put in is kept.
    QMap<QString, VFileInfo> m_files;
    // Kept across stores of one medium: a store skips what the medium no
    // longer lists.
    QList<VFileInfo> m_removed;
    std::unique_ptr<Ui_MediumFilesWidget> ui;
};

#endif
