#include "command/Command.h"

#include "io/FileWriting.h"
#include "io/Folders.h"
#include "io/LandUseTypes.h"
#include "io/MainParameters.h"
#include "io/ReferenceSystem.h"
#include "model/Error.h"
#include "run/Memory.h"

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
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return true;
    }
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", name_.c_str(), directory.c_str(), std::strerror(errno));
    return false;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    const bool firstExists = ::stat(a.c_str(), &first) == 0;
    const bool secondExists = ::stat(b.c_str(), &second) == 0;
    if (firstExists && secondExists) return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (firstExists != secondExists) return false;
    std::error_code error;
    const std::filesystem::path one = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    if (error) return false;
    const std::filesystem::path other = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return !error && one == other;
}

void addProjectionFiles(std::vector<std::string>& files)
{
    const std::size_t count = files.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string prj = projectionFileOf(files[i]);
        if (prj.empty()) continue;
        files.push_back(prj);
        // GDAL also takes the name with .PRJ.
        files.push_back(prj.substr(0, prj.size() - 3) + "PRJ");
    }
}

std::vector<std::string> studyInputFiles(const Parameters& p, const RunResources& resources)
{
    std::vector<std::string> files = {"cov_all.0", "age.0", "region.fil"};
    for (int n = 0; n < p.numDrivers; ++n) files.push_back(format("sc1gr%d.fil", n));
    for (int c = 0; c < p.numChangingDrivers && c < maxChangingDrivers; ++c)
        for (int year = 1; year <= p.endYear - p.startYear && year <= maxYearIndex; ++year)
            files.push_back(format("sc1gr%d.%d", p.changingDrivers[c], year));
    for (int t = 0; t < p.numLandUseTypes; ++t) files.push_back(format("locspec%d.fil", t));
    addProjectionFiles(files);
    for (const char* name : {mainParameterFileName, "alloc1.reg", "alloc2.reg", "allow.txt", "neighmat.txt",
                             landUseTypesFileName})
        files.push_back(name);
    // The demand files a run may be given, as the window lists them
    // (demand.in??): demand.in and one or two characters.
    const std::string& folder = folderOf(resources, Folder::study);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        const std::string name = entry.path().filename().string();
        if ((name.size() == 10 || name.size() == 11) && name.compare(0, 9, "demand.in") == 0) files.push_back(name);
    }
    for (std::string& file : files) file = studyPath(resources, file);
    return files;
}

std::string inFolder(const std::string& directory, const std::string& path)
{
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
        for (std::size_t j = 0; j < i; ++j)
            if (sameFile(out.file, outputs[j].file))
                return out.option + " " + out.file + " names the file of " + outputs[j].option + " " +
                       outputs[j].file + "; name another file";
    }
    return std::string();
}

void checkMemory(std::uint64_t neededBytes, int numRows, int numCols)
{
    checkRunMemory(neededBytes, availableMemoryBytes(), numRows, numCols);
}

bool parseCount(const char* text, unsigned long long& value)
{
    if (text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool parseNumberList(const std::string& text, unsigned long long least, unsigned long long most,
                     std::vector<int>& values)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        unsigned long long value = 0;
        const std::string item = text.substr(start, comma - start);
        if (!parseCount(item.c_str(), value) || value < least || value > most) return false;
        values.push_back(int(value));
        start = comma + 1;
    }
    return !values.empty();
}

} // namespace orvane
