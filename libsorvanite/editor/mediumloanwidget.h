#ifndef MEDIUMLOANWIDGET_H
#define MEDIUMLOANWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>

class LoanModel;
class QPushButton;
class VTableView;

// The loan page of the medium editor: the loans of the medium beside one
// button per loan state, which sets that state on the loan last clicked.
class LIBSORVANITE_EXPORT MediumLoanWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumLoanWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // For a name of "sorvanite_loanstati": its display name, the caption of
    // the button that sets it and its description; empty for other names.
    static QStringList statiMap(const QString& name);

    void setMedium(Medium* medium) override;
    // Writes every loan of the medium at once; the argument is not used.
    bool store(bool inTransaction) override;
    QString ownRowsName() const override;

private slots:
    void selectionChanged(const QModelIndex& index);
    void changeState();

private:
    Medium* m_medium = nullptr;
    LoanModel* m_model = nullptr;
    // Kept persistent: a loan may leave the model while it is selected.
    QPersistentModelIndex m_current;
    unsigned int m_loggedInUser = 0;
    QList<QPushButton*> m_buttons;
    VTableView* m_view = nullptr;
};

#endif
