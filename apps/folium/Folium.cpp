// Folium's program entry: the application object, the main window, the loop.

#include "browser/Unit1.h"

#include <QGuiApplication>
#include <QIcon>

int main(int argc, char** argv) {
    Application->Initialize(argc, argv);
    // The window icon, also when the program runs from its build folder.
    QGuiApplication::setDesktopFileName(QStringLiteral("folium"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("folium"), QIcon(QStringLiteral(":/folium/folium-256.png"))));
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
