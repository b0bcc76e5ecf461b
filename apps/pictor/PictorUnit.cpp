// The main window as its form description sets it, and its creation handler.
#include "apps/pictor/PictorUnit.h"

#include "apps/pictor/PicturePreload.h"
#include "graphics/Picture.h"
#include "ui/forms/KeyBindings.h"

RTL_IMPLEMENT_CLASS(TForm1, TForm)

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* owner) : TForm(owner) {
    SetName("Form1");
    SetLeft(434); // the designed place; the first show centres the window
    SetTop(176);
    SetCaption("画像ビューワのつもり");
    SetClientWidth(459);
    SetClientHeight(329);
    SetBorderIcons({biSystemMenu});
    SetColor(clBtnFace);
    Font()->SetCharset(DEFAULT_CHARSET_VALUE);
    Font()->SetColor(clWindowText);
    Font()->SetHeight(-11);
    Font()->SetName("Tahoma");
    Font()->SetStyle({});
    SetPosition(poMainFormCenter);
    SetOnCreate([this](TObject* sender) { FormCreate(sender); });

    Image1 = new TImage(this);
    Image1->SetName("Image1");
    Image1->SetParent(this);
    Image1->SetAlign(alClient);

    FKeyEvents = new TApplicationEvents(this);
    FKeyEvents->SetOnMessage([this](TMsg& msg, bool& handled) { closeKeys(msg, handled); });
}

void TForm1::closeKeys(TMsg& msg, bool& handled) {
    // The image control has no window of its own: the keys come to the form's.
    if (msg.hwnd != Handle())
        return;
    const TKeyBinding keys[] = {
        {VK_ESCAPE, 0, [this] { Close(); }},
        {'W', ssCtrl, [this] { Close(); }},
        {'Q', 0, [this] { Close(); }},
        {'Q', ssCtrl, [this] { Close(); }},
    };
    handled = DispatchKeyBinding(msg, keys);
}

void TForm1::FormCreate(TObject* sender) {
    // The argument goes to the picture unchanged; failures reach the form's
    // creation step, which shows them.
    const std::string fileName = ParamStr(1);
    if (fileName.empty())
        return;
    // Read at start-up already when main could: the same picture, sooner.
    if (std::unique_ptr<TPicture> preloaded = TakePreloadedPicture(fileName))
        Image1->TakePicture(std::move(preloaded));
    else
        Image1->Picture()->LoadFromFile(fileName);
}
