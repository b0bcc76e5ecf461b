// The stream adapters of the GIF codec: the base over another stream and the
// reader of a chain of data sub-blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/Streams.h"
#include "codecs/gifimg/GifTypes.h"

// Adapter base over another stream: its own transfers are refused.
class TGIFStream : public TStream {
    RTL_DECLARE_CLASS(TGIFStream)
public:
    explicit TGIFStream(TStream& stream) : FStream(&stream) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    TStream& Stream() const { return *FStream; }
    const TGIFWarning& OnWarning() const { return FOnWarning; }
    void SetOnWarning(TGIFWarning handler) { FOnWarning = std::move(handler); }
    virtual void ReportWarning(TObject* sender, TGIFSeverity severity, const std::string& msg);

protected:
    TGIFWarning FOnWarning;
    TStream* FStream;
    TNotifyEvent FOnProgress;
};

// The payload of a chain of data sub-blocks as one byte stream.
class TGIFReader : public TGIFStream {
    RTL_DECLARE_CLASS(TGIFReader)
public:
    TGIFReader(TStream& stream, std::size_t bufferSize);
    std::size_t Read(void* buffer, std::size_t count) override;
    void SkipData();
    bool Eof() const { return FEOF && FBufferCount == 0; }

private:
    void FillBuffer();
    std::vector<std::uint8_t> FBuffer;
    std::size_t FData = 0; // offset of the next unread byte
    std::size_t FBufferSize;
    std::size_t FBufferCount = 0;
    bool FEOF = false;
};

inline constexpr std::size_t SubBlockBufferSize = 4096;
