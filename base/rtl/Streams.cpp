// TStream and its file and memory streams.
#include "base/rtl/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Strings.h"

// Moves bytes between callers, files and memory. TStream builds Size, ReadBuffer, WriteBuffer and
// CopyFrom on the virtual Read, Write and Seek, so a new stream type needs just those three.
// TFileStream maps them to a POSIX descriptor that it locks with flock while opening. The memory
// streams share one block, size and position in TCustomMemoryStream; TMemoryStream owns its block
// and reports each reallocation through SetPointer.
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TStream, TObject)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TFileStream, TStream)
RTL_IMPLEMENT_CLASS_NOT_CREATABLE(TCustomMemoryStream, TStream)
RTL_IMPLEMENT_CLASS(TReadOnlyMemoryStream, TCustomMemoryStream)
RTL_IMPLEMENT_CLASS(TMemoryStream, TCustomMemoryStream)

// ---- TStream

std::int64_t TStream::Size() {
    // The size is found by seeking to the end, so the old position must be noted first and
    // restored afterwards.
    std::int64_t pos = Seek(0, soCurrent);
    std::int64_t end = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return end;
}

void TStream::SetSize(std::int64_t) {
    throw EStreamError("このストリームはサイズを変更できません");
}

// Unlike ReadBuffer, running out of data is no error here: the caller compares the result with
// count.
std::size_t ReadUpTo(TStream& stream, void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = stream.Read(p + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        std::size_t n = Read(p, count);
        // Read may deliver less than asked, so only zero ends the loop early. Bytes read before
        // the exception stay consumed.
        if (n == 0)
            throw EReadError(rtlmsg::ReadError);
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        std::size_t n = Write(p, count);
        if (n == 0)
            throw EWriteError(rtlmsg::WriteError);
        p += n;
        count -= n;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::size_t kChunk = 64 * 1024;
    // The buffer is no larger than the copy needs: 150000 bytes go through it as 65536, 65536 and
    // 18928. If the source ends early, ReadBuffer raises after earlier chunks have already been
    // written.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, kChunk)));
    std::int64_t done = 0;
    while (done < count) {
        std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(count - done, kChunk));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += static_cast<std::int64_t>(n);
    }
    return done;
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, std::uint16_t mode) : FFileName(fileName) {
    const bool create = mode == fmCreate;
    const int access = mode & 0x3;
    const int share = mode & 0xF0;
    int flags = O_CLOEXEC;
    if (create)
        flags |= O_RDWR | O_CREAT;
    else
        flags |= access == fmOpenWrite ? O_WRONLY : access == fmOpenReadWrite ? O_RDWR : O_RDONLY;

    auto fail = [&](int error) {
        std::string path = ExpandFileName(fileName);
        if (create)
            throw EFCreateError(Format(rtlmsg::FCreateError, {path, SysErrorMessage(error)}));
        throw EFOpenError(Format(rtlmsg::FOpenError, {path, SysErrorMessage(error)}));
    };

    FHandle = ::open(fileName.c_str(), flags, 0666);
    if (FHandle < 0)
        fail(errno);
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        fail(EISDIR);
    }
    // Writers lock exclusively; readers that deny writers share a lock, so a
    // writer of ours never truncates a file that is being read.
    int lock = 0;
    if (create || access != fmOpenRead || share == fmShareExclusive)
        lock = LOCK_EX;
    else if (share == fmShareDenyWrite || share == fmShareCompat)
        lock = LOCK_SH;
    if (lock && ::flock(FHandle, lock | LOCK_NB) != 0) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(FHandle);
        FHandle = -1;
        fail(error);
    }
    if (create && ::ftruncate(FHandle, 0) != 0) {
        int error = errno;
        ::close(FHandle);
        FHandle = -1;
        fail(error);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0)
        ::close(FHandle); // closing releases the lock
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    for (;;) {
        ssize_t n = ::read(FHandle, buffer, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    for (;;) {
        ssize_t n = ::write(FHandle, buffer, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<std::int64_t>(r);
}

void TFileStream::SetSize(std::int64_t newSize) {
    if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
        throw EStreamError(SysErrorMessage(errno));
    if (Position() > newSize)
        SetPosition(newSize);
}

// ---- TCustomMemoryStream

void TCustomMemoryStream::SetPointer(void* memory, std::size_t size) {
    FMemory = memory;
    FSize = size;
}

std::size_t TCustomMemoryStream::Read(void* buffer, std::size_t count) {
    if (FPosition >= FSize)
        return 0;
    std::size_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, static_cast<const std::uint8_t*>(FMemory) + FPosition, n);
    FPosition += n;
    return n;
}

std::size_t TCustomMemoryStream::Write(const void*, std::size_t) {
    return 0;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = origin == soBeginning ? 0
                        : origin == soCurrent ? static_cast<std::int64_t>(FPosition)
                                              : static_cast<std::int64_t>(FSize);
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        target = 0;
    FPosition = static_cast<std::size_t>(target);
    return target;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
    if (FSize)
        stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

TReadOnlyMemoryStream::TReadOnlyMemoryStream(const void* memory, std::size_t size) {
    // The view copies nothing, so the bytes must outlive the stream. The cast is needed because
    // SetPointer takes a non-const pointer.
    SetPointer(const_cast<void*>(memory), size);
}

// ---- TMemoryStream

TMemoryStream::~TMemoryStream() {
    std::free(Memory());
}

void TMemoryStream::SetCapacity(std::size_t capacity) {
    if (capacity == FCapacity)
        return;
    void* p = nullptr;
    if (capacity) {
        p = std::realloc(Memory(), capacity);
        if (!p)
            throw EOutOfMemory(rtlmsg::OutOfMemory);
    } else {
        std::free(Memory());
    }
    FCapacity = capacity;
    SetPointer(p, std::min<std::size_t>(static_cast<std::size_t>(Size()), capacity));
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0)
        throw EStreamError("ストリームのサイズが不正です");
    auto size = static_cast<std::size_t>(newSize);
    if (size > FCapacity)
        SetCapacity(size);
    SetPointer(Memory(), size);
    if (FPosition > size)
        FPosition = size;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0)
        return 0;
    std::size_t end = FPosition + count;
    if (end < FPosition)
        return 0;
    if (end > FCapacity) {
        // Geometric growth keeps a sequence of small writes linear.
        std::size_t grown = std::max<std::size_t>(end, FCapacity + FCapacity / 2 + 256);
        SetCapacity(grown);
    }
    if (end > static_cast<std::size_t>(Size()))
        SetPointer(Memory(), end);
    std::memcpy(static_cast<std::uint8_t*>(Memory()) + FPosition, buffer, count);
    FPosition = end;
    return count;
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    std::int64_t size = stream.Size();
    SetSize(size);
    if (size)
        stream.ReadBuffer(Memory(), static_cast<std::size_t>(size));
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    std::int64_t size = f.Size();
    // Size is -1 when the file cannot seek, as with a pipe; this must be caught before the value
    // becomes an unsigned length.
    if (size < 0)
        throw EReadError(rtlmsg::ReadError);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size)
        f.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}
