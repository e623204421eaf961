#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace orvane {

struct RunResources;

// Every file a run writes goes first to a temporary file beside its final
// name and is renamed over that name only when it is complete. A run that
// is killed, or that meets a full disk, thus leaves under each final name
// either the old content or the complete new one, never a part of a file.
// A temporary file left by a killed run is removed by the next run.

// The temporary name of finalName: the same name with this suffix, in the
// same directory, so that the rename replaces the final file in one step.
inline constexpr const char* temporaryFileSuffix = ".orvane-tmp";
std::string temporaryFileName(const std::string& finalName);

// The outcome of writing a file: the errno of the first failure, 0 when the
// file is in place. A failure that is not the system's own (something other
// than a regular file under the name) has its text in problem.
struct WriteResult {
    WriteResult() = default;
    WriteResult(int error, std::string problem = {}) : error(error), problem(std::move(problem)) {}

    int error = 0;
    std::string problem;
    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    // The text of the failure: problem, or the system's text for the error,
    // such as "No space left on device".
    std::string reason() const;
};

// What a file that is not a regular file is, for a message: "a directory",
// "a FIFO", "a socket", "a character device", "a block device".
const char* kindOfFile(unsigned mode);

// "cov_all.3 (No space left on device)": the name and the reason, for the
// messages of a failed write.
std::string describeWriteFailure(const std::string& fileName, const WriteResult& result);

// A file being written under its temporary name. Writes go straight to the
// file (no stdio buffer); the first failure is kept, later writes are
// skipped. commit() puts the file in place; a file that is never committed
// is removed when the object goes.
//
// What stands under the final name must be a regular file, a symbolic link
// (which is replaced, never followed) or nothing: a FIFO, a socket, a device
// or a directory there is a failure that names what it is, and is left as
// it is. So is a directory under the temporary name.
class FileReplacement {
public:
    // path, when given, is where the file goes; finalName is what the
    // messages call it.
    explicit FileReplacement(std::string finalName, std::string path = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void write(const void* data, std::size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    bool failed() const { return error_ != 0; }

    // Closes the temporary file and renames it over the final name. On a
    // failure, now or in an earlier write, the temporary file is removed and
    // whatever stood under the final name is left as it was.
    WriteResult commit();

    const std::string& finalName() const { return finalName_; }

private:
    void discard();

    std::string finalName_;
    std::string path_;
    std::string temporaryName_;
    int descriptor_ = -1;
    int error_ = 0;
    std::string problem_;
    bool finished_ = false;
};

// Replaces finalName (at path, when given) by a file holding text, as
// FileReplacement does.
WriteResult replaceFile(const std::string& finalName, const std::string& text, const std::string& path = {});

// Replaces finalName (at path) by a copy of the file at source, read a
// piece at a time, as FileReplacement does; a source that cannot be read
// is a failure with its errno.
WriteResult copyFile(const std::string& source, const std::string& finalName, const std::string& path);

// In a run shared by ranks (model/Ranks.h) rank 0 writes the run's files:
// write runs there, and every rank returns its result. In a run of one
// process, write.
WriteResult writtenByLeadRank(const RunResources& resources, const std::function<WriteResult()>& write);

// Opens log.fil in the run's output folder for its log (model/Log.h): a new
// regular file that
// replaces the log of the last run at once, as a rename does, so that a link
// of that name is replaced and never followed. Anything else under the name
// (a FIFO, a directory, a device), or a log that cannot be created, is an
// unlogged Error naming log.fil and the reason.
void openLog(RunResources& resources);

// Removes from folder ("" for the working directory) every file whose name
// ends in the temporary suffix: what a killed run left behind. Directories
// of such a name are left alone. Called once at the start of a run, when the
// run has its output folder to itself.
void removeStaleTemporaryFiles(const std::string& folder = {});

} // namespace orvane
