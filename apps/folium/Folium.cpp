// Folium's program entry: the application object, the main window, the loop.
#include "apps/folium/Unit1.h"

int main(int argc, char** argv) {
    Application->Initialize(argc, argv);
    // The window icon, also when the program runs from its build folder.
    Application->SetDesktopIdentity("folium");
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
