// Folium's main window: a tool strip over the browser control, the view-mode
// list, and the key routing that lets the browser see its own keys first.
#pragma once

#include "ui/forms/AppEvnts.h"
#include "ui/forms/Buttons.h"
#include "ui/forms/ExtCtrls.h"
#include "ui/forms/Forms.h"
#include "ui/forms/StdCtrls.h"
#include "ui/shell/EmbeddedWB.h"

#include <string>

class TForm1 : public TForm {
    RTL_DECLARE_CLASS(TForm1)
public:
    explicit TForm1(TComponent* owner = nullptr);

    TPanel* Panel1 = nullptr;
    TButton* Button1 = nullptr;
    TEmbeddedWB* EmbeddedWB1 = nullptr;
    TApplicationEvents* ApplicationEvents1 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* SpeedButton2 = nullptr;
    TComboBox* ComboBox1 = nullptr;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void SpeedButton1Click(TObject* Sender);
    void SpeedButton2Click(TObject* Sender);
    void ComboBox1Change(TObject* Sender);
    void EmbeddedWB1NavigateComplete2(TObject* ASender, IDispatch* pDisp, const OleVariant& URL);
    void ApplicationEvents1Message(TMsg& Msg, bool& Handled);

private:
    // Alt+Up: the folder that holds the one shown, or the nearest existing
    // one above a location that is gone.
    void openParentFolder();
    std::string URLFilePath;
};

// The folder Button1 opens: AAA beside the executable when it is there, else
// AAA in the installed data folder (<prefix>/share/folium/AAA beside
// <prefix>/bin), else the one beside the executable all the same.
std::string DefaultFolderFor(const std::string& exeName);

extern TForm1* Form1;
