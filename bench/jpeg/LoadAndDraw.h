// The viewer's road for a JPEG, timed: load from memory and the first draw
// into a 32-bit bitmap of the picture's size that has been painted before,
// as a window's backing pixels have.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "base/rtl/Streams.h"
#include "codecs/jpeg/jpeg.h"
#include "graphics/Bitmap.h"
#include "graphics/Canvas.h"

inline void RunJpegLoadAndDraw(benchmark::State& state, const std::uint8_t* data,
                               std::size_t size) {
    TBitmap target;
    {
        TJPEGImage probe;
        TReadOnlyMemoryStream in(data, size);
        probe.LoadFromStream(in);
        target.SetPixelFormat(pf32bit);
        target.SetSize(probe.Width(), probe.Height());
        target.Canvas()->FillRect(TRect{0, 0, probe.Width(), probe.Height()});
    }
    for (auto _ : state) {
        TJPEGImage image;
        TReadOnlyMemoryStream in(data, size);
        image.LoadFromStream(in);
        target.Canvas()->Draw(0, 0, &image);
        benchmark::DoNotOptimize(target.ScanLine(0));
    }
}
