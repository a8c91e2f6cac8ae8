// Framework-private: the Qt widgets behind owner-drawn controls; they paint by asking their
// parent with WM_DRAWITEM.
#pragma once

#include <QAbstractButton>
#include <QFrame>

#include "ui/framework/oxTypes.h"

class oxOwnerButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A frame with a text of its own (owner-drawn statics).
class oxTextHolder : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
    QString text() const { return text_; }
    void setText(const QString& text) { text_ = text; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// Builds the drawing record for an owner-drawn control and sends WM_DRAWITEM to its parent.
void oxSendDrawItem(QWidget* control, UINT controlType, UINT state);
