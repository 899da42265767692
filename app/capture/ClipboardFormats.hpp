#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The clipboard forms capture looks for, in the order that decides which one wins, and how
// their bytes are read.
namespace hollowmere::ClipboardFormats {

// Markers of contents that must never be recorded (concealed, transient or generated ones,
// password managers). Compared exactly.
const QStringList& ignoredTypes();
// Image forms, most wanted first.
const QStringList& imageTypes();
// Plain text forms, most wanted first; all carry UTF-8.
const QStringList& textTypes();
const QStringList& rtfTypes();
const QStringList& htmlTypes();
// Forms that carry a list of file URLs.
const QStringList& fileListTypes();
inline const QString pngType = QStringLiteral("image/png");

// Whether any offered type is an ignore marker.
bool hasIgnoredType(const QStringList& offered);
// The first of `wanted` that is offered (MIME types compare without regard to case), as the
// owner spelled it.
std::optional<QString> firstOffered(const QStringList& wanted, const QStringList& offered);

// The local paths of a file list, each made absolute and normal, in order; absent unless
// every entry is a local file URL, and at least one path is kept. A name holding a line break
// is left out (the history keeps a list one path a line, so it would come back as two other
// paths), and so is one holding a NUL, which names no file; their paths go to `leftOut`.
std::optional<std::vector<std::filesystem::path>>
parseFileList(const QString& type, const QByteArray& data,
              std::vector<std::string>* leftOut = nullptr);

// The text of a plain-text form: UTF-8 as sent, invalid sequences replaced, trailing NULs
// (which some X clients send) removed.
std::string decodeText(const QByteArray& data);

// Trimmed of white space and line breaks at both ends, nothing is left.
bool isBlank(std::string_view text);
// Trimmed, a single word beginning with "http://", "https://", "file://" or "/".
bool looksLikeLinkOrPath(std::string_view text);

} // namespace hollowmere::ClipboardFormats
