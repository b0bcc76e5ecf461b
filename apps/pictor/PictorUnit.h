// The viewer's main window: one image control over the whole client area,
// loading the file named by the first command-line argument at creation.
#pragma once

#include "ui/forms/AppEvnts.h"
#include "ui/forms/ExtCtrls.h"
#include "ui/forms/Forms.h"

class TForm1 : public TForm {
    RTL_DECLARE_CLASS(TForm1)
public:
    explicit TForm1(TComponent* owner = nullptr);

    TImage* Image1 = nullptr;

    void FormCreate(TObject* sender);

private:
    // Escape, Ctrl+W, q and Ctrl+Q close the window.
    void closeKeys(TMsg& msg, bool& handled);
    TApplicationEvents* FKeyEvents = nullptr;
};

extern TForm1* Form1;
