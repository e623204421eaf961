/*
 * Shared helpers for the commands: messages on stderr prefixed with the command's name that return
 * an exit status, a whole-file write, a folder check, file identity and path joining for -C, a
 * check that no output clobbers an input or another output, and strict parsing of counts and comma
 * lists.
 */
#include "command/Command.h"

#include "io/FileWriting.h"
#include "model/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

int Command::usageError(const std::string& problem) const
{
    // usage_ is printed as it is, after the problem's line, with nothing added after it.
    std::fprintf(stderr, "%s: %s\n%s", name_.c_str(), problem.c_str(), usage_.c_str());
    return exitUsage;
}

int Command::failure(const std::string& problem) const
{
    std::fprintf(stderr, "%s: %s\n", name_.c_str(), problem.c_str());
    return exitFatal;
}

bool Command::writeText(const std::string& fileName, const std::string& text) const
{
    const WriteResult written = replaceFile(fileName, text);
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", name_.c_str(), describeWriteFailure(fileName, written).c_str());
        return false;
    }
    return true;
}

bool Command::canEnter(const std::string& directory) const
{
    // O_DIRECTORY makes a plain file fail too; the descriptor is closed at once, since only the
    // check matters.
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    // errno still holds the failure of open here.
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", name_.c_str(), directory.c_str(), std::strerror(errno));
    return false;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    const bool firstExists = ::stat(a.c_str(), &first) == 0;
    const bool secondExists = ::stat(b.c_str(), &second) == 0;
    // Both exist: one file exactly when device and inode match, whatever the spellings or links.
    if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    // Only one exists: they cannot be the same file.
    if (firstExists != secondExists) return false;
    // Neither exists: compare the normalized paths, so "./x" and "d/../x" both become the working
    // directory's x.
    std::error_code error;
    const std::filesystem::path one = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    if (error) return false;
    const std::filesystem::path other = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return !error && one == other;
}

std::string inFolder(const std::string& directory, const std::string& path)
{
    // ("study", "a.txt") gives "study/a.txt", as does ("study/", "a.txt"); "/abs" stays "/abs".
    if (directory.empty() || path.empty() || path.front() == '/') return path;
    return directory + (directory.back() == '/' ? "" : "/") + path;
}

std::string outputOverInput(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputFile& out = outputs[i];
        for (const std::string& input : inputs)
            if (!out.replacesInput && sameFile(out.file, input))
                return out.option + " " + out.file + " names an input, " + input +
                       ", which an output must not replace; name another file";
        // Only earlier outputs are compared, so each pair is checked once and the message names
        // the first of the two.
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(out.file, outputs[j].file))
                return out.option + " " + out.file + " names the file of " + outputs[j].option + " " +
                       outputs[j].file + "; name another file";
    }
    return std::string();
}

bool parseCount(const char* text, unsigned long long& value)
{
    // Rejects a sign or a leading space, which strtoull accepts; "-1" would otherwise wrap to a
    // huge value.
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    // errno is ERANGE on overflow; *end must be the terminator, so "4x" fails.
    return errno == 0 && end != text && *end == '\0';
}

bool parseNumberList(const std::string& text, unsigned long long least, unsigned long long most,
                     std::vector<int>& values)
{
    std::size_t start = 0;
    // <= lets a trailing comma yield an empty item that fails. "3,5" gives items "3" and "5",
    // while "" and "3," both fail.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        unsigned long long value = 0;
        const std::string item = text.substr(start, comma - start);
        if (!parseCount(item.c_str(), value) || value < least || value > most) return false;
        // most must fit in an int for this cast to keep the value.
        values.push_back(int(value));
        start = comma + 1;
    }
    return !values.empty();
}

} // namespace orvane
