#ifndef LOANITEM_H
#define LOANITEM_H

#include "model/sorvanite_global.h"

#include <vobject.h>
#include <vunsurecommit.h>

#include <QDate>
#include <QList>
#include <QString>

enum class LoanField;
class QSqlQuery;
class QSqlRecord;
class VStoreAttempt;

// One row of "sorvanite_loanedmaterials": a medium lent by its owner to a
// recipient. It knows which state the logged-in user may set next and writes
// itself with one INSERT or UPDATE, merged with what another user stored in
// the row since it was loaded here.
//
// States: 0 prepared (no row in "sorvanite_loanstati"), 1 requested,
// 2 denied, 3 loaned, 4 return requested, 5 returned, 6 request canceled.
class LIBSORVANITE_EXPORT LoanItem : public VObject
{
    Q_OBJECT
public:
    enum State : unsigned int {
        Prepared = 0,
        Requested = 1,
        Denied = 2,
        Loaned = 3,
        ReturnRequested = 4,
        Returned = 5,
        Canceled = 6
    };

    explicit LoanItem(QObject* parent = nullptr);

    unsigned int material() const { return m_material; }
    QString materialTitle() const { return m_materialTitle; }
    unsigned int owner() const { return m_owner; }
    QString ownerUserName() const { return m_ownerUserName; }
    unsigned int recipient() const { return m_recipient; }
    unsigned int status() const { return m_status; }
    QDate loanedUntil() const { return m_loanedUntil; }
    QDate lastChange() const { return m_lastChange; }
    unsigned int row() const { return m_row; }
    bool modified() const { return m_modified; }
    // Storable: a medium, an owner and a recipient other than the owner.
    bool isValid() const;
    bool loanFinished() const;

    void setMaterial(unsigned int material);
    void setLastChange(const QDate& date);
    void setRow(unsigned int row);
    void setOwnerUserName(const QString& userName);
    // The medium's title, which a refused store names; load() reads it.
    void setMaterialTitle(const QString& title);
    void setLoggedInUser(unsigned int user);
    // With lookUp the owner's login name is read from the users table.
    void setOwner(unsigned int owner, bool lookUp);

    // Guarded setters: unless forced they apply the loan rules for the
    // logged-in user and return false, changing nothing, when he may not.
    bool setRecipient(unsigned int recipient, bool force);
    bool setStatus(unsigned int state, bool force);
    bool setLoanedUntil(const QDate& date, bool force);

    unsigned int loggedInUser() const;
    QList<unsigned int> validStatis() const;

    bool load(const QSqlRecord& record);
    // Writes the loan when modified and tells the user when it could not;
    // information() tells how an earlier store whose answer was lost ended.
    bool store();

    bool operator==(const LoanItem& other) const;
    bool operator!=(const LoanItem& other) const { return !(*this == other); }

signals:
    void changed();

public slots:
    void setModified(bool mod);
    void setModified();

private:
    // The loan's fields as its row holds them.
    struct StoredLoan
    {
        unsigned int row = 0;
        unsigned int status = Prepared;
        QDate until;
        QDate lastChange;
    };

    bool storeTry(VStoreAttempt& attempt);
    bool insertRow(VStoreAttempt& attempt);
    bool updateRow(VStoreAttempt& attempt);
    bool takeStored(VStoreAttempt& attempt, unsigned int row);
    void applyStored(const StoredLoan& stored, unsigned int savedStatus, const QDate& savedUntil);
    static QString fieldName(LoanField field);
    bool conflict(VStoreAttempt& attempt, LoanField field);
    bool removed(VStoreAttempt& attempt);
    bool sqlFailure(VStoreAttempt& attempt, const QSqlQuery& failed);
    static StoredLoan storedLoan(const QSqlQuery& query);

    // An owner without login name is somebody who does not use the program:
    // any logged-in user acts for him.
    bool ownerLogsIn() const { return !m_ownerUserName.isEmpty(); }

    unsigned int m_material = 0;
    QString m_materialTitle;
    unsigned int m_owner = 0;
    QString m_ownerUserName;
    unsigned int m_row = 0;
    unsigned int m_recipient = 0;
    unsigned int m_status = Prepared;
    mutable unsigned int m_loggedInUser = 0;
    QDate m_loanedUntil;
    QDate m_lastChange;
    bool m_modified = false;
    // The row's state and due date when this item last read or wrote it:
    // what another user changed since is told from what this user did.
    bool m_storedKnown = false;
    unsigned int m_storedStatus = Prepared;
    QDate m_storedUntil;
    // A store whose commit went unanswered, settled before the next one.
    VUnsureCommit m_unsureCommit;
};

#endif
