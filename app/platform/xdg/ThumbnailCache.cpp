#include "app/platform/xdg/ThumbnailCache.hpp"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <sys/stat.h>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

const char* folderName(ThumbnailCache::Size size) {
    switch (size) {
    case ThumbnailCache::Size::normal:
        return "normal";
    case ThumbnailCache::Size::large:
        return "large";
    case ThumbnailCache::Size::xLarge:
        return "x-large";
    case ThumbnailCache::Size::xxLarge:
        return "xx-large";
    }
    // Reached only for a value outside the enum; pixels below falls back the same way.
    return "normal";
}

// The cache and its folders are private to the user.
bool makePrivateFolder(const fs::path& folder) {
    // Recurses up to the first directory that exists, then makes each missing level with mode 0700
    // on the way back. EEXIST is accepted, so a folder made by another process at the same moment
    // is no failure. Folders that already exist keep their mode.
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    if (!makePrivateFolder(folder.parent_path()))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

int ThumbnailCache::pixels(Size size) {
    switch (size) {
    case Size::normal:
        return 128;
    case Size::large:
        return 256;
    case Size::xLarge:
        return 512;
    case Size::xxLarge:
        return 1024;
    }
    return 128;
}

fs::path ThumbnailCache::root() {
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                        .toStdString()) /
           "thumbnails";
}

QString ThumbnailCache::uri(const fs::path& file) {
    return QString::fromUtf8(
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file.native())))
            .toEncoded());
}

fs::path ThumbnailCache::location(const fs::path& file, Size size) {
    // The name is the lowercase hex MD5 of the URI's UTF-8 bytes plus ".png".
    const QByteArray name =
        QCryptographicHash::hash(uri(file).toUtf8(), QCryptographicHash::Md5).toHex() + ".png";
    return root() / folderName(size) / name.toStdString();
}

std::optional<QImage> ThumbnailCache::find(const fs::path& file) {
    struct stat info {};
    // A file that cannot be stat'ed has no thumbnail, even if a PNG for it exists.
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    const QString wanted = uri(file);
    for (const Size size : {Size::normal, Size::large, Size::xLarge, Size::xxLarge}) {
        QImageReader reader(QString::fromStdString(location(file, size).string()), "png");
        const QImage image = reader.read();
        // A thumbnail of an older version of the file, or of another file, is not used.
        if (image.isNull() || image.text("Thumb::URI") != wanted ||
            image.text("Thumb::MTime") != QString::number(info.st_mtime))
            continue;
        return image;
    }
    return std::nullopt;
}

bool ThumbnailCache::store(const fs::path& file, std::int64_t modified, std::int64_t byteSize,
                           const QString& mimeType, const QImage& image, Size size) {
    // Refused when larger than the size allows: a 200-pixel-wide image is refused for normal
    // (128).
    if (image.isNull() || image.width() > pixels(size) || image.height() > pixels(size))
        return false;
    const fs::path target = location(file, size);
    if (!makePrivateFolder(target.parent_path()))
        return false;
    QImage tagged = image;
    tagged.setText("Thumb::URI", uri(file));
    tagged.setText("Thumb::MTime", QString::number(modified));
    tagged.setText("Thumb::Size", QString::number(byteSize));
    if (!mimeType.isEmpty())
        tagged.setText("Thumb::Mime", mimeType);
    tagged.setText("Software", "Hollowmere");

    // QTemporaryFile makes the file with mode 0600.
    QTemporaryFile temporary(QString::fromStdString(target.string()) + ".XXXXXX");
    if (!temporary.open())
        return false;
    QImageWriter writer(&temporary, "png");
    // On these early returns, autoRemove is still on, so the temporary is deleted when it goes out
    // of scope.
    if (!writer.write(tagged) || !temporary.flush())
        return false;
    std::error_code error;
    fs::rename(temporary.fileName().toStdString(), target, error);
    if (error)
        return false;
    // The temporary's name no longer exists after the rename, so it is not deleted again.
    temporary.setAutoRemove(false);
    return true;
}

} // namespace hollowmere
