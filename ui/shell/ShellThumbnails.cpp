// Thumbnails for the folder view through the project's own codecs: the
// desktop's shared cache first, else `pictor-tool thumbnail` in a process of
// its own, which writes the cache entry. A separate process keeps a hostile
// file's hang or crash away from the browser, bounds its time and memory, and
// leaves the graphics layer's process-wide state to the GUI thread alone.

#include "ui/shell/ShellIcons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "thumbnails/DesktopCache.h"
#include "ui/shell/NativePaths.h"

namespace {

// Beyond the thumbnailer's own time limit: then the process is ended.
constexpr int kHelperMilliseconds = 40000;

// The largest picture plane a thumbnailer of the browser may allocate (a
// 64-megapixel picture): larger ones get their type icon, so that four at
// once stay within a modest share of memory.
constexpr qint64 kHelperAllocationLimit = 256LL * 1024 * 1024;

std::string localPath(const QString& path) {
    return NativeFromPath(path).toStdString();
}

// The helper takes the file as a file: URI, which carries any name's bytes
// through the toolkit's text arguments unchanged.
QString uriOf(const std::string& localPath) {
    return QString::fromStdString(FileUri(localPath));
}

// Reads an entry with the toolkit's PNG reader, which may run on any thread,
// and keeps the picture so that a fresh entry is decoded once.
struct QtEntryReader {
    QImage image;
    bool operator()(const std::string& path, TextKeys& keys) {
        keys.clear();
        image = QImage();
        QImage read;
        if (!read.load(QFile::decodeName(QByteArray::fromStdString(path)), "PNG"))
            return false;
        for (const QString& key : read.textKeys())
            keys.emplace_back(key.toStdString(), read.text(key).toStdString());
        image = read;
        return true;
    }
};

QImage fitted(const QImage& image, int size) {
    if (image.width() <= size && image.height() <= size)
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Runs the thumbnailer; true when it wrote a picture, with its standard
// output (the cache entry's path, when it wrote one) in `output`.
bool runThumbnailer(const QStringList& arguments, QString& output) {
    const QString program = ThumbnailerProgram();
    if (program.isEmpty())
        return false;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("PICTOR_ALLOC_LIMIT")))
        environment.insert(QStringLiteral("PICTOR_ALLOC_LIMIT"),
                           QString::number(kHelperAllocationLimit));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, QStringList{QStringLiteral("thumbnail")} + arguments);
    if (!process.waitForFinished(kHelperMilliseconds)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return true;
}

} // namespace

QString ThumbnailerProgram() {
    const QString named = qEnvironmentVariable("PICTOR_TOOL");
    if (!named.isEmpty())
        return QFileInfo(named).isExecutable() ? named : QString();
    // Installed beside the program, or in the build tree's tools folder.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + QStringLiteral("/pictor-tool"),
                                     dir + QStringLiteral("/../../tools/pictor-tool/pictor-tool")})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("pictor-tool"));
}

QImage MakeThumbnail(const QString& path, int size) {
    SourceFacts facts;
    const std::string local = localPath(path);
    if (size < 1 || !ReadSourceFacts(local, facts) || facts.MimeType.empty())
        return {};
    const QStringList sizeArguments = {QStringLiteral("-s"), QString::number(size)};
    const std::string root = ThumbnailCacheRoot();
    QString made;
    if (root.empty()) {
        // Nowhere to keep it: made into a temporary file and read back.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("thumbnail.png"));
        if (!dir.isValid() || !runThumbnailer(sizeArguments + QStringList{uriOf(local), out}, made))
            return {};
        return fitted(QImage(out), size);
    }
    QtEntryReader reader;
    const KeyReader readKeys = std::ref(reader);
    if (!FindFreshThumbnail(root, facts, size, readKeys).empty())
        return fitted(reader.image, size);
    if (HasFreshFailure(root, facts, readKeys))
        return {};
    TextKeys keys;
    if (!runThumbnailer(sizeArguments + QStringList{uriOf(local)}, made) || made.isEmpty() ||
        !reader(localPath(made), keys) || !KeysDescribe(keys, facts))
        return {};
    return fitted(reader.image, size);
}
