#ifndef SEARCHWIDGET_H
#define SEARCHWIDGET_H

#include <vwidget.h>

#include <QList>
#include <QMap>
#include <QPointer>

#include "ui_searchwidget.h"

class MINValidator;
class MediaModel;
class MediaPlugin;
class QShortcut;
class QSqlQueryModel;
class ResultSummary;
class SearchPlugin;
class ShoppingCart;
class SqlConstraint;
class VQueryThread;

// The search dock: turns the form into search conditions and a model of
// media, which it hands to the one result table and loads on its own query
// thread.
class SearchWidget : public VWidget, public Ui::SearchWidget
{
    Q_OBJECT
public:
    explicit SearchWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~SearchWidget() override;

    void init(QList<MediaPlugin*> mediaPlugins, QList<SearchPlugin*> searchPlugins, ShoppingCart* cart);

private slots:
    void typeChanged(QString text);
    void search();
    void reloadForeignKeys();
    void setupQueryThread();
    void showBarcodeWidget();

private:
    void connectModel(QObject* model);
    // The steps of search(), in their order.
    SqlConstraint personsCondition() const;
    SqlConstraint numberCondition();
    SqlConstraint keywordsCondition() const;
    int searchedUser() const;
    void appendStatusCondition(QList<SqlConstraint>& conditions, int user) const;
    MediaModel* newResultModel();
    void showResults(MediaModel* model);
    void loadResults(MediaModel* model, const QList<SqlConstraint>& conditions, int user);
    void rememberSearch(const QList<QWidget*>& usedFields);

    QList<MediaPlugin*> mediaPlugins;
    // Shops can be unloaded while the dock lives; a gone one is skipped.
    QList<QPointer<SearchPlugin>> searchPlugins;
    QMap<int, QString> users;
    unsigned int currentUserId = 0;
    ShoppingCart* cart = nullptr;
    QList<QSqlQueryModel*> foreignKeyModels;
    QSqlQueryModel* manufacturersModel = nullptr;
    QSqlQueryModel* genresModel = nullptr;
    VQueryThread* queryThread = nullptr;
    QPointer<ResultSummary> resultSummary;
    MINValidator* minValidator = nullptr;
    QShortcut* barcodeShortcut = nullptr;
    // The model last handed to the result table, which owns it.
    QPointer<MediaModel> lastModel;
};

#endif
