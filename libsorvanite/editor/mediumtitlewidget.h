#ifndef MEDIUMTITLEWIDGET_H
#define MEDIUMTITLEWIDGET_H

#include "editor/mediumsimpleeditwidget.h"

class QLineEdit;
class QSqlQueryModel;

// The title of a medium, completed from the stored titles and held to the
// width of its column.
class LIBSORVANITE_EXPORT MediumTitleWidget : public MediumSimpleEditWidget
{
    Q_OBJECT
public:
    explicit MediumTitleWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Loads or reloads the completer's titles.
    void loadCompleter();

    static constexpr int MaxLength = 120;

public slots:
    void checkLength();

private:
    QLineEdit* m_lineEdit = nullptr;
    QSqlQueryModel* m_completerModel = nullptr;
};

#endif
