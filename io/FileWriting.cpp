/*
 * Writes each output through a temporary file beside its final name, renamed over that name only
 * when complete. A FileReplacement opens the temporary file exclusively, write keeps the first
 * errno and skips everything after it, and commit closes and renames the file or removes it; the
 * destructor discards an uncommitted one. replaceFile and copyFile wrap that sequence, and
 * writtenByLeadRank runs a write on rank 0 and hands its WriteResult to every rank as text.
 * openLog creates its temporary file the same way but renames it before anything is written, and
 * removeStaleTemporaryFiles clears what a killed run left.
 */
#include "io/FileWriting.h"

#include "io/Folders.h"
#include "model/Error.h"
#include "model/Log.h"
#include "model/ModelState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

std::string temporaryFileName(const std::string& finalName) { return finalName + temporaryFileSuffix; }

std::string WriteResult::reason() const
{
    if (error == 0) return {};
    // A non-empty problem, set only for something other than a regular file under a name, takes
    // the place of the system's text.
    return problem.empty() ? std::string(std::strerror(error)) : problem;
}

const char* kindOfFile(unsigned mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a file of data";
}

std::string describeWriteFailure(const std::string& fileName, const WriteResult& result)
{
    return fileName + " (" + result.reason() + ")";
}

FileReplacement::FileReplacement(std::string finalName, std::string path)
    : finalName_(std::move(finalName)), path_(path.empty() ? finalName_ : std::move(path)),
      temporaryName_(temporaryFileName(path_))
{
    // Only a regular file or a link is replaced. A directory keeps the
    // system's own reason; a FIFO, a socket or a device is named as such.
    struct stat existing {};
    // lstat does not follow a link, so a link under the final name passes and is later replaced by
    // the rename, not written through.
    if (::lstat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        error_ = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
        if (error_ == EEXIST) problem_ = std::string("not a regular file: it is ") + kindOfFile(existing.st_mode);
        return;
    }
    // A temporary file of the same name is one a killed run left; it is
    // removed first, so that the new one is created afresh and a link of that
    // name is never followed. Whatever cannot be removed makes the creation
    // fail with its reason.
    ::unlink(temporaryName_.c_str());
    do {
        // O_EXCL with O_NOFOLLOW makes the open fail rather than write through anything that holds
        // the temporary name after the unlink.
        descriptor_ = ::open(temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) {
        error_ = errno;
        // problem is set only when a non-regular entry holds the temporary name; any other failure
        // keeps just the errno.
        if (::lstat(temporaryName_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
            problem_ = "its temporary name " + temporaryFileName(finalName_) + " is held by " +
                       kindOfFile(existing.st_mode);
    }
}

FileReplacement::~FileReplacement()
{
    if (!finished_) discard();
}

void FileReplacement::write(const void* data, std::size_t size)
{
    const char* next = static_cast<const char*>(data);
    // EINTR retries the same write. A write of 0 bytes becomes EIO, so the loop cannot spin
    // without making progress.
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
    // A second commit, or a commit after a discard, returns the kept error, or EBADF when there
    // was none.
    if (finished_) return {error_ != 0 ? error_ : EBADF, problem_};
    if (error_ == 0) {
        const int descriptor = descriptor_;
        // Cleared before close, so neither a later discard nor the destructor closes the same
        // descriptor again.
        descriptor_ = -1;
        if (::close(descriptor) != 0) error_ = errno;
        if (error_ == 0 && ::rename(temporaryName_.c_str(), path_.c_str()) != 0) error_ = errno;
        // On a close or rename failure the temporary file goes, and whatever stood under the final
        // name is untouched.
        if (error_ != 0) ::unlink(temporaryName_.c_str());
        finished_ = true;
    } else {
        discard();
    }
    return {error_, problem_};
}

WriteResult replaceFile(const std::string& finalName, const std::string& text, const std::string& path)
{
    FileReplacement file(finalName, path);
    file.write(text);
    return file.commit();
}

WriteResult copyFile(const std::string& source, const std::string& finalName, const std::string& path)
{
    std::FILE* in = std::fopen(source.c_str(), "rb");
    // An fopen failure with errno left at 0 still reports a failure, as EIO.
    if (!in) return {errno ? errno : EIO};
    FileReplacement file(finalName, path);
    std::vector<char> piece(std::size_t(1) << 20);
    int error = 0;
    for (;;) {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), in);
        if (n > 0) file.write(piece.data(), n);
        // A short read ends the copy: either end of file or a read error, which ferror separates.
        if (n < piece.size()) {
            if (std::ferror(in)) error = errno ? errno : EIO;
            break;
        }
    }
    std::fclose(in);
    // Returning here without commit leaves the temporary file to the destructor, which removes it.
    if (error != 0) return {error};
    return file.commit();
}

WriteResult writtenByLeadRank(const RunResources& resources, const std::function<WriteResult()>& write)
{
    const Ranks& ranks = *resources.ranks;
    if (ranks.single()) return write();
    WriteResult result;
    if (ranks.leads()) result = write();
    std::string text;
    // The result crosses ranks as "error\nproblem". For example, 28 with an empty problem travels
    // as "28\n", and every rank rebuilds WriteResult(28, "").
    if (ranks.leads()) text = std::to_string(result.error) + '\n' + result.problem;
    ranks.broadcast(text, 0);
    const std::size_t end = text.find('\n');
    return WriteResult(std::atoi(text.substr(0, end).c_str()), end == std::string::npos ? std::string() : text.substr(end + 1));
}

void openLog(RunResources& resources)
{
    closeLog(resources);
    const std::string path = outputPath(resources, logFileName);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        throw Error::unlogged(format("%s cannot be created in the working directory: the name is held by %s, not "
                                     "a regular file",
                                     logFileName, kindOfFile(existing.st_mode)),
                              logFileName);
    const std::string temporaryName = temporaryFileName(path);
    auto refuse = [&](int error) {
        return Error::unlogged(
            format("%s cannot be created in the working directory (%s)", logFileName, std::strerror(error)),
            logFileName);
    };
    ::unlink(temporaryName.c_str());
    int descriptor;
    do {
        descriptor = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw refuse(errno);
    std::FILE* file = nullptr;
    // The empty file is renamed into place before fdopen, so the last run's log is replaced in one
    // step.
    if (::rename(temporaryName.c_str(), path.c_str()) != 0 || !(file = ::fdopen(descriptor, "w"))) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporaryName.c_str());
        throw refuse(error);
    }
    startLog(resources, file);
}

void removeStaleTemporaryFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string suffix = temporaryFileSuffix;
    std::error_code error;
    std::vector<fs::path> stale;
    // A directory that cannot be read, or an iteration error, ends the scan quietly. Matches are
    // collected first and removed only after the iteration.
    for (fs::directory_iterator entry(folder.empty() ? "." : folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // The name must be longer than the suffix, so an entry named just the suffix is kept.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code statusError;
        // symlink_status treats a link to a directory as a link, so the link itself is removed and
        // its target is not.
        if (entry->symlink_status(statusError).type() == fs::file_type::directory) continue;
        stale.push_back(entry->path());
    }
    for (const fs::path& path : stale) fs::remove(path, error);
}

} // namespace orvane
