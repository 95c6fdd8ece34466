#ifndef MEDIUMMINWIDGET_H
#define MEDIUMMINWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QModelIndex>
#include <QPointer>

#include <memory>

class Ui_MediumMinWidget;

// The MINs of a medium as a table of its own MIN model. New rows and removal
// marks go into that model at once; the medium writes them in its store.
class LIBSORVANITE_EXPORT MediumMinWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumMinWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumMinWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void newMIN();
    void removeMIN();
    void newMINType();
    void selectionChanged(QModelIndex index);

private:
    void init();

    QPointer<Medium> m_medium;
    std::unique_ptr<Ui_MediumMinWidget> ui;
};

#endif
