#include "booksearchwidget.h"

#include "books.h"
#include "ui_booksearchwidget.h"

BookSearchWidget::BookSearchWidget(QWidget* parent, Qt::WindowFlags flags)
    : SearchDetailsWidget(parent, flags)
    , ui(new Ui::BookSearchWidget)
{
    ui->setupUi(this);
    // Books run to thousands of pages; the form's default limit of 99 would
    // make most of them unsearchable by size.
    ui->pagesEdit->setRange(0, 10000);
    connect(ui->pubPlaceEdit, &QLineEdit::returnPressed, this, &SearchDetailsWidget::startSearchByPass);
    connect(ui->pubDateEdit, &QDateEdit::dateChanged, this, &BookSearchWidget::dateChanged);
}

BookSearchWidget::~BookSearchWidget()
{
    delete ui;
}

QString BookSearchWidget::searchTable()
{
    return Books::group() + QStringLiteral("_viewbooks");
}

QString BookSearchWidget::condition(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("<=");
    case 1:
        return QStringLiteral(">=");
    default:
        return QStringLiteral("=");
    }
}

void BookSearchWidget::dateChanged(QDate date)
{
    m_date = date;
}

QList<SqlConstraint> BookSearchWidget::constraints()
{
    QList<SqlConstraint> list;
    auto add = [&list](const QString& text, const QVariant& value) {
        SqlConstraint c;
        c.setConstraint(text);
        c.addBindValue(value);
        list.append(c);
    };
    if (ui->editionEdit->value() > 0)
        add(QStringLiteral("edition") + condition(ui->editionModeEdit->currentIndex()) + QLatin1Char('?'),
            ui->editionEdit->value());
    if (ui->pagesEdit->value() > 0)
        add(QStringLiteral("pages") + condition(ui->pageModeEdit->currentIndex()) + QLatin1Char('?'),
            ui->pagesEdit->value());
    if (!ui->pubPlaceEdit->text().isEmpty())
        add(QStringLiteral("publicationPlace=?"), ui->pubPlaceEdit->text());
    // The date counts only once the user has touched the field.
    if (m_date.isValid())
        add(QStringLiteral("publicationDate") + condition(ui->pubDateModeEdit->currentIndex()) + QLatin1Char('?'),
            m_date);
    return list;
}
