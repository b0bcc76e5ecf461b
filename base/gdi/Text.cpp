// Text output: faces matched by fontconfig and rendered by FreeType in grey
// levels blended with the text colour; characters the matched face lacks come
// from a face fontconfig finds for them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "base/gdi/GdiPrivate.h"

using namespace gdidetail;

namespace {

struct FaceDeleter {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Adding a character set to a pattern leaves the caller with its own reference, which this
// releases.
struct CharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};

// The FreeType library and every face opened, for the life of the process.
class FontCache {
public:
    // Made on first use; the initialisation of a local static is thread-safe, but the cache's maps
    // and faces still need the mutex.
    static FontCache& Instance() {
        static FontCache cache;
        return cache;
    }
    // The methods do not lock it themselves: OutputText and GetTextExtentPoint32W hold it through
    // layout and rendering. A face carries its size, transform and glyph slot as shared state, so
    // guarding the lookups alone would let two threads overwrite each other's glyphs.
    std::mutex mutex;

    // Sets the face's character size unless it has it already: a new size
    // makes FreeType run the font's hinting set-up program again at the next
    // glyph, which for hinted TrueType faces costs more than the glyph.
    void SetCharSize(FT_Face face, FT_F26Dot6 width, FT_F26Dot6 height) {
        const std::pair<FT_F26Dot6, FT_F26Dot6> size{width, height};
        auto [it, added] = sizes_.try_emplace(face, size);
        if (!added && it->second == size)
            return;
        it->second = size;
        FT_Set_Char_Size(face, width, height, 72, 72);
    }

    // The average character width of a scalable face in ems, as the
    // platform's fonts give it: the lower-case letters and the space
    // weighted by how often English uses them. The faces standing in for
    // the platform's have its widths, not its stored average, which newer
    // fonts take over all their characters.
    double AverageWidth(FT_Face face) {
        auto it = averageWidths_.find(face);
        if (it != averageWidths_.end())
            return it->second;
        static constexpr std::pair<char, int> kWeights[] = {
            {'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14},
            {'h', 42}, {'i', 63}, {'j', 3},  {'k', 6},  {'l', 35},  {'m', 20}, {'n', 56},
            {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49}, {'s', 56},  {'t', 71}, {'u', 31},
            {'v', 10}, {'w', 18}, {'x', 3},  {'y', 18}, {'z', 2},   {' ', 166}};
        // Unscaled glyphs leave the face's size as it was set.
        double sum = 0;
        int weights = 0;
        for (auto [ch, weight] : kWeights) {
            FT_UInt index = FT_Get_Char_Index(face, FT_ULong(ch));
            if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) != 0)
                continue;
            sum += double(face->glyph->advance.x) * weight;
            weights += weight;
        }
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        double average = 0.5;
        if (weights == 1000 && face->units_per_EM > 0)
            average = sum / 1000 / face->units_per_EM;
        else if (os2 && os2->xAvgCharWidth > 0 && face->units_per_EM > 0)
            average = double(os2->xAvgCharWidth) / face->units_per_EM;
        if (!(average > 0.01))
            average = 0.5;
        return averageWidths_[face] = average;
    }

    // The face for the font's name, weight and slant (null when fontconfig finds none).
    FT_Face Primary(const LOGFONT& lf) {
        std::string key = KeyOf(lf);
        auto it = primaries_.find(key);
        if (it != primaries_.end())
            return it->second;
        FT_Face face = Match(lf, 0);
        // A null result is stored as well, so a font that cannot be matched costs one search and
        // not one for each call.
        primaries_[key] = face;
        return face;
    }
    // A face that has `ch`, preferring the font's own family; null if none does.
    // `budget` counts the fontconfig searches a caller still allows: a text
    // of many characters no face has must not search for each of them.
    FT_Face Fallback(const LOGFONT& lf, char32_t ch, int& budget) {
        // The code point is part of the key, because the answer differs by character even within
        // one font.
        std::string key = KeyOf(lf) + "#" + std::to_string(std::uint32_t(ch));
        auto it = fallbacks_.find(key);
        if (it != fallbacks_.end())
            return it->second;
        // A fallback face found before usually has its neighbours too.
        for (FT_Face known : fallbackFaces_)
            if (FT_Get_Char_Index(known, ch) != 0)
                return fallbacks_[key] = known;
        // Running out of budget is not recorded in the map, so a later call with a fresh budget
        // can still search for this character.
        if (budget <= 0)
            return nullptr;
        --budget;
        FT_Face face = Match(lf, ch);
        // Fontconfig returns its nearest match, which may still lack the character, so the face
        // itself is asked.
        if (face && FT_Get_Char_Index(face, ch) == 0)
            face = nullptr;
        // Open returns the same pointer for the same file and index, so comparing pointers is
        // enough to keep the list free of duplicates.
        if (face &&
            std::find(fallbackFaces_.begin(), fallbackFaces_.end(), face) == fallbackFaces_.end())
            fallbackFaces_.push_back(face);
        // Here null means a search was made and found nothing, and it is kept so that the search
        // is not repeated.
        fallbacks_[key] = face;
        return face;
    }

private:
    FT_Library library_ = nullptr;
    std::map<std::string, FacePtr> files_;
    std::map<std::string, FT_Face> primaries_;
    std::map<std::string, FT_Face> fallbacks_;
    std::vector<FT_Face> fallbackFaces_;
    std::map<FT_Face, std::pair<FT_F26Dot6, FT_F26Dot6>> sizes_;
    std::map<FT_Face, double> averageWidths_;

    FontCache() {
        // With no library, Open yields null for each file, and LayOut falls back to estimated
        // metrics.
        if (FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
        FcInit();
    }
    ~FontCache() {
        // The faces have to go before the library, since FT_Done_FreeType frees the faces still
        // open in it. Left to the member's own destructor, which runs after this body, they would
        // be freed a second time.
        files_.clear();
        if (library_)
            FT_Done_FreeType(library_);
        FcFini();
    }

    static std::string KeyOf(const LOGFONT& lf) {
        return std::string(lf.lfFaceName) + "|" + std::to_string(lf.lfWeight >= 600) + "|" +
               std::to_string(lf.lfItalic != 0) + "|" + std::to_string(lf.lfCharSet) + "|" +
               std::to_string(lf.lfPitchAndFamily);
    }

    // One face for each file and index, as a font collection holds several faces in one file.
    // Failures are kept as null entries and not tried again.
    FT_Face Open(const std::string& file, int index) {
        std::string key = file + "#" + std::to_string(index);
        auto it = files_.find(key);
        if (it != files_.end())
            return it->second.get();
        FT_Face face = nullptr;
        if (!library_ || FT_New_Face(library_, file.c_str(), index, &face) != 0)
            face = nullptr;
        // A face with neither outlines nor fixed sizes offers SetSize nothing to select.
        if (face && !FT_IS_SCALABLE(face) && face->num_fixed_sizes == 0) {
            FT_Done_Face(face);
            face = nullptr;
        }
        // Characters are looked up by code point, which needs the Unicode charmap to be the active
        // one.
        if (face)
            FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        files_[key] = FacePtr(face);
        return face;
    }

    // The face fontconfig gives for the font's name, then for the kind its
    // pitch and family name when the name is none it knows. Where fontconfig
    // knows the name as a decorative or script face it does not have, it
    // offers whatever dingbat or chancery font stands for that kind, which
    // would draw pictures or slanted letters for an ordinary name: then the
    // LOGFONT's kind alone decides, as the platform's mapper takes a face of
    // that kind or its default.
    FT_Face Match(const LOGFONT& lf, char32_t ch) {
        const char* kind = KindOf(lf);
        if (lf.lfFaceName[0]) {
            const std::string name = SubstituteOf(lf.lfFaceName);
            PatternPtr pattern = PatternOf(lf, ch, name.c_str(), kind);
            PatternPtr match = pattern ? MatchOf(pattern.get()) : nullptr;
            if (match && (AsksDecorative(lf) ||
                          !StandsInForDecorative(pattern.get(), match.get(), name.c_str())))
                return FaceOf(match.get());
        }
        PatternPtr pattern = PatternOf(lf, ch, kind ? kind : "sans-serif", nullptr);
        PatternPtr match = pattern ? MatchOf(pattern.get()) : nullptr;
        return match ? FaceOf(match.get()) : nullptr;
    }

    // The face the platform draws for a name it keeps only as another's
    // substitute: the old screen fonts' names, and the core faces named for
    // a character set ("Arial CE", "Times New Roman Cyr"), whose characters
    // the faces themselves have.
    static std::string SubstituteOf(const char* name) {
        static constexpr std::pair<const char*, const char*> kNames[] = {
            {"Helv", "MS Sans Serif"},
            {"Tms Rmn", "MS Serif"},
            {"MS Shell Dlg", "Microsoft Sans Serif"},
            {"MS Shell Dlg 2", "Tahoma"},
            {"Helvetica", "Arial"},
            {"Times", "Times New Roman"},
            {"Courier", "Courier New"}};
        for (auto [from, to] : kNames)
            if (strcasecmp(name, from) == 0)
                return to;
        std::string face(name);
        for (const char* core : {"Arial", "Courier New", "Times New Roman"}) {
            const std::size_t n = std::strlen(core);
            if (face.size() > n + 1 && strncasecmp(face.c_str(), core, n) == 0 && face[n] == ' ')
                for (const char* set : {"CE", "CYR", "Greek", "TUR", "Baltic"})
                    if (strcasecmp(face.c_str() + n + 1, set) == 0)
                        return core;
        }
        return face;
    }

    // The generic family of a LOGFONT's pitch and family; null where it
    // names none.
    static const char* KindOf(const LOGFONT& lf) {
        constexpr BYTE kFixedPitch = 1, kRoman = 0x10, kSwiss = 0x20, kModern = 0x30;
        const BYTE family = lf.lfPitchAndFamily & 0xF0;
        if (family == kModern || (lf.lfPitchAndFamily & 3) == kFixedPitch)
            return "monospace";
        if (family == kRoman)
            return "serif";
        if (family == kSwiss)
            return "sans-serif";
        return nullptr;
    }

    static bool AsksDecorative(const LOGFONT& lf) {
        constexpr BYTE kScript = 0x40, kDecorative = 0x50;
        const BYTE family = lf.lfPitchAndFamily & 0xF0;
        return family == kScript || family == kDecorative || lf.lfCharSet == SYMBOL_CHARSET;
    }

    // Whether the matched face is one fontconfig's rules give for the
    // generic decorative or script family they put after the name, rather
    // than the name's own face or one they give for the name itself.
    static bool StandsInForDecorative(FcPattern* pattern, FcPattern* match, const char* name) {
        FcChar8* matched = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &matched) != FcResultMatch || !matched ||
            FcStrCmpIgnoreCase(matched, reinterpret_cast<const FcChar8*>(name)) == 0)
            return false;
        const char* generic = DecorativeGenericOf(pattern);
        if (!generic)
            return false;
        PatternPtr alone(FcPatternCreate());
        if (!alone)
            return false;
        FcPatternAddString(alone.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
        FcConfigSubstitute(nullptr, alone.get(), FcMatchPattern);
        FcChar8* family = nullptr;
        for (int i = 0; FcPatternGetString(alone.get(), FC_FAMILY, i, &family) == FcResultMatch;
             ++i) {
            if (FcStrCmpIgnoreCase(family, matched) == 0)
                return true;
            if (std::strcmp(reinterpret_cast<const char*>(family), generic) == 0)
                break;
        }
        return false;
    }

    // "fantasy" or "cursive" where fontconfig's rules class the searched
    // name so, before any ordinary generic family.
    static const char* DecorativeGenericOf(FcPattern* pattern) {
        FcChar8* family = nullptr;
        for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            const char* name = reinterpret_cast<const char*>(family);
            for (const char* generic : {"fantasy", "cursive"})
                if (std::strcmp(name, generic) == 0)
                    return generic;
            if (std::strcmp(name, "sans-serif") == 0 || std::strcmp(name, "serif") == 0 ||
                std::strcmp(name, "monospace") == 0)
                return nullptr;
        }
        return nullptr;
    }

    static PatternPtr MatchOf(FcPattern* pattern) {
        FcResult result = FcResultNoMatch;
        return PatternPtr(FcFontMatch(nullptr, pattern, &result));
    }

    FT_Face FaceOf(FcPattern* match) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file)
            return nullptr;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        return Open(reinterpret_cast<const char*>(file), index);
    }

    // The search for the families (the second may be null), substituted as
    // fontconfig's rules say.
    PatternPtr PatternOf(const LOGFONT& lf, char32_t ch, const char* family, const char* then) {
        PatternPtr pattern(FcPatternCreate());
        if (!pattern)
            return nullptr;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        if (then)
            FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(then));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                            lf.lfWeight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern.get(), FC_SLANT,
                            lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        if (lf.lfCharSet == SHIFTJIS_CHARSET)
            FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        std::unique_ptr<FcCharSet, CharSetDeleter> charset;
        if (ch != 0) {
            charset.reset(FcCharSetCreate());
            if (charset) {
                FcCharSetAddChar(charset.get(), FcChar32(ch));
                FcPatternAddCharSet(pattern.get(), FC_CHARSET, charset.get());
            }
            // Han characters look right in a Japanese face.
            if (ch >= 0x3000 && ch < 0xA000 && lf.lfCharSet != SHIFTJIS_CHARSET)
                FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
        }
        FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        return pattern;
    }
};

// Turns UTF-16 into code points, so the result can be shorter than `count`. A surrogate without
// its partner, even at the very end of the text, becomes U+FFFD.
std::u32string CodePoints(const WCHAR* text, std::size_t count) {
    std::u32string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // The high half gives the upper ten bits and the low half the lower ten: D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

struct Glyph {
    FT_Face face = nullptr;
    FT_UInt index = 0;
    double advance = 0; // device pixels along the baseline
    double rise = 0;    // device pixels up from the baseline to the next glyph
};

// The text laid out in one font at one pixel size.
struct Layout {
    std::vector<Glyph> glyphs;
    double width = 0;
    double ascent = 0, descent = 0;
    double em = 16;
    double emAcross = 16; // the em's width: other than `em` where the font sets its width
    bool bold = false, italic = false;
};

void SetSize(FT_Face face, double em, double emAcross) {
    auto size = [](double v) { return FT_F26Dot6(std::clamp(v, 1.0, 4096.0) * 64); };
    if (FT_IS_SCALABLE(face))
        FontCache::Instance().SetCharSize(face, size(emAcross), size(em));
    else if (face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
}

// The em's width for a font whose width is set: its characters are widened
// or narrowed until their average width is that width.
double EmAcrossOf(const DcState& s, FT_Face face, LONG width, double em) {
    if (width == 0 || !face || !FT_IS_SCALABLE(face))
        return em;
    const double across =
        std::fabs(double(width)) * DeviceScaleX(s) / FontCache::Instance().AverageWidth(face);
    return std::isfinite(across) ? std::clamp(across, 1.0, 4096.0) : em;
}

// Em size in device pixels: negative heights are character heights, positive
// ones cell heights (ascent plus descent), zero the default 12 point.
double EmOf(const DcState& s, FT_Face face, LONG height) {
    // At scale 1 a height of -16 is an em of 16. A height of 20 in a face with ascender 900,
    // descender -300 and 1000 units per em gives 20 * 1000 / 1200, about 16.7. At 96 pixels per
    // inch a zero height gives 16.
    double scale = DeviceScaleY(s);
    if (height < 0)
        return -double(height) * scale;
    if (height == 0)
        return 12.0 * ScreenPixelsPerInch() / 72;
    double cell = double(height) * scale;
    if (face && FT_IS_SCALABLE(face) && face->ascender - face->descender > 0)
        return cell * face->units_per_EM / double(face->ascender - face->descender);
    // Without usable outline metrics the cell height itself stands as the em.
    return cell;
}

// Layout of the text; advances from the font unless `dx` gives them.
Layout LayOut(const DeviceContext* dc, const std::u32string& cps, const INT* dx, bool pdy,
              std::size_t dxCount) {
    FontCache& cache = FontCache::Instance();
    const LOGFONT& lf = dc->state.font->font;
    Layout lay;
    FT_Face primary = cache.Primary(lf);
    lay.em = EmOf(dc->state, primary, lf.lfHeight);
    lay.em = std::isfinite(lay.em) ? std::clamp(lay.em, 1.0, 4096.0) : 4096.0;
    lay.emAcross = EmAcrossOf(dc->state, primary, lf.lfWidth, lay.em);
    lay.bold = lf.lfWeight >= 600;
    lay.italic = lf.lfItalic != 0;
    if (primary) {
        SetSize(primary, lay.em, lay.emAcross);
        lay.ascent = double(primary->size->metrics.ascender) / 64;
        lay.descent = -double(primary->size->metrics.descender) / 64;
    } else {
        lay.ascent = lay.em * 0.8;
        lay.descent = lay.em * 0.2;
    }
    double scaleX = DeviceScaleX(dc->state);
    double extra = dc->state.textCharExtra * scaleX;
    // Justification: the break extra shared out over the spaces, whole
    // device pixels each with the remainder to the first ones.
    int breaks = dc->state.breakCount > 0 && !dx ? dc->state.breakCount : 0;
    double breakTotal = breaks ? dc->state.breakExtra * scaleX : 0;
    int breaksSeen = 0;
    int searches = 8;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        Glyph g;
        g.face = primary;
        if (primary)
            g.index = FT_Get_Char_Index(primary, cps[i]);
        if (g.index == 0 && cps[i] > 0x20) {
            if (FT_Face alt = cache.Fallback(lf, cps[i], searches)) {
                g.face = alt;
                g.index = FT_Get_Char_Index(alt, cps[i]);
            }
        }
        if (g.face) {
            SetSize(g.face, lay.em, lay.emAcross);
            FT_Set_Transform(g.face, nullptr, nullptr);
            if (FT_Load_Glyph(g.face, g.index, FT_LOAD_DEFAULT) == 0)
                g.advance = double(g.face->glyph->advance.x) / 64;
        }
        std::size_t at = pdy ? 2 * i : i;
        if (dx && at < dxCount)
            g.advance = dx[at] * scaleX;
        else
            g.advance += extra;
        // The second of each pair moves the next character up.
        if (dx && pdy && at + 1 < dxCount)
            g.rise = dx[at + 1] * DeviceScaleY(dc->state);
        if (breaks && cps[i] == U' ' && breaksSeen < breaks) {
            double before = std::floor(breakTotal * breaksSeen / breaks);
            ++breaksSeen;
            g.advance += std::floor(breakTotal * breaksSeen / breaks) - before;
        }
        lay.width += g.advance;
        lay.glyphs.push_back(g);
    }
    return lay;
}

// Mixes one pixel of text colour into the bitmap at a time, whatever its format: read native,
// widen to 8 bits a channel, mix, convert back and write. It keeps a pointer to `shape`, which
// must outlive it.
struct Blender {
    SurfaceView view;
    UnpackRow unpack;
    PackRow pack;
    const DeviceContext* dc;
    std::uint32_t text;
    RECT clip;
    VisibleArea area;
    const Region* shape; // within clip, or null
    Blender(const DeviceContext* d, COLORREF color, const RECT& c, const Region* within)
        : view(d->state.bitmap->View()), unpack(UnpackerFor(view.bpp)), pack(PackerFor(view.bpp)),
          dc(d), text(ResolveColor(d, color)), clip(c), area(d), shape(within) {}
    // The bounds are tested before the row is touched, as glyph bitmaps may hang over the edge of
    // the clip. The cheap rectangle comparisons come ahead of the region lookups.
    void Pixel(int x, int y, unsigned coverage) {
        if (coverage == 0 || x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom ||
            !area.Contains(x, y) || (shape && !shape->Contains(x, y)))
            return;
        std::uint32_t native;
        unpack(view.Row(y), x, 1, &native);
        std::uint32_t d = XrgbOfNative(view, native), out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            int dc8 = int((d >> shift) & 0xFF), tc = int((text >> shift) & 0xFF);
            // The 127 rounds to nearest. A channel of 200 under black text at coverage 128 becomes
            // (200 * 127 + 127) / 255 = 100; coverage 255 gives the text colour exactly.
            int v = (dc8 * (255 - int(coverage)) + tc * int(coverage) + 127) / 255;
            out |= std::uint32_t(v) << shift;
        }
        native = NativeOfColor(dc, view, ColorRefOf(out));
        pack(view.Row(y), x, 1, &native);
    }
};

RECT ClipOf(const DeviceContext* dc) {
    return VisibleArea(dc).Bounds();
}

// The corners are sorted because the mapping may flip an axis. Two corners describe the box only
// while axes stay axes; OutputText works from all four when the transform turns.
RECT DeviceRectOf(const DeviceContext* dc, const RECT& r) {
    POINT a = DeviceOfLogical(dc->state, r.Left, r.Top);
    POINT b = DeviceOfLogical(dc->state, r.Right, r.Bottom);
    return RECT{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

// The brush lives on the stack for this one call, and R2_COPYPEN is passed so the fill replaces
// what is there.
void FillSolid(DeviceContext* dc, const RECT& r, COLORREF color) {
    BrushObject b;
    b.style = BS_SOLID;
    b.color = color;
    FillDeviceRect(dc, r, &b, R2_COPYPEN);
}

// The part of a convex polygon inside `r` (device pixels), edge by edge.
std::vector<DevicePointF> ClipPolygonToRect(std::vector<DevicePointF> poly, const RECT& r) {
    // Cuts the polygon by one side of the rectangle: corners inside are kept, and an edge that
    // changes sides adds its crossing point. Each cut works on the result of the one before, and
    // an empty polygon simply stays empty.
    auto cut = [&poly](auto inside, auto cross) {
        std::vector<DevicePointF> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const DevicePointF& a = poly[i];
            const DevicePointF& b = poly[(i + 1) % poly.size()];
            if (inside(a))
                out.push_back(a);
            if (inside(a) != inside(b))
                out.push_back(cross(a, b));
        }
        poly = std::move(out);
    };
    auto atX = [](double x) {
        return [x](const DevicePointF& a, const DevicePointF& b) {
            // The divisor cannot be zero: `cross` is called only for an edge with its ends on
            // different sides of the line, so their x values differ. The same holds for y in
            // `atY`.
            return DevicePointF{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
        };
    };
    auto atY = [](double y) {
        return [y](const DevicePointF& a, const DevicePointF& b) {
            return DevicePointF{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
        };
    };
    cut([&](const DevicePointF& p) { return p.x >= r.Left; }, atX(r.Left));
    cut([&](const DevicePointF& p) { return p.x <= r.Right; }, atX(r.Right));
    cut([&](const DevicePointF& p) { return p.y >= r.Top; }, atY(r.Top));
    cut([&](const DevicePointF& p) { return p.y <= r.Bottom; }, atY(r.Bottom));
    return poly;
}

// A solid background under turned text: the quadrilateral `corners`
// (device pixels) within `clip`, copied whatever the DC's drawing mode.
void FillSolidQuad(DeviceContext* dc, const std::array<DevicePointF, 4>& corners, const RECT& clip,
                   COLORREF color) {
    // A degenerate transform can give infinite or NaN corners, for which no crossing points can be
    // worked out.
    for (const DevicePointF& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    std::vector<DevicePointF> poly =
        ClipPolygonToRect(std::vector<DevicePointF>(corners.begin(), corners.end()), clip);
    if (poly.size() < 3)
        return;
    BrushObject b;
    b.style = BS_SOLID;
    b.color = color;
    // FillPolygonsDevice has no parameter for the drawing mode, so the DC's own is swapped for the
    // call and put back after it.
    const int rop2 = std::exchange(dc->state.rop2, R2_COPYPEN);
    FillPolygonsDevice(dc, {poly}, ALTERNATE, &b);
    dc->state.rop2 = rop2;
}

// The directions text runs in, in device pixels: `u` along the baseline,
// `v` down from it, unit vectors. The font's escapement turns the text; in
// the advanced graphics mode a world or mapping transform that turns or
// shears turns it too (mirroring alone leaves the text upright, as the
// compatible mode always does).
struct TextFrame {
    double ux = 1, uy = 0, vx = 0, vy = 1;
    // The exact comparison works because FrameOf uses the constants 1 and 0, not cos and sin, when
    // there is no escapement.
    bool Upright() const { return ux == 1 && uy == 0 && vx == 0 && vy == 1; }
};

// The linear part of the logical-to-device transform.
struct Linear {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1;
};

// Maps the origin and one unit step along each axis; subtracting the mapped origin removes the
// translation.
Linear LinearOf(const DcState& s) {
    const DevicePointF o = DeviceOfLogicalF(s, 0, 0), ex = DeviceOfLogicalF(s, 1, 0),
                       ey = DeviceOfLogicalF(s, 0, 1);
    return Linear{ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y};
}

// Whether the transform turns or shears, so that axes do not stay axes.
bool TurnsOrShears(const Linear& m) {
    // The tolerance is relative to the size of the coefficients, so rounding noise in a large
    // scale does not count as a turn. A pure mirror, with m12 and m21 zero, does not count either;
    // a quarter turn does.
    const double scale = std::fabs(m.m11) + std::fabs(m.m12) + std::fabs(m.m21) + std::fabs(m.m22);
    return scale > 0 && std::isfinite(scale) &&
           (std::fabs(m.m12) > 1e-9 * scale || std::fabs(m.m21) > 1e-9 * scale);
}

TextFrame FrameOf(const DcState& s, LONG escapement) {
    const double angle = escapement / 10.0 * 3.14159265358979323846 / 180;
    const double cosA = escapement ? std::cos(angle) : 1;
    double sinA = escapement ? std::sin(angle) : 0;
    const Linear m = LinearOf(s);
    if (s.graphicsMode != GM_ADVANCED) {
        // The angle turns the way of the logical axes: where the mapping
        // mirrors them (y up, or x to the left) the text turns the other way
        // on the device, so a y axis label of 270 degrees reads upwards. The
        // text still runs left to right, its glyphs upright on the baseline.
        if (m.m11 * m.m22 - m.m12 * m.m21 < 0)
            sinA = -sinA;
        return TextFrame{cosA, -sinA, sinA, cosA};
    }
    const TextFrame f{cosA, -sinA, sinA, cosA};
    if (!TurnsOrShears(m))
        return f;
    auto unit = [](double x, double y, double& ox, double& oy) {
        const double n = std::hypot(x, y);
        if (n > 0) {
            ox = x / n;
            oy = y / n;
        }
    };
    TextFrame t = f;
    unit(m.m11 * f.ux + m.m21 * f.uy, m.m12 * f.ux + m.m22 * f.uy, t.ux, t.uy);
    unit(m.m11 * f.vx + m.m21 * f.vy, m.m12 * f.vx + m.m22 * f.vy, t.vx, t.vy);
    return t;
}

BOOL OutputText(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                UINT count, const INT* dx) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || (count > 0 && !text) || count > 0x100000)
        return FALSE;
    if (options & ETO_GLYPH_INDEX)
        return TRUE; // glyph indexes of another machine's fonts mean nothing here
    DcState& s = dc->state;
    bool updateCp = (s.textAlign & TA_UPDATECP) != 0;
    if (updateCp) {
        x = s.position.X;
        y = s.position.Y;
    }
    if (!s.bitmap)
        return TRUE;
    std::lock_guard<std::mutex> lock(FontCache::Instance().mutex);
    std::u32string cps = CodePoints(text, count);
    MapSymbolFontText(s.font->font, cps);
    Layout lay = LayOut(dc, cps, dx, (options & ETO_PDY) != 0,
                        dx ? count * ((options & ETO_PDY) ? 2 : 1) : 0);
    const LOGFONT& lf = s.font->font;
    const TextFrame frame = FrameOf(s, lf.lfEscapement);
    const bool upright = frame.Upright();
    const double ux = frame.ux, uy = frame.uy, vx = frame.vx, vy = frame.vy;
    DevicePointF ref = DeviceOfLogicalF(s, x, y);
    UINT h = s.textAlign & (TA_CENTER | TA_RIGHT);
    double along = h == TA_CENTER ? -lay.width / 2 : h == TA_RIGHT ? -lay.width : 0;
    UINT v = s.textAlign & TA_BASELINE;
    double down = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -lay.descent : lay.ascent;
    double ox = ref.x + along * ux + down * vx, oy = ref.y + along * uy + down * vy;
    RECT clip = ClipOf(dc);
    std::optional<Region> clipShape;
    if (rect) {
        RECT box = DeviceRectOf(dc, *rect);
        // The rectangle is one in logical units: a transform that turns it
        // makes it a parallelogram on the device.
        const bool turned = TurnsOrShears(LinearOf(s));
        const std::array<DevicePointF, 4> corners{DeviceOfLogicalF(s, rect->Left, rect->Top),
                                                  DeviceOfLogicalF(s, rect->Right, rect->Top),
                                                  DeviceOfLogicalF(s, rect->Right, rect->Bottom),
                                                  DeviceOfLogicalF(s, rect->Left, rect->Bottom)};
        if ((options & ETO_OPAQUE) && !turned)
            FillSolid(dc, box, s.bkColor);
        else if (options & ETO_OPAQUE)
            FillSolidQuad(dc, corners, ClipOf(dc), s.bkColor);
        if (turned) {
            double l = corners[0].x, t = corners[0].y, r = l, b = t;
            for (const DevicePointF& p : corners) {
                l = std::min(l, p.x), t = std::min(t, p.y);
                r = std::max(r, p.x), b = std::max(b, p.y);
            }
            box = RECT{SaturateRound(std::floor(l)), SaturateRound(std::floor(t)),
                       SaturateRound(std::ceil(r)), SaturateRound(std::ceil(b))};
        }
        if ((options & ETO_CLIPPED) && !IntersectRect(clip, clip, box))
            clip = RECT{};
        // Clipped to a turned rectangle: to the parallelogram itself, or to
        // its box where the parallelogram would need too many bands.
        Region parallelogram;
        if ((options & ETO_CLIPPED) && turned && !clip.IsEmpty() &&
            RegionOfPolygons({std::vector<DevicePointF>(corners.begin(), corners.end())}, ALTERNATE,
                             clip, parallelogram))
            clipShape = std::move(parallelogram);
    }
    // A band along the text, from `from` to `to` pixels down from the
    // baseline across the advance: the cell, the underline, the strikeout.
    // Turned text turns its bands with it.
    auto fillBand = [&](double from, double to, COLORREF color) {
        if (upright) {
            RECT band{SaturateRound(ox), SaturateRound(oy + from), SaturateRound(ox + lay.width),
                      SaturateRound(oy + to)};
            RECT cut;
            Region inside;
            if (!IntersectRect(cut, band, clip))
                return;
            if (!clipShape)
                FillSolid(dc, cut, color);
            else if (CombineRegions(Region(cut), *clipShape, RGN_AND, inside))
                for (const RECT& r : inside.Rects())
                    FillSolid(dc, r, color);
            return;
        }
        const DevicePointF a{ox + from * vx, oy + from * vy}, b{ox + to * vx, oy + to * vy};
        const double wx = lay.width * ux, wy = lay.width * uy;
        const std::array<DevicePointF, 4> quad{a, DevicePointF{a.x + wx, a.y + wy},
                                               DevicePointF{b.x + wx, b.y + wy}, b};
        Region bandArea, inside;
        if (!clipShape) {
            FillSolidQuad(dc, quad, clip, color);
        } else if (RegionOfPolygons({std::vector<DevicePointF>(quad.begin(), quad.end())},
                                    ALTERNATE, clip, bandArea) &&
                   CombineRegions(bandArea, *clipShape, RGN_AND, inside)) {
            for (const RECT& r : inside.Rects())
                FillSolid(dc, r, color);
        }
    };
    if (s.bkMode == OPAQUE && !(options & ETO_OPAQUE) && lay.width > 0)
        fillBand(-lay.ascent, lay.descent, s.bkColor);
    Blender blend(dc, s.textColor, clip, clipShape ? &*clipShape : nullptr);
    // FreeType's y axis points up: the glyph's x goes along u, its y against v.
    FT_Matrix matrix{FT_Fixed(ux * 65536), FT_Fixed(-vx * 65536), FT_Fixed(-uy * 65536),
                     FT_Fixed(vy * 65536)};
    double pen = 0, up = 0;
    for (const Glyph& g : lay.glyphs) {
        double px = ox + pen * ux - up * vx, py = oy + pen * uy - up * vy;
        pen += g.advance;
        up += g.rise;
        if (!g.face || clip.IsEmpty())
            continue;
        if (!(std::fabs(px) < 1e6 && std::fabs(py) < 1e6))
            continue;
        // A glyph lies within about an em of its origin: far from the clip it cannot show.
        double reach = 2 * lay.em;
        if (px < clip.Left - reach || px > clip.Right + reach || py < clip.Top - reach ||
            py > clip.Bottom + reach)
            continue;
        SetSize(g.face, lay.em, lay.emAcross);
        FT_Set_Transform(g.face, upright ? nullptr : &matrix, nullptr);
        if (FT_Load_Glyph(g.face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 &&
            FT_Load_Glyph(g.face, g.index, FT_LOAD_DEFAULT) != 0)
            continue;
        FT_GlyphSlot slot = g.face->glyph;
        if (lay.bold && !(g.face->style_flags & FT_STYLE_FLAG_BOLD))
            FT_GlyphSlot_Embolden(slot);
        if (lay.italic && !(g.face->style_flags & FT_STYLE_FLAG_ITALIC))
            FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const FT_Bitmap& bm = slot->bitmap;
        int left = int(std::lround(px)) + slot->bitmap_left;
        int top = int(std::lround(py)) - slot->bitmap_top;
        // Only the part of the glyph inside the clip is visited.
        int row0 = std::max(0, clip.Top - top), row1 = std::min(int(bm.rows), clip.Bottom - top);
        int col0 = std::max(0, clip.Left - left), col1 = std::min(int(bm.width), clip.Right - left);
        for (int row = row0; row < row1; ++row) {
            const unsigned char* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
            for (int col = col0; col < col1; ++col) {
                unsigned c = bm.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255
                                 : src[col];
                blend.Pixel(left + int(col), top + int(row), c);
            }
        }
    }
    FT_Face primary = lay.glyphs.empty() ? nullptr : lay.glyphs.front().face;
    if ((lf.lfUnderline || lf.lfStrikeOut) && lay.width > 0) {
        double thick = std::max(1.0, std::round(lay.em / 14));
        if (lf.lfUnderline) {
            double at = primary && primary->underline_position
                            ? -double(primary->underline_position) * lay.em / primary->units_per_EM
                            : lay.descent / 2;
            fillBand(at, at + thick, s.textColor);
        }
        if (lf.lfStrikeOut)
            fillBand(-lay.ascent / 3, -lay.ascent / 3 + thick, s.textColor);
    }
    if (updateCp) {
        DevicePointF end = LogicalOfDevice(s, ref.x + lay.width * ux, ref.y + lay.width * uy);
        s.position = POINT{SaturateRound(end.x), y};
    }
    return TRUE;
}

} // namespace

BOOL TextOutW(HDC hdc, int x, int y, const WCHAR* text, int count) {
    // Refused before the conversion to UINT, which would turn -1 into a huge count.
    if (count < 0)
        return FALSE;
    return OutputText(hdc, x, y, 0, nullptr, text, UINT(count), nullptr);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, const WCHAR* text,
                 UINT count, const INT* dx) {
    return OutputText(hdc, x, y, options, rect, text, count, dx);
}

// Only stores the values, in logical units; LayOut scales them and shares them out for later
// texts. A count of zero or less clears both and so ends justification.
BOOL SetTextJustification(HDC hdc, int breakExtra, int breakCount) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc)
        return FALSE;
    dc->state.breakExtra = breakCount > 0 ? breakExtra : 0;
    dc->state.breakCount = breakCount > 0 ? breakCount : 0;
    return TRUE;
}

// Takes the same steps as OutputText before layout, so the width equals that of text drawn without
// `dx`, character extra and justification included.
BOOL GetTextExtentPoint32W(HDC hdc, const WCHAR* text, int count, SIZE* size) {
    DeviceContext* dc = FindDC(hdc);
    if (!dc || !size || count < 0 || (count > 0 && !text))
        return FALSE;
    std::lock_guard<std::mutex> lock(FontCache::Instance().mutex);
    std::u32string cps = CodePoints(text, std::size_t(count));
    MapSymbolFontText(dc->state.font->font, cps);
    Layout lay = LayOut(dc, cps, nullptr, false, 0);
    double sx = DeviceScaleX(dc->state), sy = DeviceScaleY(dc->state);
    // Device pixels go back to logical units: 150 pixels at a scale of 1.5 are 100. A scale that
    // is not positive is taken as 1 to avoid dividing by zero.
    size->cx = SaturateRound(lay.width / (sx > 0 ? sx : 1));
    size->cy = SaturateRound((lay.ascent + lay.descent) / (sy > 0 ? sy : 1));
    return TRUE;
}
