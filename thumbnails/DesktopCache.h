// The desktop's shared thumbnail cache: where an entry lives, which text keys
// it carries, when it is fresh, and writing one so that other programs read it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TPngImage;

// The cache folders by the size of their thumbnails' longer side.
struct CacheFolder {
    const char* Name;
    int Pixels;
};
// normal 128, large 256, x-large 512, xx-large 1024.
const std::vector<CacheFolder>& CacheFolders();
// The smallest folder whose thumbnails cover `pixels` (the largest beyond it).
const CacheFolder& CacheFolderFor(int pixels);

// $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails; empty without either.
std::string ThumbnailCacheRoot();

// The file: URI of an absolute path, escaped as the desktop's file managers do.
std::string FileUri(const std::string& absolutePath);
// The path of a local file: URI ("file:///…" or "file://localhost/…") with its
// %XX escapes turned back into bytes; empty when `uri` is no such URI.
std::string PathOfFileUri(const std::string& uri);

// What a cache entry must say of its source file to be fresh.
struct SourceFacts {
    std::string Uri;
    std::int64_t MTime = 0; // whole seconds
    std::int64_t Size = 0;
    std::string MimeType; // empty when the extension is not one we know
};
// The facts of `path` (made absolute); false when it cannot be read.
bool ReadSourceFacts(const std::string& path, SourceFacts& facts);
// The MIME type the desktop gives files with `path`'s extension, or "" when
// it is none the format registry reads.
std::string MimeTypeOfFile(const std::string& path);
// Those extensions (without the dot) and the distinct MIME types.
std::vector<std::string> ThumbnailExtensions();
std::vector<std::string> ThumbnailMimeTypes();

using TextKeys = std::vector<std::pair<std::string, std::string>>;

// True when `keys` name the same URI and modification time (and the same size,
// where they give one) as `facts`.
bool KeysDescribe(const TextKeys& keys, const SourceFacts& facts);
// Thumb::URI, Thumb::MTime, Thumb::Size, Thumb::Mimetype, Software and, when
// known, the source image's size.
TextKeys KeysFor(const SourceFacts& facts, int imageWidth, int imageHeight);

std::string CachedThumbnailPath(const std::string& root, const CacheFolder& folder,
                                const std::string& uri);
// fail/pictor/<md5>.png: a file we could not make a thumbnail of.
std::string FailedThumbnailPath(const std::string& root, const std::string& uri);

// Reads an entry's text keys; false when it is missing or no valid PNG.
using KeyReader = std::function<bool(const std::string& path, TextKeys& keys)>;
// Through our own PNG decoder.
bool ReadCacheKeys(const std::string& path, TextKeys& keys);

// The freshest usable entry for `facts` at `pixels`: the folder for that size,
// then the larger ones. Empty when none is fresh.
std::string FindFreshThumbnail(const std::string& root, const SourceFacts& facts, int pixels,
                               const KeyReader& readKeys);
// True when a failure entry of ours says this version of the file failed.
bool HasFreshFailure(const std::string& root, const SourceFacts& facts, const KeyReader& readKeys);

// Writes `png` to `path` through a temporary file beside it and a rename, so
// that a reader never sees half an entry: mode 0600, folders made 0700.
// EFCreateError or EWriteError when it cannot.
void WriteCacheFile(const std::string& path, TPngImage& png);
// Writes `png` into `path` itself, keeping the file a caller may have made
// and holds open (a thumbnailer's output); EFCreateError or EWriteError.
void WriteInPlace(const std::string& path, TPngImage& png);
// Records that `facts`' file failed, as a tiny PNG carrying its keys.
void WriteFailure(const std::string& root, const SourceFacts& facts);
