/*
 * Previews one file of an entry as a picture, the start of its text, a rendered PDF, a system
 * thumbnail or an icon card with name, kind and size. A separate page is shown when the file is
 * gone. setFile shows a loading page and runs the static read on the global thread pool. The
 * result is queued back to the GUI thread and shown by showContent. A shared atomic generation
 * counter drops a job's work if a later setFile has happened, both before reading and before
 * showing.
 */
#include "app/panel/FilePreviewPage.hpp"

#include "app/base/ByteSizeText.hpp"
#include "app/panel/ScaledImageView.hpp"
#include "app/platform/Workspace.hpp"
#include "app/widgets/PanelIcons.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"
#include "core/analysis/ImageCodec.hpp"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedLayout>
#include <QThreadPool>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <system_error>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

// On data that does not decode, the image stays null, which each caller checks.
QImage fromPng(const Bytes& png) {
    QImage image;
    image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
    return image;
}

// The file opened for reading when it is a regular one, checked on the descriptor itself: the
// open does not wait, so a named pipe put in the file's place cannot hold the reader.
std::unique_ptr<QFile> openRegular(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return nullptr;
    struct stat facts {};
    auto file = std::make_unique<QFile>();
    // Once QFile has opened the descriptor with AutoCloseHandle, it closes it itself. On any
    // failure before that, the descriptor is closed here by hand.
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) ||
        !file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return nullptr;
    }
    return file;
}

QImage readPicture(QFile& file) {
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only a picture wider or taller than pictureSide is scaled, and the decoder scales it while
    // reading. For example, were pictureSide 1000, a 4000×3000 photo would be read at 1000×750.
    // When the format cannot report its size in advance, the picture is read at full size.
    if (size.isValid() && (size.width() > FilePreviewPage::pictureSide ||
                           size.height() > FilePreviewPage::pictureSide))
        reader.setScaledSize(size.scaled(FilePreviewPage::pictureSide, FilePreviewPage::pictureSide,
                                         Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

// Runs on a worker thread, so it touches no widget. The kinds are tried in order: a decoded image,
// a rendered PDF within pdfTimeLimit, the first textBytes of plain text, then the workspace
// thumbnail. Each failure falls through to the next, and the Content is returned as constructed
// when none works.
FilePreviewPage::Content FilePreviewPage::read(const PanelPreview::FileFacts& facts,
                                               Workspace* workspace) {
    Content content;
    std::error_code error;
    // Only regular files are read: a named pipe would never answer.
    if (facts.isDirectory || !fs::is_regular_file(facts.path, error))
        return content;
    // is_regular_file follows the path once. openRegular checks the type again on the opened
    // descriptor in case the path changed in between.
    const std::unique_ptr<QFile> file = openRegular(facts.path);
    if (!file)
        return content;
    const QMimeType type = QMimeDatabase().mimeTypeForName(facts.mimeType);
    // An image type that fails to decode falls through to the later kinds instead of ending the
    // read.
    if (facts.mimeType.startsWith(QStringLiteral("image/"))) {
        content.image = readPicture(*file);
        if (!content.image.isNull()) {
            content.kind = Content::Kind::picture;
            return content;
        }
    }
    if (facts.mimeType == QStringLiteral("application/pdf")) {
        // The deadline bounds the PDF render, so a heavy document does not keep a pool thread busy
        // without limit.
        const auto deadline = std::chrono::steady_clock::now() + pdfTimeLimit;
        if (const auto page = ImageCodec::fileThumbnail(facts.path, pictureSide, deadline)) {
            content.image = fromPng(*page);
            if (!content.image.isNull()) {
                content.kind = Content::Kind::picture;
                return content;
            }
        }
    }
    if (type.isValid() && type.inherits(QStringLiteral("text/plain"))) {
        // The image reader may have consumed bytes, so the file is rewound first. Reading stops at
        // textBytes, so a character cut at that limit decodes as a replacement character.
        if (file->seek(0)) {
            content.kind = Content::Kind::text;
            content.text = QString::fromUtf8(file->read(textBytes));
            return content;
        }
    }
    if (workspace) {
        if (const auto png = workspace->thumbnail(facts.path, std::chrono::milliseconds(0))) {
            content.image = fromPng(*png);
            if (!content.image.isNull()) {
                content.kind = Content::Kind::thumbnail;
                return content;
            }
        }
    }
    return content;
}

// All five pages go into one stacked layout, and setFile and showContent only switch between them.
// generation_ is a shared pointer so that queued jobs can still read it after the page is gone.
FilePreviewPage::FilePreviewPage(Workspace* workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace), generation_(std::make_shared<std::atomic<int>>(0)),
      stack_(new QStackedLayout(this)), loading_(new QWidget(this)),
      picture_(new ScaledImageView(this)), text_(new QPlainTextEdit(this)),
      card_(new QWidget(this)), cardIcon_(new QLabel(card_)),
      cardName_(new ToneLabel(ToneLabel::Tone::primary, card_)),
      cardKind_(new ToneLabel(ToneLabel::Tone::secondary, card_)), missing_(new QWidget(this)),
      missingIcon_(new QLabel(missing_)),
      missingText_(new ToneLabel(tr("Moved or deleted"), ToneLabel::Tone::primary, missing_)) {
    const double u = PanelTheme::unit();
    const int margin = qRound(14 * u);
    picture_->setContentsMargins(margin, margin, margin, margin);
    text_->setReadOnly(true);
    text_->setFocusPolicy(Qt::NoFocus);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    text_->document()->setDocumentMargin(margin);

    auto* card = new QVBoxLayout(card_);
    card->setSpacing(qRound(8 * u));
    card->addStretch(1);
    card->addWidget(cardIcon_, 0, Qt::AlignHCenter);
    card->addWidget(cardName_, 0, Qt::AlignHCenter);
    card->addWidget(cardKind_, 0, Qt::AlignHCenter);
    card->addStretch(1);
    for (ToneLabel* label : {cardName_, cardKind_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
    }
    cardIcon_->setAlignment(Qt::AlignCenter);

    auto* missing = new QVBoxLayout(missing_);
    missing->setSpacing(qRound(8 * u));
    missing->addStretch(1);
    missing->addWidget(missingIcon_, 0, Qt::AlignHCenter);
    missing->addWidget(missingText_, 0, Qt::AlignHCenter);
    missing->addStretch(1);

    for (QWidget* page :
         {loading_, static_cast<QWidget*>(picture_), static_cast<QWidget*>(text_), card_, missing_})
        stack_->addWidget(page);
}

void FilePreviewPage::setFile(const std::optional<PanelPreview::FileFacts>& facts, double scale) {
    facts_ = facts;
    scale_ = scale;
    shownKind_.reset();
    // Each call raises the generation. Work started by an earlier call then holds an old token and
    // is dropped. For example, after two quick calls with tokens 1 and 2, only the result carrying
    // 2 is shown.
    const int token = ++*generation_;
    if (!facts) {
        // What the last file showed is not kept behind the page that replaces it.
        picture_->setImage({});
        text_->clear();
        const int side = PanelTheme::px(40, scale);
        missingIcon_->setPixmap(PanelIcons::tinted(PanelIcons::Symbol::missing, side,
                                                   PanelTheme::secondaryText(palette()),
                                                   devicePixelRatioF()));
        missingText_->setFont(PanelTheme::font(14, scale, QFont::DemiBold));
        stack_->setCurrentWidget(missing_);
        return;
    }
    stack_->setCurrentWidget(loading_);
    QPointer<FilePreviewPage> self(this);
    QThreadPool::globalInstance()->start(
        [self, token, facts = *facts, workspace = workspace_, generation = generation_] {
            // Skips the read when a later setFile has run before this job started.
            if (generation->load() != token)
                return;
            Content content = read(facts, workspace);
            // Posting to the application object runs the result on the GUI thread, where the
            // widgets may be touched.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, token, content = std::move(content)] {
                    if (self && self->generation_->load() == token)
                        self->showContent(content);
                },
                Qt::QueuedConnection);
        });
}

void FilePreviewPage::showContent(const Content& content) {
    shownKind_ = content.kind;
    switch (content.kind) {
    case Content::Kind::picture:
        picture_->setImage(content.image);
        stack_->setCurrentWidget(picture_);
        break;
    case Content::Kind::text:
        text_->setFont(PanelTheme::monospaceFont(12, scale_));
        text_->setPlainText(content.text);
        stack_->setCurrentWidget(text_);
        break;
    case Content::Kind::thumbnail:
    case Content::Kind::icon: {
        // Icons are drawn 96 theme pixels across and thumbnails 160, both scaled by scale_.
        const int side = PanelTheme::px(content.kind == Content::Kind::icon ? 96 : 160, scale_);
        QPixmap picture;
        if (content.kind == Content::Kind::thumbnail) {
            // The thumbnail is scaled in device pixels and tagged with the ratio, so it takes side
            // logical pixels and stays sharp on high-density screens.
            picture = QPixmap::fromImage(
                content.image.scaled(QSize(side, side) * devicePixelRatioF(), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation));
            picture.setDevicePixelRatio(devicePixelRatioF());
        } else {
            picture = PanelIcons::fileIcon(facts_->path, facts_->isDirectory)
                          .pixmap(QSize(side, side), devicePixelRatioF());
        }
        cardIcon_->setPixmap(picture);
        cardName_->setFont(PanelTheme::font(14, scale_, QFont::DemiBold));
        cardName_->setText(QString::fromStdString(facts_->path.filename().string()));
        cardKind_->setFont(PanelTheme::font(11, scale_));
        QString kind = facts_->kind.isEmpty() ? tr("File") : facts_->kind;
        // With a known size, the line reads as the kind, a middle dot, then byteSizeText's form of
        // the size.
        if (facts_->size)
            kind = QStringLiteral("%1 \u00B7 %2").arg(kind, byteSizeText(*facts_->size));
        cardKind_->setText(kind);
        stack_->setCurrentWidget(card_);
        break;
    }
    }
    // Emitted for every kind once its page is current. It is never emitted for the missing page,
    // which setFile shows without coming here.
    emit contentShown();
}

} // namespace hollowmere
