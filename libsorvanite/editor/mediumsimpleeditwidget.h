#ifndef MEDIUMSIMPLEEDITWIDGET_H
#define MEDIUMSIMPLEEDITWIDGET_H

#include "editor/mediumeditwidget.h"
#include "model/medium.h"

#include <QPointer>

class QLabel;
class QSqlQueryModel;

// An editor field for one Qt property of the medium: a label and one control.
class LIBSORVANITE_EXPORT MediumSimpleEditWidget : public MediumEditWidget
{
    Q_OBJECT
    Q_PROPERTY(QString labelText READ labelText WRITE setLabelText)
public:
    enum EditWidgetType { SpinBox = 0, DateEdit = 1, TimeEdit = 2, LineEdit = 3, PlainTextEdit = 4, CheckBox = 5 };
    Q_ENUM(EditWidgetType)

    // The property name is held as a pointer: it must outlive the widget
    // (a string literal does).
    MediumSimpleEditWidget(EditWidgetType type, const QString& label, const char* property,
                           QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMedium(Medium* medium) override;
    bool store(bool inTransaction) override;

    QWidget* editWidget() const { return m_edit; }
    const char* propertyName() const { return m_property; }
    // What the control holds now, put into the medium or not.
    QVariant shownValue() const { return controlValue(); }
    QString labelText() const;
    void setLabelText(const QString& text);
    bool addSearchButton(const char* member);

protected:
    Medium* medium() const { return m_medium; }
    // Runs statement on the default connection into model and, on the first
    // successful call, puts a case-insensitive completer over it on the line
    // edit. Without a connection nothing happens and a later call tries again.
    void loadLineCompleter(QSqlQueryModel*& model, const QString& statement);

private:
    bool hasProperty() const;
    QVariant controlValue() const;

    const char* m_property;
    QLabel* m_label = nullptr;
    EditWidgetType m_type;
    QWidget* m_edit = nullptr;
    QPointer<Medium> m_medium;
};

#endif
