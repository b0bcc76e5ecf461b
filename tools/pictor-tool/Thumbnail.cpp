// thumbnail: a PNG thumbnail of any file the registry reads, for file managers
// (IN OUT.png, as their thumbnailer entries call it) and for the shared cache
// (IN alone: reuse a fresh entry or make one, and print its path).
#include "tools/pictor-tool/Thumbnail.h"

#include "tools/pictor-tool/Commands.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/rtl/Exceptions.h"
#include "codecs/pngimage/pngimage.h"
#include "thumbnails/DesktopCache.h"
#include "thumbnails/ThumbnailMaker.h"

namespace {

constexpr int kDefaultSize = 128;
constexpr int kLargestSize = 4096;
// A file that takes longer than this is hostile or broken: the process ends.
constexpr unsigned kDefaultSeconds = 30;

unsigned timeLimitSeconds() {
    if (const char* text = std::getenv("PICTOR_THUMBNAIL_SECONDS")) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(text, &end, 10);
        if (end && !*end && n > 0 && n < 86400)
            return unsigned(n);
    }
    return kDefaultSeconds;
}

bool sameVersion(const SourceFacts& a, const SourceFacts& b) {
    return a.MTime == b.MTime && a.Size == b.Size;
}

// Makes the thumbnail of `in` and writes it to `out` with the cache's keys:
// a cache entry (`failureRoot` given) through a rename, a file manager's
// output file in place, since it may hold that file open. A file that changed
// while it was read raises without a failure entry, so that it is tried
// again as it now is.
void makeInto(const std::string& in, const SourceFacts& before, int size, const std::string& out,
              const std::string& failureRoot) {
    ThumbnailPixels thumbnail;
    try {
        thumbnail = MakeThumbnail(in, size);
    } catch (const Exception&) {
        SourceFacts after;
        if (ReadSourceFacts(in, after) && sameVersion(before, after) && !failureRoot.empty()) {
            try {
                WriteFailure(failureRoot, before);
            } catch (const Exception&) {
            }
        }
        throw;
    }
    SourceFacts after;
    if (!ReadSourceFacts(in, after) || !sameVersion(before, after))
        throw EInvalidGraphic(in + " は読み込み中に変更されました");
    std::unique_ptr<TPngImage> png =
        ThumbnailPng(thumbnail, KeysFor(before, thumbnail.SourceWidth, thumbnail.SourceHeight));
    if (failureRoot.empty())
        WriteInPlace(out, *png);
    else
        WriteCacheFile(out, *png);
}

} // namespace

bool RunThumbnailCommand(const std::vector<std::string>& args) {
    int size = kDefaultSize;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-s") {
            const std::string sizeText = i + 1 < args.size() ? args[++i] : std::string();
            char* end = nullptr;
            const long n = std::strtol(sizeText.c_str(), &end, 10);
            if (sizeText.empty() || !end || *end || n < 1 || n > kLargestSize)
                throw UsageError("thumbnail: -s needs a size from 1 to " +
                                 std::to_string(kLargestSize) + ", not '" + sizeText + "'");
            size = int(n);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            throw UsageError("thumbnail: unknown option '" + args[i] + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() == 2)
        ExpectArguments("thumbnail", files, {"IN", "OUT.png"});
    else
        ExpectArguments("thumbnail", files, {"IN"});
    alarm(timeLimitSeconds());
    // File managers may hand over a file: URI (%u) instead of a path; Folium
    // does, so that a name's bytes pass through unchanged.
    const std::string fromUri = PathOfFileUri(files[0]);
    const std::string& in = fromUri.empty() ? files[0] : fromUri;
    SourceFacts facts;
    if (!ReadSourceFacts(in, facts))
        throw EFOpenError(in + " を開けません");
    if (files.size() == 2) {
        makeInto(in, facts, size, files[1], {});
        return true;
    }
    const std::string root = ThumbnailCacheRoot();
    if (root.empty())
        throw EFCreateError(
            "サムネイルの置き場所がありません (HOME も XDG_CACHE_HOME もありません)");
    std::string path = FindFreshThumbnail(root, facts, size, ReadCacheKeys);
    if (path.empty()) {
        if (HasFreshFailure(root, facts, ReadCacheKeys))
            throw EInvalidGraphic(in + " のサムネイルは前にも作れませんでした");
        const CacheFolder& folder = CacheFolderFor(size);
        path = CachedThumbnailPath(root, folder, facts.Uri);
        makeInto(in, facts, folder.Pixels, path, root);
    }
    std::printf("%s\n", path.c_str());
    return true;
}
