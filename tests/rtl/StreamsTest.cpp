#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"

namespace {

// The process id in the name keeps test runs that go on at the same time from using each other's
// files.
std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("rtl-") + std::to_string(::getpid()) + "-" + name))
        .string();
}

TEST(MemoryStream, WritesGrowAndSeeksClamp) {
    TMemoryStream s;
    for (int i = 0; i < 1000; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(i);
        s.WriteBuffer(&b, 1);
    }
    EXPECT_EQ(s.Size(), 1000);
    s.SetPosition(998);
    std::uint8_t two[2];
    s.ReadBuffer(two, 2);
    // The bytes repeat every 256, so position 998 holds 998 - 3 * 256 = 230. Reading two bytes
    // there ends exactly at the size, and one more byte has to raise.
    EXPECT_EQ(two[0], static_cast<std::uint8_t>(998));
    EXPECT_THROW(s.ReadBuffer(two, 1), EReadError);
    // A target before the start is clamped to 0 and raises nothing.
    EXPECT_EQ(s.Seek(-5, soBeginning), 0);
    s.SetSize(10);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Seek(0, soEnd), 10);
}

TEST(MemoryStream, ReadOnlyViewRefusesWrites) {
    const char data[] = "abc";
    // The length 3 leaves out the terminating zero of the literal.
    TReadOnlyMemoryStream s(data, 3);
    char c;
    s.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'a');
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
}

TEST(FileStream, MissingFileNamesTheFullPathAndReason) {
    std::string missing = tempPath("missing.bmp");
    try {
        TFileStream f(missing, fmOpenRead | fmShareDenyWrite);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(),
                  "ファイル " + missing + " は開けません。 No such file or directory ");
    }
    try {
        TFileStream f("/nonexistent-dir/x.png", fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_NE(e.Message().find("/nonexistent-dir/x.png"), std::string::npos);
    }
}

TEST(FileStream, ReaderDeniesOurWriters) {
    std::string path = tempPath("shared.bin");
    {
        TFileStream w(path, fmCreate);
        w.WriteBuffer("hello", 5);
    }
    {
        TFileStream r(path, fmOpenRead | fmShareDenyWrite);
        // The refusal has to come before fmCreate empties the file, which the size check below
        // confirms while r is still open.
        EXPECT_THROW(TFileStream(path, fmCreate), EFCreateError);
        TFileStream second(path, fmOpenRead | fmShareDenyWrite); // readers share
        EXPECT_EQ(r.Size(), 5) << "the refused writer must not have truncated the file";
    }
    {
        TFileStream w(path, fmCreate); // free again once the readers are gone
        EXPECT_EQ(w.Size(), 0);
    }
    std::filesystem::remove(path);
}

TEST(FileStream, DirectoryIsNotAFile) {
    // The temporary directory exists, so this failure comes from its being a directory and not
    // from a missing path.
    EXPECT_THROW(TFileStream(std::filesystem::temp_directory_path().string(), fmOpenRead),
                 EFOpenError);
}

} // namespace
