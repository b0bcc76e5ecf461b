// The handle registry: opaque handles for widgets, their class names, style
// words and message handlers; a handle dies with its widget.
#include "ui/forms/Windows.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <unordered_map>

// Maps Qt widgets to opaque handles and back, and keeps a class name, style words and a message
// handler for each handle. A handle is the address of its record, and it is looked up in the live
// table before the record is read, so queries on a dead handle give null, zero or empty results.
// The widget's destroyed signal or an explicit unregistration retires the record. Parent and child
// queries walk Qt's widget tree and pass over widgets without a handle.
struct HWND__ {
    QPointer<QWidget> widget;
    std::string className;
    // When set, it wins over className and is called on each query.
    TWindowClassNameSource classNameSource;
    LONG style = 0;
    LONG exStyle = 0;
    TWindowMessageHandler handler;
    QMetaObject::Connection destroyedConnection;
};

namespace {

// Handles are kept (and never reused) for the process's life once dead, so
// a stale handle is detected instead of naming another window.
struct HandleRegistry {
    std::unordered_map<const QWidget*, HWND> byWidget;
    std::unordered_map<HWND, std::unique_ptr<HWND__>> live;
    std::vector<std::unique_ptr<HWND__>> dead;
};

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

// Looks the handle up as a key without reading through it, so null or a long-dead handle gives
// null.
HWND__* liveRecord(HWND window) {
    auto& r = registry();
    auto it = r.live.find(window);
    return it == r.live.end() ? nullptr : it->second.get();
}

// Moves a record from live to dead; a second call for the same handle finds nothing and returns.
void forget(HWND window) {
    auto& r = registry();
    auto it = r.live.find(window);
    if (it == r.live.end())
        return;
    QObject::disconnect(it->second->destroyedConnection);
    // Searched by handle because the record's QPointer may already be null while the widget's
    // destroyed signal runs.
    for (auto w = r.byWidget.begin(); w != r.byWidget.end(); ++w) {
        if (w->second == window) {
            r.byWidget.erase(w);
            break;
        }
    }
    // Frees whatever the handler captured, since the dead record itself stays.
    it->second->handler = nullptr;
    // Moved out before the erase, which would otherwise delete the record and free its address for
    // reuse.
    r.dead.push_back(std::move(it->second));
    r.live.erase(it);
}

HWND registerRecord(QWidget* widget, std::string className, TWindowClassNameSource source,
                    LONG style, LONG exStyle) {
    if (!widget)
        return nullptr;
    auto& r = registry();
    // Registering again keeps the handle and its message handler; both tables change together, so
    // the live record exists.
    if (auto it = r.byWidget.find(widget); it != r.byWidget.end()) {
        HWND__* rec = liveRecord(it->second);
        rec->className = std::move(className);
        rec->classNameSource = std::move(source);
        rec->style = style;
        rec->exStyle = exStyle;
        return it->second;
    }
    auto rec = std::make_unique<HWND__>();
    HWND handle = rec.get();
    rec->widget = widget;
    rec->className = std::move(className);
    rec->classNameSource = std::move(source);
    rec->style = style;
    rec->exStyle = exStyle;
    rec->destroyedConnection =
        QObject::connect(widget, &QObject::destroyed, [handle]() { forget(handle); });
    r.byWidget.emplace(widget, handle);
    r.live.emplace(handle, std::move(rec));
    return handle;
}

} // namespace

HWND RegisterWindowHandle(QWidget* widget, const std::string& className, LONG style, LONG exStyle) {
    return registerRecord(widget, className, {}, style, exStyle);
}

HWND RegisterWindowHandle(QWidget* widget, TWindowClassNameSource className, LONG style,
                          LONG exStyle) {
    return registerRecord(widget, {}, std::move(className), style, exStyle);
}

void UnregisterWindowHandle(HWND window) {
    forget(window);
}

bool IsWindowHandle(HWND window) {
    HWND__* rec = liveRecord(window);
    return rec && rec->widget;
}

HWND HandleFromWidget(const QWidget* widget) {
    auto& r = registry();
    auto it = r.byWidget.find(widget);
    return it == r.byWidget.end() ? nullptr : it->second;
}

HWND WindowFromWidget(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (HWND h = HandleFromWidget(w))
            return h;
    }
    return nullptr;
}

QWidget* WidgetFromHandle(HWND window) {
    HWND__* rec = liveRecord(window);
    return rec ? rec->widget.data() : nullptr;
}

std::string WindowClassName(HWND window) {
    HWND__* rec = liveRecord(window);
    if (!rec)
        return {};
    if (rec->classNameSource)
        return rec->classNameSource();
    return rec->className;
}

// A top-level widget has no parent window here even when Qt gives it a parent widget, as a dialog
// has its owner.
HWND WindowParent(HWND window) {
    QWidget* w = WidgetFromHandle(window);
    if (!w || w->isWindow())
        return nullptr;
    return WindowFromWidget(w->parentWidget());
}

namespace {
// Stops at the first registered widget on each branch: with A > plain wrapper > B > C, where A, B
// and C have handles, A yields B and not C.
void collectChildWindows(const QWidget* widget, std::vector<HWND>& out) {
    for (QObject* child : widget->children()) {
        auto* cw = qobject_cast<QWidget*>(child);
        if (!cw || cw->isWindow())
            continue;
        if (HWND h = HandleFromWidget(cw))
            out.push_back(h);
        else
            collectChildWindows(cw, out); // look through unregistered wrappers
    }
}
} // namespace

std::vector<HWND> WindowChildren(HWND window) {
    std::vector<HWND> out;
    if (QWidget* w = WidgetFromHandle(window))
        collectChildWindows(w, out);
    return out;
}

// A window is not its own descendant, and the climb ends at the first top-level window.
bool IsDescendantWindow(HWND parent, HWND window) {
    if (!IsWindowHandle(parent) || !IsWindowHandle(window) || parent == window)
        return false;
    for (HWND h = WindowParent(window); h; h = WindowParent(h)) {
        if (h == parent)
            return true;
    }
    return false;
}

LONG WindowLongValue(HWND window, int index) {
    HWND__* rec = liveRecord(window);
    if (!rec)
        return 0;
    if (index == GWL_STYLE)
        return rec->style;
    if (index == GWL_EXSTYLE)
        return rec->exStyle;
    return 0;
}

void StoreWindowLongValue(HWND window, int index, LONG value) {
    HWND__* rec = liveRecord(window);
    if (!rec)
        return;
    if (index == GWL_STYLE)
        rec->style = value;
    else if (index == GWL_EXSTYLE)
        rec->exStyle = value;
}

void SetWindowMessageHandler(HWND window, TWindowMessageHandler handler) {
    if (HWND__* rec = liveRecord(window))
        rec->handler = std::move(handler);
}

LRESULT CallWindowMessageHandler(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND__* rec = liveRecord(window);
    if (!rec || !rec->widget || !rec->handler)
        return 0;
    // A copy: the handler may replace itself or destroy the window.
    TWindowMessageHandler handler = rec->handler;
    return handler(window, message, wParam, lParam);
}

// The clock starts at the first call, so that call returns about 0; the 32-bit count wraps after
// some 49.7 days, and unsigned subtraction still gives the right interval across one wrap.
DWORD MessageTickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<DWORD>(clock.elapsed());
}
