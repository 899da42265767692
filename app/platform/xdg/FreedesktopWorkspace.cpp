#include "app/platform/xdg/FreedesktopWorkspace.hpp"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>

#include <sys/stat.h>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

constexpr int side = 96;

std::optional<Bytes> encodePNG(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return Bytes(png.begin(), png.end());
}

QString mimeIconName(const fs::path& file, QString* generic) {
    static const QMimeDatabase database;
    std::error_code error;
    const QMimeType type =
        fs::is_directory(file, error)
            ? database.mimeTypeForName("inode/directory")
            // By name only: reading a file's first bytes could block on a slow mount.
            : database.mimeTypeForFile(QString::fromStdString(file.string()),
                                       QMimeDatabase::MatchExtension);
    if (generic)
        *generic = type.genericIconName();
    return type.iconName();
}

} // namespace

std::vector<fs::path> FreedesktopWorkspace::thumbnailFiles(const fs::path& file) {
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded();
    const QString name =
        QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + QStringLiteral(".png");
    const fs::path root =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
    std::vector<fs::path> files;
    for (const char* size : {"normal", "large", "x-large", "xx-large"})
        files.push_back(root / "thumbnails" / size / name.toStdString());
    return files;
}

std::optional<Bytes> FreedesktopWorkspace::thumbnail(const fs::path& file,
                                                     std::chrono::milliseconds) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    const QString uri =
        QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded());
    for (const fs::path& candidate : thumbnailFiles(file)) {
        QImageReader reader(QString::fromStdString(candidate.string()), "png");
        const QImage image = reader.read();
        // A thumbnail of an older version of the file, or of another file, is not used.
        if (image.isNull() || image.text("Thumb::URI") != uri ||
            image.text("Thumb::MTime") != QString::number(info.st_mtime))
            continue;
        return encodePNG(
            image.width() > side || image.height() > side
                ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image);
    }
    return std::nullopt;
}

std::optional<Bytes> FreedesktopWorkspace::iconPNG(const std::vector<fs::path>& files) {
    if (files.empty())
        return std::nullopt;
    // The desktop has no icon for a group of files: several show the first one's.
    QString generic;
    const QString name = mimeIconName(files.front(), &generic);

    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QIcon::fromTheme(generic);
    if (icon.isNull()) {
        // Without an icon theme, the widget style still draws a file or folder.
        std::error_code error;
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            icon = app->style()->standardIcon(
                fs::is_directory(files.front(), error) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    if (icon.isNull())
        return std::nullopt;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, side, side));
    }
    return encodePNG(image);
}

} // namespace hollowmere
