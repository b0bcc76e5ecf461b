// Lossless conversion between file-name bytes and the paths the browser
// carries, and the few file calls that must see the bytes themselves.

#include "ui/shell/NativePaths.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t unit) {
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0.
int validSequenceLength(const unsigned char* p, qsizetype left) {
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

} // namespace

QString PathFromNative(const QByteArray& bytes) {
    QString path;
    path.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int length = validSequenceLength(p + i, n - i);
        if (length == 0) {
            path.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        path.append(QString::fromUtf8(bytes.constData() + i, length));
        i += length;
    }
    return path;
}

QByteArray NativeFromPath(const QString& path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isEscape(path.at(i).unicode()))
            continue;
        bytes.append(QStringView(path).mid(runStart, i - runStart).toUtf8());
        if (i < path.size())
            bytes.append(char(path.at(i).unicode() - kEscapeBase));
        runStart = i + 1;
    }
    return bytes;
}

QString DisplayPath(const QString& path) {
    QString shown = path;
    for (QChar& c : shown)
        if (isEscape(c.unicode()))
            c = QChar::ReplacementCharacter;
    return shown;
}

bool StatPath(const QString& path, struct stat& info) {
    return ::stat(NativeFromPath(path).constData(), &info) == 0;
}

bool OpenPathForReading(QFile& file, const QString& path) {
    const int fd = ::open(NativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString CurrentDirectoryPath() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return QStringLiteral("/");
        buffer.resize(buffer.size() * 2);
    }
    return PathFromNative(QByteArray(buffer.data()));
}
