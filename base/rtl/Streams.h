// Byte streams: the abstract TStream with 64-bit positions, files with the
// sharing rules of the platform, and memory streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/Object.h"

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
    RTL_DECLARE_CLASS(TStream)
public:
    // Reads up to `count` bytes; returns how many were read (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to `count` bytes; returns how many were written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Moves the position; returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
    virtual std::int64_t Size();
    // Streams that cannot change size raise EStreamError.
    virtual void SetSize(std::int64_t newSize);

    // Exactly `count` bytes or EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);
    // Copies `count` bytes from the current position of `source`; 0 copies the
    // whole source from its start. Returns the bytes copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// Reads until `count` bytes have come or the stream ends; returns how many
// came. For readers that must tell a short block from a stream that
// delivers a few bytes at a time.
std::size_t ReadUpTo(TStream& stream, void* buffer, std::size_t count);

// File open modes: one access mode or'ed with one share mode, or fmCreate.
enum : std::uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A file on disk. Sharing is an advisory lock (flock) that every stream of
// this platform respects: readers that deny writers take a shared lock, and
// writers take an exclusive one, so a writer cannot truncate a file that is
// being read. Other programs are not bound by it.
class TFileStream : public TStream {
    RTL_DECLARE_CLASS(TFileStream)
public:
    // Raises EFOpenError (open) or EFCreateError (fmCreate) with the full
    // path and the system's reason.
    TFileStream(const std::string& fileName, std::uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

private:
    std::string FFileName;
    int FHandle = -1;
};

// A stream over a block of memory it does not grow; Write is not supported.
class TCustomMemoryStream : public TStream {
    RTL_DECLARE_CLASS(TCustomMemoryStream)
public:
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }

    void* Memory() const { return FMemory; }
    void SaveToStream(TStream& stream);
    void SaveToFile(const std::string& fileName);

protected:
    void SetPointer(void* memory, std::size_t size);
    std::size_t FPosition = 0;

private:
    void* FMemory = nullptr;
    std::size_t FSize = 0;
};

// A read-only view of bytes owned elsewhere (decoders read files from memory).
class TReadOnlyMemoryStream : public TCustomMemoryStream {
    RTL_DECLARE_CLASS(TReadOnlyMemoryStream)
public:
    TReadOnlyMemoryStream() = default;
    TReadOnlyMemoryStream(const void* memory, std::size_t size);
};

// A growable stream in memory that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
    RTL_DECLARE_CLASS(TMemoryStream)
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    std::size_t Write(const void* buffer, std::size_t count) override;
    void SetSize(std::int64_t newSize) override;
    void Clear();
    void LoadFromStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);

private:
    void SetCapacity(std::size_t capacity);
    std::size_t FCapacity = 0;
};

// Reads a whole file into memory through TFileStream (same errors and sharing).
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);
