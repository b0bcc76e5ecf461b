// The shared thumbnail cache: paths, keys and writing through a rename.
#include "thumbnails/DesktopCache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/rtl/Exceptions.h"
#include "base/rtl/Streams.h"
#include "base/rtl/Strings.h"
#include "codecs/pngimage/pngimage.h"
#include "thumbnails/Md5.h"

namespace {

const char kSoftware[] = "Pictor";

const TextKeys::value_type* findKey(const TextKeys& keys, const char* name) {
    for (const auto& k : keys)
        if (k.first == name)
            return &k;
    return nullptr;
}

// A whole decimal number and nothing else.
bool parseWhole(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.size() > 19)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char buffer[4096];
    if (!getcwd(buffer, sizeof buffer))
        return path;
    return std::string(buffer) + "/" + path;
}

// Makes each missing folder of `path`'s directory below `root`-like prefixes, mode 0700.
void makeFolders(const std::string& file) {
    for (std::size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1)) {
        const std::string folder = file.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return; // the create below reports it
    }
}

void writeAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EWriteError(Format("%s に書き込めません: %s", {path, std::strerror(errno)}));
        data += n;
        size -= std::size_t(n);
    }
}

} // namespace

const std::vector<CacheFolder>& CacheFolders() {
    static const std::vector<CacheFolder> folders = {
        {"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    return folders;
}

const CacheFolder& CacheFolderFor(int pixels) {
    for (const CacheFolder& f : CacheFolders())
        if (pixels <= f.Pixels)
            return f;
    return CacheFolders().back();
}

std::string ThumbnailCacheRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/thumbnails";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/thumbnails";
    return {};
}

std::string FileUri(const std::string& absolutePath) {
    // Letters, digits and !$&'()*+,-./:=@_~ stay; every other byte is %XX.
    static const char kKept[] = "!$&'()*+,-./:=@_~";
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : absolutePath) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (c != 0 && std::strchr(kKept, c))) {
            uri += char(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string PathOfFileUri(const std::string& uri) {
    std::string rest;
    for (const char* prefix : {"file:///", "file://localhost/"}) {
        const std::string p(prefix);
        if (uri.compare(0, p.size(), p) == 0) {
            rest = uri.substr(p.size() - 1);
            break;
        }
    }
    if (rest.empty())
        return {};
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int high = i + 2 < rest.size() ? hex(rest[i + 1]) : -1;
        const int low = high >= 0 ? hex(rest[i + 2]) : -1;
        // A byte of 0 would cut the path short where the file system reads it.
        if (low < 0 || (high == 0 && low == 0))
            return {};
        path += char(high * 16 + low);
        i += 2;
    }
    return path;
}

namespace {

// The extensions the format registry reads, with the desktop's names for them.
const std::pair<const char*, const char*> kTypes[] = {
    {".png", "image/png"},   {".gif", "image/gif"},   {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"}, {".bmp", "image/bmp"},   {".ico", "image/vnd.microsoft.icon"},
    {".tif", "image/tiff"},  {".tiff", "image/tiff"}, {".wmf", "image/wmf"},
    {".emf", "image/emf"},
};

} // namespace

std::string MimeTypeOfFile(const std::string& path) {
    const std::string ext = LowerCase(ExtractFileExt(path));
    for (const auto& [e, type] : kTypes)
        if (ext == e)
            return type;
    return {};
}

std::vector<std::string> ThumbnailExtensions() {
    std::vector<std::string> out;
    for (const auto& entry : kTypes)
        out.emplace_back(entry.first + 1);
    return out;
}

std::vector<std::string> ThumbnailMimeTypes() {
    std::vector<std::string> out;
    for (const auto& entry : kTypes)
        if (std::find(out.begin(), out.end(), entry.second) == out.end())
            out.emplace_back(entry.second);
    return out;
}

bool ReadSourceFacts(const std::string& path, SourceFacts& facts) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    facts.Uri = FileUri(absolutePath(path));
    facts.MTime = std::int64_t(st.st_mtime);
    facts.Size = std::int64_t(st.st_size);
    facts.MimeType = MimeTypeOfFile(path);
    return true;
}

// Whole seconds, or seconds and a decimal fraction as some file managers
// write them; the fraction cannot be checked against whole-second times.
bool parseSeconds(const std::string& text, std::int64_t& value) {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return parseWhole(text, value);
    std::int64_t fraction = 0;
    return parseWhole(text.substr(0, dot), value) &&
           (dot + 1 == text.size() || parseWhole(text.substr(dot + 1), fraction));
}

bool KeysDescribe(const TextKeys& keys, const SourceFacts& facts) {
    const auto* uri = findKey(keys, "Thumb::URI");
    const auto* mtime = findKey(keys, "Thumb::MTime");
    std::int64_t value = 0;
    if (!uri || uri->second != facts.Uri || !mtime || !parseSeconds(mtime->second, value) ||
        value != facts.MTime)
        return false;
    if (const auto* size = findKey(keys, "Thumb::Size"))
        return parseWhole(size->second, value) && value == facts.Size;
    return true;
}

TextKeys KeysFor(const SourceFacts& facts, int imageWidth, int imageHeight) {
    TextKeys keys = {{"Thumb::URI", facts.Uri},
                     {"Thumb::MTime", std::to_string(facts.MTime)},
                     {"Thumb::Size", std::to_string(facts.Size)}};
    if (!facts.MimeType.empty())
        keys.emplace_back("Thumb::Mimetype", facts.MimeType);
    if (imageWidth > 0 && imageHeight > 0) {
        keys.emplace_back("Thumb::Image::Width", std::to_string(imageWidth));
        keys.emplace_back("Thumb::Image::Height", std::to_string(imageHeight));
    }
    keys.emplace_back("Software", kSoftware);
    return keys;
}

std::string CachedThumbnailPath(const std::string& root, const CacheFolder& folder,
                                const std::string& uri) {
    return root + "/" + folder.Name + "/" + Md5Hex(uri) + ".png";
}

std::string FailedThumbnailPath(const std::string& root, const std::string& uri) {
    return root + "/fail/pictor/" + Md5Hex(uri) + ".png";
}

bool ReadCacheKeys(const std::string& path, TextKeys& keys) {
    keys.clear();
    try {
        TPngImage png;
        png.LoadFromFile(path);
        TPNGList* chunks = png.Chunks();
        for (std::uint32_t i = 0; i < chunks->Count(); ++i)
            if (auto* text = dynamic_cast<TChunktEXt*>(chunks->Item(i)))
                keys.emplace_back(text->Keyword(), text->Text());
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::string FindFreshThumbnail(const std::string& root, const SourceFacts& facts, int pixels,
                               const KeyReader& readKeys) {
    if (root.empty())
        return {};
    const std::string first = CacheFolderFor(pixels).Name;
    bool reached = false;
    TextKeys keys;
    for (const CacheFolder& folder : CacheFolders()) {
        reached = reached || first == folder.Name;
        if (!reached)
            continue;
        const std::string path = CachedThumbnailPath(root, folder, facts.Uri);
        if (readKeys(path, keys) && KeysDescribe(keys, facts))
            return path;
    }
    return {};
}

bool HasFreshFailure(const std::string& root, const SourceFacts& facts, const KeyReader& readKeys) {
    TextKeys keys;
    return !root.empty() && readKeys(FailedThumbnailPath(root, facts.Uri), keys) &&
           KeysDescribe(keys, facts);
}

void WriteCacheFile(const std::string& path, TPngImage& png) {
    TMemoryStream bytes;
    png.SaveToStream(bytes);
    makeFolders(path);
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        throw EFCreateError(Format("%s を作成できません: %s", {path, std::strerror(errno)}));
    try {
        fchmod(fd, 0600);
        writeAll(fd, static_cast<const std::uint8_t*>(bytes.Memory()), std::size_t(bytes.Size()),
                 path);
    } catch (...) {
        close(fd);
        unlink(temp.c_str());
        throw;
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        throw EWriteError(Format("%s に書き込めません: %s", {path, std::strerror(error)}));
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        throw EFCreateError(Format("%s を作成できません: %s", {path, std::strerror(error)}));
    }
}

void WriteInPlace(const std::string& path, TPngImage& png) {
    TMemoryStream bytes;
    png.SaveToStream(bytes);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EFCreateError(Format("%s を作成できません: %s", {path, std::strerror(errno)}));
    try {
        writeAll(fd, static_cast<const std::uint8_t*>(bytes.Memory()), std::size_t(bytes.Size()),
                 path);
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0)
        throw EWriteError(Format("%s に書き込めません: %s", {path, std::strerror(errno)}));
}

void WriteFailure(const std::string& root, const SourceFacts& facts) {
    if (root.empty())
        return;
    std::unique_ptr<TPngImage> png = TPngImage::CreateBlank(COLOR_RGBALPHA, 8, 1, 1);
    for (const auto& [key, value] : KeysFor(facts, 0, 0))
        png->AddtEXt(key, value);
    WriteCacheFile(FailedThumbnailPath(root, facts.Uri), *png);
}
