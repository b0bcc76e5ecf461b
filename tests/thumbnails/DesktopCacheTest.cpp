// The shared thumbnail cache as other programs see it: names, keys, fresh and
// stale entries, entries another PNG writer made, and how ours are written.
#include "tests/thumbnails/ThumbnailTestSupport.h"

#include <png.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>

#include "base/rtl/Strings.h"
#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "thumbnails/DesktopCache.h"
#include "thumbnails/Md5.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A PNG written by libpng, as another file manager writes its entries.
void writeWithLibpng(const std::string& path, const TextKeys& keys, int side) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_text> texts(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = const_cast<char*>(keys[i].first.c_str());
        texts[i].text = const_cast<char*>(keys[i].second.c_str());
    }
    png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(side) * 3, 0x40);
    for (int y = 0; y < side; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The text keys libpng finds before the image data, where readers that stop
// at the header look.
TextKeys keysBeforeImageData(const std::string& path) {
    TextKeys keys;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return keys;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_textp text = nullptr;
        const int count = png_get_text(png, info, &text, nullptr);
        for (int i = 0; i < count; ++i)
            keys.emplace_back(text[i].key, text[i].text);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return keys;
}

std::string keyOf(const TextKeys& keys, const std::string& name) {
    for (const auto& [k, v] : keys)
        if (k == name)
            return v;
    return {};
}

TEST(DesktopCache, NamesAreTheMd5OfTheEscapedUri) {
    const std::pair<const char*, const char*> digests[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // 56 bytes: the length no longer fits in the first tail block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "8215ef0796a20bcaaae116d3876c664a"},
    };
    for (const auto& [text, digest] : digests)
        EXPECT_EQ(Md5Hex(text), digest) << text;
    EXPECT_EQ(Md5Hex(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");

    const std::pair<const char*, const char*> uris[] = {
        {"/home/a/b.png", "file:///home/a/b.png"},
        {"/x/a b#c?d%e.png", "file:///x/a%20b%23c%3Fd%25e.png"},
        {"/x/!$&'()*+,-.:=@_~.png", "file:///x/!$&'()*+,-.:=@_~.png"},
        {"/x/[a]{b}<c>;\"`^|\\.png", "file:///x/%5Ba%5D%7Bb%7D%3Cc%3E%3B%22%60%5E%7C%5C.png"},
        {"/写真/é.jpg", "file:///%E5%86%99%E7%9C%9F/%C3%A9.jpg"},
        {"/x/\xff\xfe.png", "file:///x/%FF%FE.png"}, // not UTF-8: the bytes as they are
    };
    for (const auto& [path, uri] : uris)
        EXPECT_EQ(FileUri(path), uri) << path;
    EXPECT_EQ(CachedThumbnailPath("/c", CacheFolderFor(256), "file:///home/jens/photos/me.png"),
              "/c/large/c6ee772d9e49320e97ec29a7eb5b1697.png");
}

TEST(DesktopCache, FoldersAreChosenBySizeAndTheRootByTheEnvironment) {
    const std::pair<int, const char*> sizes[] = {
        {1, "normal"},    {128, "normal"},    {129, "large"},     {256, "large"},
        {512, "x-large"}, {1024, "xx-large"}, {4096, "xx-large"},
    };
    for (const auto& [pixels, name] : sizes)
        EXPECT_STREQ(CacheFolderFor(pixels).Name, name) << pixels;
    const std::string savedCache =
        std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CACHE_HOME", "/c", 1);
    setenv("HOME", "/h", 1);
    EXPECT_EQ(ThumbnailCacheRoot(), "/c/thumbnails");
    setenv("XDG_CACHE_HOME", "relative", 1); // not absolute: ignored
    EXPECT_EQ(ThumbnailCacheRoot(), "/h/.cache/thumbnails");
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    EXPECT_EQ(ThumbnailCacheRoot(), "");
    savedCache.empty() ? unsetenv("XDG_CACHE_HOME")
                       : setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
    savedHome.empty() ? unsetenv("HOME") : setenv("HOME", savedHome.c_str(), 1);
}

TEST(DesktopCache, AnEntryIsFreshOnlyWhenItsKeysDescribeTheFileAsItIs) {
    SourceFacts facts;
    facts.Uri = "file:///p/a.png";
    facts.MTime = 1700000000;
    facts.Size = 1234;
    struct Case {
        const char* what;
        TextKeys keys;
        bool fresh;
    };
    const Case cases[] = {
        {"all three",
         {{"Thumb::URI", "file:///p/a.png"},
          {"Thumb::MTime", "1700000000"},
          {"Thumb::Size", "1234"}},
         true},
        {"no size key", {{"Thumb::MTime", "1700000000"}, {"Thumb::URI", "file:///p/a.png"}}, true},
        {"another file",
         {{"Thumb::URI", "file:///p/b.png"}, {"Thumb::MTime", "1700000000"}},
         false},
        {"older", {{"Thumb::URI", "file:///p/a.png"}, {"Thumb::MTime", "1699999999"}}, false},
        {"another size",
         {{"Thumb::URI", "file:///p/a.png"},
          {"Thumb::MTime", "1700000000"},
          {"Thumb::Size", "1235"}},
         false},
        {"with microseconds, as tumbler writes",
         {{"Thumb::URI", "file:///p/a.png"}, {"Thumb::MTime", "1700000000.672488"}},
         true},
        {"older, with microseconds",
         {{"Thumb::URI", "file:///p/a.png"}, {"Thumb::MTime", "1699999999.999999"}},
         false},
        {"time not a number",
         {{"Thumb::URI", "file:///p/a.png"}, {"Thumb::MTime", "1700000000.5x"}},
         false},
        {"time in another notation",
         {{"Thumb::URI", "file:///p/a.png"}, {"Thumb::MTime", "1.7e9"}},
         false},
        {"size not a number",
         {{"Thumb::URI", "file:///p/a.png"},
          {"Thumb::MTime", "1700000000"},
          {"Thumb::Size", "-1234"}},
         false},
        {"no time", {{"Thumb::URI", "file:///p/a.png"}}, false},
        {"no keys", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeysDescribe(c.keys, facts), c.fresh) << c.what;
    const TextKeys ours = KeysFor(facts, 640, 480);
    EXPECT_TRUE(KeysDescribe(ours, facts));
    EXPECT_EQ(keyOf(ours, "Software"), "Pictor");
    EXPECT_EQ(keyOf(ours, "Thumb::Image::Width"), "640");
}

TEST(DesktopCache, OursAreWrittenWholeAndPrivatelyWithKeysOtherReadersFind) {
    ScratchFolder folder;
    const std::string picture = folder.File("a picture.png");
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(300, 200);
    bitmap.SaveToFile(folder.File("a picture.bmp"));
    SourceFacts facts;
    ASSERT_TRUE(ReadSourceFacts(folder.File("a picture.bmp"), facts));
    EXPECT_EQ(facts.MimeType, "image/bmp");
    EXPECT_EQ(facts.Uri, FileUri(folder.Path()) + "/a%20picture.bmp");

    const std::string root = folder.File("cache/thumbnails");
    const ThumbnailPixels t = MakeThumbnail(folder.File("a picture.bmp"), 128);
    const std::string entry = CachedThumbnailPath(root, CacheFolderFor(128), facts.Uri);
    WriteCacheFile(entry, *ThumbnailPng(t, KeysFor(facts, t.SourceWidth, t.SourceHeight)));

    struct stat st {};
    ASSERT_EQ(stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((root + "/normal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(root + "/normal")) {
        (void)e;
        ++files; // no temporary file left beside it
    }
    EXPECT_EQ(files, 1);
    const TextKeys seen = keysBeforeImageData(entry);
    EXPECT_TRUE(KeysDescribe(seen, facts));
    EXPECT_EQ(keyOf(seen, "Thumb::Mimetype"), "image/bmp");
    EXPECT_EQ(FindFreshThumbnail(root, facts, 128, ReadCacheKeys), entry);

    // The failure record of the same file lives apart and says the same.
    WriteFailure(root, facts);
    EXPECT_TRUE(HasFreshFailure(root, facts, ReadCacheKeys));
    EXPECT_EQ(FailedThumbnailPath(root, facts.Uri),
              root + "/fail/pictor/" + Md5Hex(facts.Uri) + ".png");
    SourceFacts changed = facts;
    ++changed.MTime;
    EXPECT_FALSE(HasFreshFailure(root, changed, ReadCacheKeys));
    (void)picture;
}

TEST(DesktopCache, EntriesOtherProgramsMadeAreUsedWhenFreshAndPassedOverOtherwise) {
    ScratchFolder folder;
    const std::string root = folder.File("thumbnails");
    std::filesystem::create_directories(root + "/normal");
    std::filesystem::create_directories(root + "/large");
    SourceFacts facts;
    facts.Uri = "file:///photos/p.jpg";
    facts.MTime = 1600000000;
    facts.Size = 99;
    const std::string normal = CachedThumbnailPath(root, CacheFolderFor(128), facts.Uri);
    const std::string large = CachedThumbnailPath(root, CacheFolderFor(256), facts.Uri);
    const TextKeys theirs = {{"Thumb::URI", facts.Uri},
                             {"Thumb::MTime", "1600000000"},
                             {"Software", "another file manager"}};

    writeWithLibpng(normal, theirs, 128);
    EXPECT_EQ(FindFreshThumbnail(root, facts, 128, ReadCacheKeys), normal);
    EXPECT_EQ(FindFreshThumbnail(root, facts, 200, ReadCacheKeys), ""); // too small for large

    // Stale: the file changed since.
    writeWithLibpng(normal, {{"Thumb::URI", facts.Uri}, {"Thumb::MTime", "1500000000"}}, 128);
    EXPECT_EQ(FindFreshThumbnail(root, facts, 128, ReadCacheKeys), "");
    // A larger fresh one serves a smaller request.
    writeWithLibpng(large, theirs, 256);
    EXPECT_EQ(FindFreshThumbnail(root, facts, 100, ReadCacheKeys), large);
    // Lies about its keys, or is no PNG at all: passed over.
    writeWithLibpng(
        large, {{"Thumb::URI", "file:///photos/other.jpg"}, {"Thumb::MTime", "1600000000"}}, 256);
    EXPECT_EQ(FindFreshThumbnail(root, facts, 100, ReadCacheKeys), "");
    writeText(large, "\x89PNG\r\n\x1a\n this is not a picture");
    EXPECT_EQ(FindFreshThumbnail(root, facts, 100, ReadCacheKeys), "");
    TextKeys keys;
    EXPECT_FALSE(ReadCacheKeys(large, keys));
}

TEST(DesktopCache, TheTypesAreExactlyTheExtensionsTheRegistryReads) {
    std::vector<std::string> registered;
    TFileFormatsList& formats = GetFileFormats();
    for (int i = 0; i < formats.Count(); ++i)
        registered.push_back(LowerCase(formats.Items(i).Extension));
    std::vector<std::string> ours = ThumbnailExtensions();
    std::sort(registered.begin(), registered.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, registered);
    for (const std::string& ext : ours)
        EXPECT_NE(MimeTypeOfFile("x." + ext), "") << ext;
    EXPECT_EQ(MimeTypeOfFile("x.txt"), "");
    EXPECT_EQ(MimeTypeOfFile("X.JPG"), "image/jpeg");
}

} // namespace
