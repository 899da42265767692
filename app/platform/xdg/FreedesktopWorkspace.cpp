#include "app/platform/xdg/FreedesktopWorkspace.hpp"

#include "app/platform/PngBytes.hpp"
#include "app/platform/xdg/ThumbnailCache.hpp"
#include "core/analysis/ImageCodec.hpp"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

constexpr int side = 96;

// At most 96 x 96, without the cache's text chunks (the file's URI and times).
std::optional<Bytes> scaledPNG(const QImage& image) {
    const QImage scaled =
        (image.width() > side || image.height() > side
             ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
             : image)
            .convertToFormat(QImage::Format_ARGB32);
    return pngBytes(QImage(scaled.constBits(), scaled.width(), scaled.height(),
                           scaled.bytesPerLine(), scaled.format())
                        .copy());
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

std::optional<Bytes> FreedesktopWorkspace::thumbnail(const fs::path& file,
                                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Only regular files have a picture. The type is read on the descriptor the content is
    // sniffed through, opened without waiting: a named pipe or a device would never answer.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    QFile opened;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        !opened.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    if (sharing_ == Sharing::inProcessOnly) {
        const auto png = ImageCodec::fileThumbnail(
            file, ThumbnailCache::pixels(ThumbnailCache::Size::normal), deadline);
        if (!png)
            return std::nullopt;
        return scaledPNG(QImage::fromData(QByteArray(reinterpret_cast<const char*>(png->data()),
                                                     static_cast<qsizetype>(png->size())),
                                          "PNG"));
    }
    if (const auto cached = ThumbnailCache::find(file))
        return scaledPNG(*cached);
    // Thumbnails of the cache's own files are never made.
    const fs::path root = ThumbnailCache::root();
    if (std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first == root.end())
        return std::nullopt;

    static const QMimeDatabase database;
    const QString mimeType =
        database.mimeTypeForFileNameAndData(QString::fromStdString(file.filename().string()), &opened)
            .name();
    opened.close();
    const std::int64_t normal = ThumbnailCache::pixels(ThumbnailCache::Size::normal);
    if (const auto png = ImageCodec::fileThumbnail(file, normal, deadline)) {
        const QImage image = QImage::fromData(QByteArray(reinterpret_cast<const char*>(png->data()),
                                                         static_cast<qsizetype>(png->size())),
                                              "PNG");
        // Kept for file managers too; a thumbnail that cannot be stored is still shown here.
        ThumbnailCache::store(file, info.st_mtime, info.st_size, mimeType, image);
        return scaledPNG(image);
    }
    if (thumbnailer_.request(ThumbnailCache::uri(file).toStdString(), mimeType.toStdString(),
                             deadline)) {
        if (const auto made = ThumbnailCache::find(file))
            return scaledPNG(*made);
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
    return pngBytes(image);
}

} // namespace hollowmere
