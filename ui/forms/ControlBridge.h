// The Qt side of a control: widgets that forward painting, geometry, mouse
// and window events to the control that owns them.
#pragma once

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QWidget>

#include "ui/forms/Controls.h"

// Entry points of the widget-to-control forwarding (a friend of the controls).
class ControlBridge {
public:
    static void paint(TControl* c) { c->paintWidget(); }
    static bool paintsItself(const TControl* c) { return c->PaintsItself(); }
    static void resized(TControl* c);
    static void mousePressed(TControl* c, QMouseEvent* e);
    static void mouseReleased(TControl* c, QMouseEvent* e);
    static void mouseDoubleClicked(TControl* c, QMouseEvent* e);
    // Forms: closing (false: refused), first show, activation.
    static bool closing(TControl* c);
    static void shown(TControl* c);
    static void moved(TControl* c);
};

// The link from a widget back to its control; the control clears it before
// it goes.
struct ControlLink {
    explicit ControlLink(TControl* c) : control(c) {}
    virtual ~ControlLink() = default;
    TControl* control;
};

// The control a widget presents, if any.
inline TControl* ControlOfWidget(QWidget* widget) {
    auto* link = dynamic_cast<ControlLink*>(widget);
    return link ? link->control : nullptr;
}

// Forwards the events of a Qt widget class to its control.
template <class Base> class BridgedWidget : public Base, public ControlLink {
public:
    template <class... Args>
    explicit BridgedWidget(TControl* c, Args&&... args)
        : Base(std::forward<Args>(args)...), ControlLink(c) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        if (control && ControlBridge::paintsItself(control))
            ControlBridge::paint(control);
        else
            Base::paintEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        Base::resizeEvent(e);
        if (control)
            ControlBridge::resized(control);
    }
    void moveEvent(QMoveEvent* e) override {
        Base::moveEvent(e);
        if (control)
            ControlBridge::moved(control);
    }
    void mousePressEvent(QMouseEvent* e) override {
        Base::mousePressEvent(e);
        if (control)
            ControlBridge::mousePressed(control, e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Base::mouseReleaseEvent(e);
        if (control)
            ControlBridge::mouseReleased(control, e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        Base::mouseDoubleClickEvent(e);
        if (control)
            ControlBridge::mouseDoubleClicked(control, e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (control && !ControlBridge::closing(control)) {
            e->ignore();
            return;
        }
        Base::closeEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        Base::showEvent(e);
        if (control)
            ControlBridge::shown(control);
    }
};
