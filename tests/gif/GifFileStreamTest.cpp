// A GIF read from a file goes through a buffer, and the file's position
// ends where the GIF does (or, after a failure, where it began), as with
// any other stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "codecs/gifimg/GIFImg.h"
#include "tests/gif/GifBuilder.h"

using namespace giftest;

TEST(GifFileStream, APictureBetweenOtherBytesLeavesTheFileAtItsEnd) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("gif-file-stream-" + std::to_string(::getpid()) + ".bin");
    GifBuilder b;
    b.header(3, 1, grayRamp(4)).comment("before").image(0, 0, 3, 1, {1, 2, 3}, {}, false, 4);
    const Bytes gif = b.trailer().bytes();
    const std::string before = "prefix";
    const std::string after(70000, 'x'); // beyond one buffer
    {
        std::ofstream out(path, std::ios::binary);
        out << before;
        out.write(reinterpret_cast<const char*>(gif.data()),
                  static_cast<std::streamsize>(gif.size()));
        out << after;
        out << before; // a damaged GIF: a signature with nothing after it
        out << "GIF89a";
    }
    {
        TFileStream file(path.string(), fmOpenRead);
        file.SetPosition(static_cast<std::int64_t>(before.size()));
        TGIFImage image;
        image.LoadFromStream(file);
        ASSERT_EQ(image.Images()->Count(), 1);
        EXPECT_EQ(image.Images()->FrameAt(0)->PixelAt(2, 0), 3);
        EXPECT_EQ(file.Position(), static_cast<std::int64_t>(before.size() + gif.size()));
        const std::int64_t damaged = file.Size() - 6;
        file.SetPosition(damaged);
        EXPECT_THROW(image.LoadFromStream(file), GIFException);
        EXPECT_EQ(file.Position(), damaged);
    }
    std::filesystem::remove(path);
}
