// Builders of small metafiles and a renderer for the playback tests.
#include "MetafileBuilders.h"

#include "graphics/Canvas.h"

// Low byte first, and bits above the lowest 16 are dropped: 0x300 is stored as 00 03.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Low word first, so 0x9AC6CDD7 is stored as D7 CD C6 9A.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

WmfBuilder& WmfBuilder::Record(std::uint16_t function, std::initializer_list<int> words,
                               const Bytes& tail) {
    // Negative words are stored in two's complement, -1 as FF FF. Record sizes count 16-bit words,
    // so a tail of odd length gets a zero byte.
    Bytes params;
    for (int w : words)
        Put16(params, std::uint32_t(w) & 0xFFFF);
    params.insert(params.end(), tail.begin(), tail.end());
    if (params.size() % 2)
        params.push_back(0);
    // The size includes the record's own header, two words of size and one of function. Four
    // parameter words give 7.
    return RawRecord(std::uint32_t(3 + params.size() / 2), function, params);
}

// Writes the size as given, without comparing it with the parameters, so a test can build a record
// whose size does not match its content.
WmfBuilder& WmfBuilder::RawRecord(std::uint32_t sizeWords, std::uint16_t function,
                                  const Bytes& params) {
    Put32(fRecords, sizeWords);
    Put16(fRecords, function);
    fRecords.insert(fRecords.end(), params.begin(), params.end());
    return *this;
}

Bytes WmfBuilder::Plain(int objects) const {
    Bytes f;
    Put16(f, 1);
    Put16(f, 9);
    Put16(f, 0x300);
    // File size in words: 9 of header, the records, and 3 of the end record.
    Put32(f, std::uint32_t(9 + fRecords.size() / 2 + 3));
    Put16(f, std::uint32_t(objects));
    Put32(f, 3);
    Put16(f, 0);
    f.insert(f.end(), fRecords.begin(), fRecords.end());
    Put32(f, 3); // end of file
    Put16(f, 0);
    return f;
}

Bytes WmfBuilder::Placeable(int w, int h, int inch, int objects) const {
    Bytes f;
    Put32(f, 0x9AC6CDD7);
    Put16(f, 0);
    Put16(f, 0);
    Put16(f, 0);
    Put16(f, std::uint32_t(w));
    Put16(f, std::uint32_t(h));
    Put16(f, std::uint32_t(inch));
    Put32(f, 0);
    // The checksum is the XOR of the ten 16-bit words before it, so it must be computed once these
    // 20 bytes are complete and before anything else is appended.
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        sum ^= std::uint16_t(f[i] | (f[i + 1] << 8));
    Put16(f, sum);
    Bytes plain = Plain(objects);
    f.insert(f.end(), plain.begin(), plain.end());
    return f;
}

EmfBuilder& EmfBuilder::Record(std::uint32_t type, std::initializer_list<std::int64_t> values,
                               const Bytes& tail) {
    Bytes payload;
    // The 64-bit parameter type accepts both negative coordinates and handles with the top bit
    // set. The cast keeps the low 32 bits: -1000 becomes 0xFFFFFC18.
    for (std::int64_t v : values)
        Put32(payload, std::uint32_t(v));
    payload.insert(payload.end(), tail.begin(), tail.end());
    while (payload.size() % 4)
        payload.push_back(0);
    // EMF sizes count bytes, including 8 for type and size, so four values give 24.
    return RawRecord(type, std::uint32_t(8 + payload.size()), payload);
}

EmfBuilder& EmfBuilder::RawRecord(std::uint32_t type, std::uint32_t size, const Bytes& payload) {
    Put32(fRecords, type);
    Put32(fRecords, size);
    fRecords.insert(fRecords.end(), payload.begin(), payload.end());
    return *this;
}

Bytes EmfBuilder::File(int w, int h, int handles, int ppi) const {
    Bytes f;
    Put32(f, 1);
    Put32(f, 88);
    for (int v : {0, 0, w - 1, h - 1})
        Put32(f, std::uint32_t(v)); // bounds, inclusive
    // Frame in 0.01 mm (10 * ppi px = 254 mm).
    for (int v : {0, 0, w * 2540 / ppi, h * 2540 / ppi})
        Put32(f, std::uint32_t(v));
    Put32(f, 0x464D4520);
    Put32(f, 0x10000);
    // Total bytes: the 88 of this header, the records, and the 20 of the end record. Adding a
    // header field means changing both 88s.
    Put32(f, std::uint32_t(88 + fRecords.size() + 20));
    Put32(f, 0); // records: not checked
    Put16(f, std::uint32_t(handles));
    Put16(f, 0);
    Put32(f, 0);
    Put32(f, 0);
    Put32(f, 0);
    for (int v : {10 * ppi, 10 * ppi, 254, 254}) // reference device pixels and millimetres
        Put32(f, std::uint32_t(v));
    f.insert(f.end(), fRecords.begin(), fRecords.end());
    // The end record: type, size, no palette entries, their offset, and the size once more as its
    // last field.
    for (std::uint32_t v : {14u, 20u, 0u, 16u, 20u})
        Put32(f, v);
    return f;
}

Bytes SolidDib(std::uint8_t r, std::uint8_t g, std::uint8_t b, int w, int h) {
    Bytes d;
    Put32(d, 40);
    Put32(d, std::uint32_t(w));
    Put32(d, std::uint32_t(h));
    Put16(d, 1);
    Put16(d, 24);
    for (int i = 0; i < 6; ++i)
        Put32(d, 0);
    // The pixel data is 4 x 4 whatever w and h claim, so other sizes give a header that disagrees
    // with its data. Four pixels make 12 bytes, which needs no row padding.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            d.push_back(b);
            d.push_back(g);
            d.push_back(r);
        }
    return d;
}

Bytes MonoDib(int w, int h, const std::function<bool(int, int)>& set) {
    Bytes d;
    for (std::uint32_t v : {40u, std::uint32_t(w), std::uint32_t(h)})
        Put32(d, v);
    Put16(d, 1);
    Put16(d, 1);
    for (int i = 0; i < 6; ++i)
        Put32(d, 0);
    Put32(d, 0x000000);
    Put32(d, 0xFFFFFF);
    int stride = (w + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(std::size_t(stride), 0);
        for (int x = 0; x < w; ++x)
            if (set(x, y))
                row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        d.insert(d.end(), row.begin(), row.end());
    }
    return d;
}

Bytes RegionData(std::initializer_list<std::array<int, 4>> rects) {
    Bytes b;
    for (std::uint32_t v : {32u, 1u, std::uint32_t(rects.size()), std::uint32_t(16 * rects.size())})
        Put32(b, v);
    // The region's bounds are fixed, not gathered from the rectangles.
    for (int v : {0, 0, 100, 100})
        Put32(b, std::uint32_t(v));
    for (const auto& r : rects)
        for (int v : r)
            Put32(b, std::uint32_t(v));
    return b;
}

Bytes RedOverBlueDib() {
    Bytes d = SolidDib(0, 0, 255);
    // Rows are stored bottom first: rows 2 and 3 in memory are the top ones.
    for (std::size_t i = 40 + 2 * 12; i < d.size(); i += 3) {
        d[i] = 0;
        d[i + 2] = 255;
    }
    return d;
}

void LoadMetafile(TMetafile& m, const Bytes& file) {
    TReadOnlyMemoryStream s(file.data(), file.size());
    m.LoadFromStream(s);
}

void Render(TMetafile& metafile, TBitmap& out, int w, int h, const TRect& dest, TColor background) {
    out.SetPixelFormat(pf24bit);
    out.SetSize(w, h);
    // The whole canvas is painted before playback, so pixels the metafile leaves alone keep this
    // colour and tests can check for it.
    out.Canvas()->Brush()->SetColor(background);
    out.Canvas()->FillRect(Rect(0, 0, w, h));
    out.Canvas()->StretchDraw(dest, &metafile);
}

// Needs a 24-bit bitmap, as Render makes it, and a position inside it. Bytes lie in the order
// blue, green, red, so FF 00 00 returns 0x0000FF.
std::uint32_t RgbAt(TBitmap& bitmap, int x, int y) {
    const auto* row = static_cast<const std::uint8_t*>(bitmap.ScanLine(y));
    const std::uint8_t* p = row + 3 * x;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
