#ifndef MEDIUMMINWIDGET_H
#define MEDIUMMINWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QList>
#include <QModelIndex>
#include <QPointer>

#include <memory>

class MediumMIN;
class Ui_MediumMinWidget;

// The MINs of a medium as a table of its own MIN model. New rows and removal
// marks go into that model at once; the medium writes them in its store,
// which the editor does not reach while a typed number is wrong.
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
    void numberTyped(const QModelIndex& index);

private:
    void init();
    // The warning for the first number typed here whose check character is
    // wrong, else empty.
    QString wrongNumber() const;

    QPointer<Medium> m_medium;
    // The MINs the user typed a number into since the medium was set.
    QList<QPointer<MediumMIN>> m_typed;
    std::unique_ptr<Ui_MediumMinWidget> ui;
};

#endif
