// The Qt message box a request becomes: buttons, icon, owner and the title
// bar of a dialog.
#include "ui/forms/MessageBox.h"

#include "ui/forms/Forms.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace {

QMessageBox::Icon iconOf(UINT flags) {
    switch (flags & 0xF0) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

std::unique_ptr<QMessageBox> CreateQtMessageBox(const TMessageBoxRequest& r) {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (r.Flags & 0xF) {
    case MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case 3:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    default:
        break;
    }
    auto box = std::make_unique<QMessageBox>(iconOf(r.Flags), QString::fromStdString(r.Caption),
                                             QString::fromStdString(r.Text), buttons,
                                             WidgetFromHandle(r.Owner));
    box->setWindowModality(Qt::ApplicationModal);
    // A dialog's title bar: the close box only. Without the customise hint Qt
    // would add the platform's default buttons. After the modality, which
    // resets a message box's flags to a plain dialog's.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    return box;
}

int ShowQtMessageBox(const TMessageBoxRequest& r) {
    if (!qApp) {
        std::fprintf(stderr, "%s: %s\n", r.Caption.c_str(), r.Text.c_str());
        return IDOK;
    }
    // A box before the first frame (a load error) still shows the icon.
    if (Application)
        Application->InstallWindowIcon();
    const std::unique_ptr<QMessageBox> box = CreateQtMessageBox(r);
    switch (box->exec()) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}
