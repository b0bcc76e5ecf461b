// Pictor's desktop entry offers it for every file type the viewer opens:
// each extension in the format registry has its MIME type in MimeType=.

#include <QFile>
#include <QMimeDatabase>
#include <QStringList>
#include <gtest/gtest.h>

#include "codecs/Codecs.h"
#include "graphics/FileFormats.h"

namespace {

QStringList declaredTypes(const QString& entryPath) {
    QFile entry(entryPath);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QByteArray& line : entry.readAll().split('\n'))
        if (line.startsWith("MimeType="))
            return QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return {};
}

TEST(DesktopEntry, DeclaresTheTypeOfEveryRegisteredExtension) {
    const QStringList declared =
        declaredTypes(QStringLiteral(PICTOR_SOURCE_DIR "/apps/pictor/pictor.desktop"));
    ASSERT_FALSE(declared.isEmpty()) << "no MimeType= line";
    StartCodecs();
    const QMimeDatabase mimes;
    const TFileFormatsList& formats = GetFileFormats();
    for (int i = 0; i < formats.Count(); ++i) {
        const std::string ext = formats.Items(i).Extension;
        const QMimeType type = mimes.mimeTypeForFile(QString::fromStdString("x." + ext),
                                                     QMimeDatabase::MatchExtension);
        ASSERT_FALSE(type.isDefault()) << ext << ": the MIME database knows no type";
        QStringList names = type.aliases();
        names << type.name();
        const bool offered = std::any_of(names.begin(), names.end(),
                                         [&](const QString& n) { return declared.contains(n); });
        EXPECT_TRUE(offered) << ext << ": " << type.name().toStdString() << " is not in MimeType=";
    }
    EndCodecs();
}

} // namespace
