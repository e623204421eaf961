#include "io/FileWriting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

std::string temporaryFileName(const std::string& finalName) { return finalName + temporaryFileSuffix; }

std::string WriteResult::reason() const { return error == 0 ? std::string() : std::strerror(error); }

std::string describeWriteFailure(const std::string& fileName, const WriteResult& result)
{
    return fileName + " (" + result.reason() + ")";
}

FileReplacement::FileReplacement(std::string finalName)
    : finalName_(std::move(finalName)), temporaryName_(temporaryFileName(finalName_))
{
    // A temporary file of the same name is one a killed run left; it is
    // removed first, so that the new one is created afresh and a link of that
    // name is never followed. Whatever cannot be removed makes the creation
    // fail with its reason.
    ::unlink(temporaryName_.c_str());
    do {
        descriptor_ = ::open(temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) error_ = errno;
}

FileReplacement::~FileReplacement()
{
    if (!finished_) discard();
}

void FileReplacement::write(const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    while (error_ == 0 && size > 0) {
        const ssize_t written = ::write(descriptor_, next, size);
        if (written < 0) {
            if (errno != EINTR) error_ = errno;
        } else if (written == 0) {
            error_ = EIO;
        } else {
            next += written;
            size -= std::size_t(written);
        }
    }
}

void FileReplacement::discard()
{
    finished_ = true;
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        ::unlink(temporaryName_.c_str());
    }
}

WriteResult FileReplacement::commit()
{
    if (finished_) return {error_ != 0 ? error_ : EBADF};
    if (error_ == 0) {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0) error_ = errno;
        if (error_ == 0 && ::rename(temporaryName_.c_str(), finalName_.c_str()) != 0) error_ = errno;
        if (error_ != 0) ::unlink(temporaryName_.c_str());
        finished_ = true;
    } else {
        discard();
    }
    return {error_};
}

WriteResult replaceFile(const std::string& finalName, const std::string& text)
{
    FileReplacement file(finalName);
    file.write(text);
    return file.commit();
}

void removeStaleTemporaryFiles()
{
    namespace fs = std::filesystem;
    const std::string suffix = temporaryFileSuffix;
    std::error_code error;
    std::vector<fs::path> stale;
    for (fs::directory_iterator entry(".", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code statusError;
        if (entry->symlink_status(statusError).type() == fs::file_type::directory) continue;
        stale.push_back(entry->path());
    }
    for (const fs::path& path : stale) fs::remove(path, error);
}

} // namespace orvane
