#ifndef RESULTSUMMARY_H
#define RESULTSUMMARY_H

#include <vwidget.h>

#include <QList>
#include <QModelIndex>
#include <QPointer>

#include "ui_resultsummary.h"

class CheckManufacturers;
class MediaModel;
class MediaPlugin;
class Medium;
class QMenu;
class QSignalMapper;
class QSortFilterProxyModel;
class QTimer;
class QToolButton;
class ShoppingCart;
class VAction;
class VToolBar;

// The central table of search results with its tool bar and context menu.
// It owns the model it shows and deletes it when the next one arrives.
class ResultSummary : public VWidget, private Ui_ResultSummary
{
    Q_OBJECT
public:
    explicit ResultSummary(QList<MediaPlugin*> mediaPlugins, QWidget* parent = nullptr,
                           Qt::WindowFlags flags = Qt::WindowFlags());
    ~ResultSummary() override;

    void init(ShoppingCart* cart);
    void setResultset(MediaModel* model);

    int enableActions() override;

public slots:
    bool save(QFile* file, QString& error) override;
    void save();
    bool fileNew(QString& error) override;
    bool reload(QString& error) override;

private slots:
    void addNew(QString translatedType);
    void addSelected();
    void edit();
    void buy();
    void indexChanged(QModelIndex index);
    void doubleClicked(QModelIndex index);
    void contextMenu(QPoint pos);
    void exportMedias();
    void loanManager();
    void ownerManager();
    void startCheckManufacturer();
    void stopCheckManufacturer();
    void openFile(QString uniqueId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startCheckManufacturerTimer();
    void stretchTitleColumn();
    // True when the dialog ended accepted.
    template <class Dialog>
    bool runMediumDialog(Medium* medium);
    void followOwners(Medium* medium);
    QList<QModelIndex> selectedSourceRows() const;

    QModelIndex currentIndex;
    QList<MediaPlugin*> mediaPlugins;
    MediaModel* model = nullptr;
    QSortFilterProxyModel* proxy = nullptr;
    unsigned int currentUserId = 0;
    VAction* newAction = nullptr;
    VAction* addSelectedAction = nullptr;
    VAction* editAction = nullptr;
    VAction* buyAction = nullptr;
    VAction* exportAction = nullptr;
    VAction* loanAction = nullptr;
    VAction* ownerAction = nullptr;
    // The main window takes the tool bar in and may delete it first.
    QPointer<VToolBar> toolBar;
    QPointer<ShoppingCart> cart;
    QMenu* kindMenu = nullptr;
    QToolButton* newButton = nullptr;
    QAction* newButtonEntry = nullptr;
    QStringList kindNames;
    QSignalMapper* kindMapper = nullptr;
    QSignalMapper* fileMapper = nullptr;
    QTimer* checkTimer = nullptr;
    CheckManufacturers* checkThread = nullptr;
    // The close handling has run since the table was last shown, so that
    // destroying a closed table does not offer its media a second time.
    bool closeHandled = false;
};

#endif
