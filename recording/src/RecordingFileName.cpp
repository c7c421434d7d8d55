// Aims: free file names for recordings and their folders.
#include "velmora/recording/RecordingFileName.h"

#include "velmora/recording/FileNameTemplate.h"

#include <filesystem>

namespace velmora::recording {

namespace {

bool exists(const QString &path)
{
    std::error_code error;
    // A dangling symbolic link counts as taken: writing through it could land anywhere.
    return std::filesystem::symlink_status(std::filesystem::u8path(path.toStdString()), error).type() !=
           std::filesystem::file_type::not_found;
}

} // namespace

// Returns a free name unchanged. For a taken "/rec/a.wav" it tries "/rec/a - 2024.05.01 -
// 09-30-00.wav", then the same with " (2)", " (3)" and so on before the extension. The name is
// only checked, not reserved.
std::string ActualRecordingFileName(const std::string &fileName, const QDateTime &now)
{
    const QString name = QString::fromStdString(fileName);
    if (!exists(name))
        return fileName;
    const QString extension = ExtractFileExt(name);
    const QString stamped = ChangeFileExt(name, now.toString(QStringLiteral(" - yyyy.MM.dd - HH-mm-ss")));
    // The extension is joined on by hand because the stamp itself contains dots, at which
    // ChangeFileExt would cut.
    QString candidate = stamped + extension;
    for (int n = 2; exists(candidate); ++n)
        candidate = stamped + QStringLiteral(" (%1)").arg(n) + extension;
    return candidate.toStdString();
}

bool CreateRecordingFolder(const std::string &fileName)
{
    const std::filesystem::path folder = std::filesystem::u8path(fileName).parent_path();
    if (folder.empty())
        return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The folder's presence decides the result, because create_directories also returns false when
    // the folder already existed.
    return std::filesystem::is_directory(folder, error);
}

} // namespace velmora::recording
