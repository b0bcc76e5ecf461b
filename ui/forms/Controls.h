// Components and controls over Qt widgets: ownership, geometry, alignment,
// visibility, captions, fonts and colours, and the painting of controls
// through a canvas over a backing DIB of their area in device pixels.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "base/rtl/Persistent.h"
#include "base/rtl/Types.h"
#include "graphics/Canvas.h"
#include "graphics/Colors.h"
#include "ui/forms/Windows.h"

class TWinControl;
class ControlBridge;
class BackingStore;

// A component owns the components created with it as owner and frees them
// when it is freed (the newest first).
class TComponent : public TPersistent {
    RTL_DECLARE_CLASS(TComponent)
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(std::string value) { FName = std::move(value); }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(static_cast<size_t>(index)); }
    TComponent* FindComponent(const std::string& name) const;
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t value) { FTag = value; }

    // Runs once the object (and everything its constructors made) is complete.
    virtual void AfterConstruction() {}

protected:
    // Frees the owned components now, the newest first.
    void DestroyComponents();

private:
    void insertComponent(TComponent* component);
    void removeComponent(TComponent* component);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
    std::string FName;
    intptr_t FTag = 0;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Shift-state bits of mouse and key events.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1u << 0;
inline constexpr TShiftState ssAlt = 1u << 1;
inline constexpr TShiftState ssCtrl = 1u << 2;
inline constexpr TShiftState ssLeft = 1u << 3;
inline constexpr TShiftState ssRight = 1u << 4;
inline constexpr TShiftState ssMiddle = 1u << 5;
inline constexpr TShiftState ssDouble = 1u << 6;

using TMouseEvent =
    std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState shift)>;

// A visible element. Geometry is in the toolkit's logical pixels (designed at
// 96 pixels per inch and scaled by Qt's high-DPI rule); a control's canvas
// works in device pixels, so an image pixel is one screen pixel.
// Called after a control's pixels have gone to the window system (start-up
// timing listens); empty by default.
class TControl;
using TPresentedHook = std::function<void(TControl* control)>;
void SetPresentedHook(TPresentedHook hook);
// Runs `work` from the message loop once the first control has presented
// its pixels: start-up work the first frame need not wait for.
void RunAfterFirstPresent(std::function<void()> work);

class TControl : public TComponent {
    RTL_DECLARE_CLASS(TControl)
public:
    explicit TControl(TComponent* owner = nullptr);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* value);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const;

    virtual int ClientWidth() const;
    virtual int ClientHeight() const;
    virtual void SetClientWidth(int value);
    virtual void SetClientHeight(int value);
    // (0, 0, ClientWidth, ClientHeight).
    TRect ClientRect() const;
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible here and in every parent, and the widget is shown.
    bool Showing() const;
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    const std::string& Text() const { return FCaption; }
    void SetText(const std::string& value) { SetCaption(value); }

    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    TFont* Font() { return FFont.get(); }
    void SetFont(TFont* value) { FFont->Assign(value); }
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value);

    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& value);

    // Schedules a paint; Repaint paints now (Update: pending paints now).
    virtual void Invalidate();
    void Update();
    void Repaint();
    void BringToFront();

    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
    const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(TNotifyEvent handler) { FOnDblClick = std::move(handler); }
    const TNotifyEvent& OnResize() const { return FOnResize; }
    void SetOnResize(TNotifyEvent handler) { FOnResize = std::move(handler); }
    const TMouseEvent& OnMouseDown() const { return FOnMouseDown; }
    void SetOnMouseDown(TMouseEvent handler) { FOnMouseDown = std::move(handler); }
    const TMouseEvent& OnMouseUp() const { return FOnMouseUp; }
    void SetOnMouseUp(TMouseEvent handler) { FOnMouseUp = std::move(handler); }

    // Runs OnClick (exceptions reach the application's exception display).
    virtual void Click();

    // The Qt widget that presents this control.
    QWidget* Widget() const { return FWidget.data(); }

    // Controls that paint themselves: the backing DIB section of the last
    // paint (top-down, 32 bits per pixel, device pixels), or null.
    HBITMAP BackingBitmap() const;
    // The colour of a backing pixel (device pixels), clNone outside.
    TColor BackingPixel(int x, int y) const;
    // Device pixels per logical pixel of the screen the control is on.
    double DevicePixelRatio() const;

protected:
    // Controls that bring their own Qt widget pass it (taking ownership);
    // otherwise a plain widget is made.
    TControl(TComponent* owner, QWidget* widget);

    // Painting through the canvas: true for controls that draw themselves.
    virtual bool PaintsItself() const { return false; }
    // Draws the control on Canvas() (device pixels); only for PaintsItself.
    virtual void Paint() {}
    // The canvas over the backing DIB, valid during Paint.
    TCanvas* Canvas();
    // True while Paint runs.
    bool Painting() const { return FPainting; }

    virtual void Resize();
    // Plain controls click when the left button is released over them;
    // buttons and lists report their own clicks.
    virtual bool ClickOnRelease() const { return true; }
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void DblClick();
    virtual void CaptionChanged() {}
    virtual void ColorChanged();
    virtual void FontChanged();
    virtual void EnabledChanged() {}
    // The colour the parent shows under this control.
    TColor ParentBackgroundColor() const;

    // Runs `action`; an exception it raises goes to the exception display.
    void Guarded(const std::function<void()>& action);

private:
    friend class ControlBridge;
    friend class TWinControl;
    friend class TForm;
    void paintWidget();
    void reportPaintFailure(std::exception_ptr error);
    void applyFont();
    void applyColor();

    QPointer<QWidget> FWidget;
    TWinControl* FParent = nullptr;
    TAlign FAlign = alNone;
    bool FVisible = true;
    bool FEnabled = true;
    bool FParentColor = false;
    bool FPainting = false;
    std::string FCaption;
    std::string FHint;
    TColor FColor = clBtnFace;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<BackingStore> FBacking;
    std::string FLastPaintError;
    TNotifyEvent FOnClick;
    TNotifyEvent FOnDblClick;
    TNotifyEvent FOnResize;
    TMouseEvent FOnMouseDown;
    TMouseEvent FOnMouseUp;
};

// A control with a window handle that can hold child controls; aligned
// children are laid out at every resize (top, bottom, left, right, client).
class TWinControl : public TControl {
    RTL_DECLARE_CLASS(TWinControl)
public:
    explicit TWinControl(TComponent* owner = nullptr);
    ~TWinControl() override;

    // The window handle; its class name is this object's class name.
    HWND Handle() const { return FHandle; }
    bool HandleAllocated() const { return FHandle != nullptr; }

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int index) const { return FControls.at(static_cast<size_t>(index)); }

    bool Focused() const;
    bool CanFocus() const;
    void SetFocus();
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value);

    // Lays out the aligned children now.
    void Realign();

    const TKeyEvent& OnKeyDown() const { return FOnKeyDown; }
    void SetOnKeyDown(TKeyEvent handler) { FOnKeyDown = std::move(handler); }
    const TNotifyEvent& OnEnter() const { return FOnEnter; }
    void SetOnEnter(TNotifyEvent handler) { FOnEnter = std::move(handler); }
    const TNotifyEvent& OnExit() const { return FOnExit; }
    void SetOnExit(TNotifyEvent handler) { FOnExit = std::move(handler); }

    // This control's window procedure: what SendMessage to its handle does.
    // The base answers every message with 0.
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    TWinControl(TComponent* owner, QWidget* widget);
    void Resize() override;
    // The part of the client area that aligned children share (logical pixels).
    virtual void AdjustClientRect(TRect& rect) const {}
    virtual void AlignControls(TRect& rect);

private:
    friend class TControl;
    void registerHandle();
    void insertControl(TControl* control);
    void removeControl(TControl* control);
    void applyTabOrder();

    HWND FHandle = nullptr;
    std::vector<TControl*> FControls;
    int FTabOrder = -1;
    bool FTabStop = false;
    TKeyEvent FOnKeyDown;
    TNotifyEvent FOnEnter;
    TNotifyEvent FOnExit;
};

// A windowed control that paints itself on its canvas.
class TCustomControl : public TWinControl {
    RTL_DECLARE_CLASS(TCustomControl)
public:
    explicit TCustomControl(TComponent* owner = nullptr);
    using TControl::Canvas;

protected:
    bool PaintsItself() const override { return true; }
};

// A control without a window of its own, painted on its canvas; messages
// for it go to its parent's window.
class TGraphicControl : public TControl {
    RTL_DECLARE_CLASS(TGraphicControl)
public:
    explicit TGraphicControl(TComponent* owner = nullptr);
    using TControl::Canvas;

protected:
    TGraphicControl(TComponent* owner, QWidget* widget);
    bool PaintsItself() const override { return true; }
};

// The font a Windows font name stands for on this machine: the name when the
// family exists, otherwise a present font of the same role (a sans font for
// "Tahoma", "MS Sans Serif", "Segoe UI"…; a Japanese font for "ＭＳ Ｐゴシック",
// "MS UI Gothic", "Meiryo"…).
std::string ResolveFontFamily(const std::string& windowsName);
// True when a font family of that name (letter case ignored, after the font
// configuration's substitutions) is installed: Qt's font database's answer,
// without making Qt read every installed font.
bool FontFamilyInstalled(const std::string& family);
