// Speed buttons: flat tool buttons without a window of their own.
#pragma once

#include <memory>

#include "ui/forms/Controls.h"

class TBitmap;
class QToolButton;

class TSpeedButton : public TGraphicControl {
    RTL_DECLARE_CLASS(TSpeedButton)
public:
    explicit TSpeedButton(TComponent* owner = nullptr);
    ~TSpeedButton() override;

    bool Flat() const { return FFlat; }
    void SetFlat(bool value);
    // An optional picture beside the caption (a copy is kept).
    TBitmap* Glyph() const { return FGlyph.get(); }
    void SetGlyph(TBitmap* value);
    bool Down() const;

protected:
    // Qt reports the click; the release does not click again.
    bool ClickOnRelease() const override { return false; }
    bool PaintsItself() const override { return false; }
    void CaptionChanged() override;

private:
    QToolButton* button() const;
    bool FFlat = false;
    std::unique_ptr<TBitmap> FGlyph;
};
