#ifndef MEDIUMKEYWORDWIDGET_H
#define MEDIUMKEYWORDWIDGET_H

#include "editor/mediumeditwidget.h"

#include <QModelIndex>
#include <QPointer>
#include <QStringList>

#include <memory>

class QCompleter;
class QSqlQueryModel;
class QStringListModel;
class Ui_MediumKeywordWidget;

// The keywords of a medium. Edits change only the widget's own list; store
// carries the result into the medium's keyword list, and the medium writes
// it. Keywords are told apart ignoring case, as the medium does.
class LIBSORVANITE_EXPORT MediumKeywordWidget : public MediumEditWidget
{
    Q_OBJECT
public:
    explicit MediumKeywordWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MediumKeywordWidget() override;

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

private slots:
    void addKeyword();
    void removeKeyword();
    void selectedKeyword(QModelIndex index);

private:
    // Every stored keyword, read again on the default connection.
    void readCompletions();
    bool listShows(const QString& keyword) const;

    QPointer<Medium> m_medium;
    QSqlQueryModel* m_completions = nullptr;
    QCompleter* m_completer = nullptr;
    std::unique_ptr<QStringListModel> m_list;
    // The medium's keywords as last taken over (at setMedium or the last
    // successful store), and what the remove button took out since.
    QStringList m_loaded;
    QStringList m_removed;
    QModelIndex m_selected;
    std::unique_ptr<Ui_MediumKeywordWidget> ui;
};

#endif
