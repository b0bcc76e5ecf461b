// pictor-tool thumbnail as file managers and Folium run it: exit status only
// 0 when a picture was written, the shared cache reused, refreshed and
// replaced, failures recorded, and the allocation limit held.
#include "tests/thumbnails/ThumbnailTestSupport.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "codecs/pngimage/pngimage.h"
#include "graphics/Graphics.h"
#include "tests/metafile/MetafileBuilders.h"
#include "tests/thumbnails/ThumbnailSamples.h"
#include "tests/tool/ToolRunner.h"
#include "thumbnails/DesktopCache.h"

namespace {

struct Result {
    int exitCode;
    std::string out;
};

class ThumbnailCommand : public ::testing::Test {
protected:
    // Runs the tool with the cache in the scratch folder; `env` goes before it.
    Result run(const std::string& args, const std::string& env = {}) {
        const ToolResult t = RunTool("thumbnail " + args, folder.Path(),
                                     "XDG_CACHE_HOME='" + folder.File("cache") + "' " + env);
        Result r{t.exitCode, t.out};
        while (!r.out.empty() && r.out.back() == '\n')
            r.out.pop_back();
        return r;
    }
    std::string cacheRoot() const { return folder.File("cache/thumbnails"); }
    static TextKeys keysOf(const std::string& path) {
        TextKeys keys;
        EXPECT_TRUE(ReadCacheKeys(path, keys)) << path;
        return keys;
    }
    static std::string keyOf(const TextKeys& keys, const std::string& name) {
        for (const auto& [k, v] : keys)
            if (k == name)
                return v;
        return {};
    }
    static bool exists(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
    static void setMTime(const std::string& path, std::time_t when) {
        utimbuf times{when, when};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
    }
    ScratchFolder folder;
};

TEST_F(ThumbnailCommand, WritesTheThumbnailerOutputAndFailsWithoutOne) {
    WriteThumbnailSamples(folder.Path(), 256);
    for (const char* name : {"photo.jpg", "drawing.wmf", "entries.ico", "halves.tif"}) {
        const std::string out = std::string("out-") + name + ".png";
        ASSERT_EQ(run("-s 96 " + std::string(name) + " " + out).exitCode, 0) << name;
        TPngImage png;
        png.LoadFromFile(folder.File(out));
        EXPECT_LE(std::max(png.Width(), png.Height()), 96) << name;
        SourceFacts facts;
        ASSERT_TRUE(ReadSourceFacts(folder.File(name), facts));
        EXPECT_TRUE(KeysDescribe(keysOf(folder.File(out)), facts)) << name;
    }
    // The output file a file manager made and holds open is written, not replaced.
    std::ofstream(folder.File("held.png")).flush();
    struct stat held {};
    ASSERT_EQ(stat(folder.File("held.png").c_str(), &held), 0);
    ASSERT_EQ(run("photo.jpg held.png").exitCode, 0);
    struct stat written {};
    ASSERT_EQ(stat(folder.File("held.png").c_str(), &written), 0);
    EXPECT_EQ(written.st_ino, held.st_ino);
    EXPECT_GT(written.st_size, 0);
    // Without -s: the normal size.
    ASSERT_EQ(run("halves.png plain.png").exitCode, 0);
    TPngImage plain;
    plain.LoadFromFile(folder.File("plain.png"));
    EXPECT_EQ(plain.Width(), 128);

    std::ofstream(folder.File("broken.png")) << "\x89PNG\r\n\x1a\nnot really";
    std::ofstream(folder.File("notes.txt")) << "text";
    for (const char* name : {"broken.png", "notes.txt", "missing.png"}) {
        EXPECT_EQ(run(std::string(name) + " out.png").exitCode, 1) << name;
        EXPECT_FALSE(exists(folder.File("out.png"))) << name;
    }
    // A picture beyond the allocation limit is refused, not drawn.
    EXPECT_EQ(run("halves.png big.png", "PICTOR_ALLOC_LIMIT=100000").exitCode, 1);
    EXPECT_FALSE(exists(folder.File("big.png")));
    for (const char* usage : {"", "-s", "-s 0 halves.png o.png", "-s x halves.png o.png",
                              "-s 5000 halves.png o.png", "a.png b.png c.png"})
        EXPECT_EQ(run(usage).exitCode, 2) << usage;
}

TEST_F(ThumbnailCommand, TakesAFileUriWhoseEscapesAreTheNamesBytes) {
    WriteThumbnailSamples(folder.Path(), 64);
    // A name that is not UTF-8 reaches the tool only as escapes.
    const std::string odd = folder.File("ph\xff\xfeoto.jpg");
    ASSERT_EQ(std::rename(folder.File("photo.jpg").c_str(), odd.c_str()), 0);
    const std::string uri = FileUri(odd);
    ASSERT_EQ(uri.find('\xff'), std::string::npos);
    EXPECT_EQ(PathOfFileUri(uri), odd);
    ASSERT_EQ(run("-s 32 '" + uri + "' out.png").exitCode, 0);
    EXPECT_TRUE(exists(folder.File("out.png")));
    for (const char* bad : {"file:///no%zzpe", "file:///cut%0", "file:///nul%00byte"})
        EXPECT_EQ(PathOfFileUri(bad), "") << bad;
    EXPECT_EQ(PathOfFileUri("file://localhost/a%20b"), "/a b");
    EXPECT_EQ(PathOfFileUri("http://host/a"), "");
}

TEST_F(ThumbnailCommand, TheSharedCacheIsReusedWhileFreshAndRemadeWhenNot) {
    WriteThumbnailSamples(folder.Path(), 300);
    const std::string source = folder.File("photo.jpg");
    SourceFacts facts;
    ASSERT_TRUE(ReadSourceFacts(source, facts));
    const std::string large = CachedThumbnailPath(cacheRoot(), CacheFolderFor(256), facts.Uri);

    Result made = run("-s 256 photo.jpg");
    ASSERT_EQ(made.exitCode, 0);
    EXPECT_EQ(made.out, large);
    TPngImage png;
    png.LoadFromFile(large);
    EXPECT_EQ(png.Width(), 256);
    const TextKeys keys = keysOf(large);
    EXPECT_TRUE(KeysDescribe(keys, facts));
    EXPECT_EQ(keyOf(keys, "Thumb::Mimetype"), "image/jpeg");
    EXPECT_EQ(keyOf(keys, "Software"), "Pictor");

    // Fresh: the same entry, not written again.
    struct stat before {};
    ASSERT_EQ(stat(large.c_str(), &before), 0);
    setMTime(large, 1000);
    EXPECT_EQ(run("-s 256 photo.jpg").out, large);
    struct stat after {};
    ASSERT_EQ(stat(large.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, 1000);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The file changed: the entry is stale and is made again for it.
    setMTime(source, facts.MTime + 60);
    ASSERT_EQ(run("-s 256 photo.jpg").exitCode, 0);
    EXPECT_EQ(keyOf(keysOf(large), "Thumb::MTime"), std::to_string(facts.MTime + 60));

    // An entry that is no PNG, or names another file, is replaced.
    for (const std::string& bad : {std::string("\x89PNG\r\n\x1a\ntruncated"), std::string()}) {
        std::ofstream(large, std::ios::binary | std::ios::trunc) << bad;
        ASSERT_EQ(run("-s 256 photo.jpg").exitCode, 0);
        EXPECT_EQ(keyOf(keysOf(large), "Thumb::URI"), facts.Uri);
    }
}

TEST_F(ThumbnailCommand, AFileThatFailsIsRecordedAndNotTriedAgainUntilItChanges) {
    const std::string source = folder.File("damaged.gif");
    std::ofstream(source, std::ios::binary) << "GIF89a\x10\x00";
    SourceFacts facts;
    ASSERT_TRUE(ReadSourceFacts(source, facts));
    EXPECT_EQ(run("damaged.gif").exitCode, 1);
    const std::string failure = FailedThumbnailPath(cacheRoot(), facts.Uri);
    ASSERT_TRUE(exists(failure));
    EXPECT_TRUE(KeysDescribe(keysOf(failure), facts));
    EXPECT_FALSE(exists(CachedThumbnailPath(cacheRoot(), CacheFolderFor(128), facts.Uri)));

    // Mended in place: the record no longer describes it, so it is tried.
    ScratchFolder other;
    WriteThumbnailSamples(other.Path(), 128);
    std::filesystem::copy_file(other.File("frames.gif"), source,
                               std::filesystem::copy_options::overwrite_existing);
    setMTime(source, facts.MTime + 5);
    const Result mended = run("damaged.gif");
    EXPECT_EQ(mended.exitCode, 0);
    EXPECT_TRUE(exists(mended.out));
}

TEST_F(ThumbnailCommand, AFileThatTakesTooLongEndsTheThumbnailerWithoutAPicture) {
    // Hundreds of rectangles over the whole of a 4096-pixel thumbnail: many
    // seconds of drawing, cut off by the time limit.
    WmfBuilder wmf;
    wmf.Record(0x020B, {0, 0}).Record(0x020C, {100, 100});
    wmf.Record(0x02FC, {0, 0xFF, 0, 0}).Record(0x012D, {0});
    for (int i = 0; i < 300; ++i)
        wmf.Record(0x041B, {100, 100, 0, 0});
    const Bytes bytes = wmf.Placeable(100, 100, 96);
    std::ofstream(folder.File("slow.wmf"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_NE(run("-s 4096 slow.wmf out.png", "PICTOR_THUMBNAIL_SECONDS=1").exitCode, 0);
    EXPECT_FALSE(exists(folder.File("out.png")));
}

// The installed entry file managers read: the command line they run, and
// every type of ours it names, metafiles, icons and TIFF at least.
TEST(ThumbnailerEntry, RunsTheThumbnailCommandForTheTypesWeRead) {
    std::ifstream in(PICTOR_SOURCE_DIR "/apps/pictor/pictor.thumbnailer");
    ASSERT_TRUE(in) << "apps/pictor/pictor.thumbnailer";
    std::string line, section;
    std::vector<std::pair<std::string, std::string>> entries;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            section = line;
        else if (auto eq = line.find('='); eq != std::string::npos)
            entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    EXPECT_EQ(section, "[Thumbnailer Entry]");
    auto value = [&](const std::string& key) {
        for (const auto& [k, v] : entries)
            if (k == key)
                return v;
        return std::string();
    };
    EXPECT_EQ(value("TryExec"), "pictor-tool");
    EXPECT_EQ(value("Exec"), "pictor-tool thumbnail -s %s %i %o");
    std::vector<std::string> types;
    std::string list = value("MimeType");
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find(';', at);
        types.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    const std::vector<std::string> ours = ThumbnailMimeTypes();
    for (const char* required :
         {"image/wmf", "image/emf", "image/vnd.microsoft.icon", "image/tiff"})
        EXPECT_NE(std::find(types.begin(), types.end(), required), types.end()) << required;
    // The rest are ours or the older names the desktop still gives them.
    const std::vector<std::string> aliases = {"image/x-wmf", "application/x-wmf", "image/x-emf",
                                              "application/x-emf", "image/x-icon"};
    for (const std::string& type : types)
        EXPECT_TRUE(std::find(ours.begin(), ours.end(), type) != ours.end() ||
                    std::find(aliases.begin(), aliases.end(), type) != aliases.end())
            << type;
}

} // namespace
