#ifndef VSETUPWIZARD_H
#define VSETUPWIZARD_H

#include "vormak.h"

#include <QList>
#include <QPair>
#include <QWizard>

class VSetupWizardObject;
class VSetupWizardWidget;

// Runs the pages of set-up wizard objects in order. Leaving a page asks its
// object to finish it; a page that does not finish stays. The objects stay
// the caller's.
class LIBVORMAK_EXPORT VSetupWizard : public QWizard
{
    Q_OBJECT
public:
    explicit VSetupWizard(const QList<VSetupWizardObject*>& objects, QWidget* parent = nullptr);

    // True when no object belongs to a database schema newer than this
    // program or one that its schema refuses to change (VSqlInit::Refused);
    // otherwise refusal receives the text to show and no page may run.
    static bool checkNewer(const QList<VSetupWizardObject*>& objects, QString* refusal);

    bool hasPages() const;
    QList<QPair<int, QString>> messages() const;

public slots:
    void errorByPass(const QString& text);
    void warningByPass(const QString& text);
    void informationByPass(const QString& text);

protected:
    bool validateCurrentPage() override;

private:
    void addMessage(int type, const QString& text);

    QList<QPair<int, QString>> m_messages;
    int m_pageCount = 0;
};

#endif
