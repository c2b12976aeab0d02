// The text field of every SDK window: grey text while empty (so the placeholder shows grey), black
// once something is typed. Its style sheet is replaced on every change of text.
#pragma once

#include <QLineEdit>

class MyLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    static const QString kEmptyStyle;
    static const QString kFilledStyle;

    explicit MyLineEdit(QWidget* parent = nullptr);

public slots:
    void slotLineEditChanged(const QString& text);
};
