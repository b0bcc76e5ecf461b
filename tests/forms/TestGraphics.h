// Graphic classes for the window tests: a graphic of any size that records
// how it is drawn and can fail on demand, standing in for the codecs.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "base/rtl/Exceptions.h"
#include "graphics/Canvas.h"
#include "graphics/Graphic.h"

// Fills the rectangle it is drawn into with Colour; records every rectangle.
// With DrawFailure set, Draw raises EInvalidGraphic with that text instead.
// LoadFromStream reads "W H" and, when the text continues with "reject",
// raises EInvalidGraphic with the rest as its message, as a decoder would.
class TProbeGraphic : public TGraphic {
    RTL_DECLARE_CLASS(TProbeGraphic)
public:
    void Assign(TPersistent* source) override {
        if (auto* other = dynamic_cast<TProbeGraphic*>(source)) {
            W = other->W;
            H = other->H;
            Colour = other->Colour;
            DrawFailure = other->DrawFailure;
            FTransparent = other->FTransparent;
            NotifyChange(this);
            return;
        }
        TGraphic::Assign(source);
    }
    void Draw(TCanvas* canvas, const TRect& rect) override {
        Drawn.push_back(rect);
        if (!DrawFailure.empty())
            throw EInvalidGraphic(DrawFailure);
        canvas->Brush()->SetStyle(bsSolid);
        canvas->Brush()->SetColor(Colour);
        canvas->FillRect(rect);
    }
    bool Empty() const override { return W == 0 || H == 0; }
    int Width() const override { return W; }
    int Height() const override { return H; }
    void SetWidth(int v) override { W = v; }
    void SetHeight(int v) override { H = v; }
    void SetTransparent(bool value) override {
        TransparentWrites.push_back(value);
        TGraphic::SetTransparent(value);
    }
    void LoadFromStream(TStream& stream) override {
        std::string text;
        char c;
        while (stream.Read(&c, 1) == 1)
            text += c;
        std::size_t used = 0;
        try {
            W = std::stoi(text, &used);
            text = text.substr(used);
            H = std::stoi(text, &used);
            text = text.substr(used);
        } catch (const std::logic_error&) {
            throw EInvalidGraphic("寸法がありません");
        }
        const std::string reject = " reject ";
        if (text.rfind(reject, 0) == 0)
            throw EInvalidGraphic(text.substr(reject.size()));
    }
    void SaveToStream(TStream& stream) override {
        const std::string text = std::to_string(W) + " " + std::to_string(H);
        stream.WriteBuffer(text.data(), text.size());
    }
    void LoadFromClipboardFormat(std::uint16_t, HANDLE, HPALETTE) override {}
    void SaveToClipboardFormat(std::uint16_t&, HANDLE&, HPALETTE&) override {}

    void SetTransparentFlagQuietly(bool value) { FTransparent = value; }
    HPALETTE Palette() const override { return OwnPalette; }
    // Sends a change notification, as a codec does after editing itself.
    void Changed() { NotifyChange(this); }

    int W = 0;
    int H = 0;
    TColor Colour = clRed;
    std::string DrawFailure;
    std::vector<TRect> Drawn;
    std::vector<bool> TransparentWrites;
    HPALETTE OwnPalette = nullptr; // not owned
};
