#pragma once

#include <cstddef>
#include <string>

namespace orvane {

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
// file is in place.
struct WriteResult {
    int error = 0;
    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
    // The system's text for the error, such as "No space left on device".
    std::string reason() const;
};

// "cov_all.3 (No space left on device)": the name and the reason, for the
// messages of a failed write.
std::string describeWriteFailure(const std::string& fileName, const WriteResult& result);

// A file being written under its temporary name. Writes go straight to the
// file (no stdio buffer); the first failure is kept, later writes are
// skipped. commit() puts the file in place; a file that is never committed
// is removed when the object goes.
class FileReplacement {
public:
    explicit FileReplacement(std::string finalName);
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
    std::string temporaryName_;
    int descriptor_ = -1;
    int error_ = 0;
    bool finished_ = false;
};

// Replaces finalName by a file holding text, as FileReplacement does.
WriteResult replaceFile(const std::string& finalName, const std::string& text);

// Removes from the working directory every file whose name ends in the
// temporary suffix: what a killed run left behind. Directories of such a
// name are left alone. Called once at the start of a run, when the run has
// the working directory to itself.
void removeStaleTemporaryFiles();

} // namespace orvane
