/*
 * Tests writing through a temporary name. temporaryFileName adds .orvane-tmp, FileReplacement
 * writes under that name and commit renames it over the final name, and replaceFile does both in
 * one call, returning a WriteResult with an errno and a reason. On each failure shown, the old
 * file keeps its content and no temporary is left, except a directory the writer did not make.
 * openLog writes the log the same way and checks what stands under its name;
 * removeStaleTemporaryFiles clears leftovers of that naming.
 */
#include "io/FileWriting.h"

#include "model/Error.h"
#include "model/Log.h"
#include "model/ModelState.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// The names in the working directory, used to show that no temporary or other stray file is left.
std::set<std::string> filesHere()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

TEST(FileWriting, TemporaryNameIsTheFinalNameWithTheSuffix)
{
    EXPECT_EQ(temporaryFileName("cov_all.3"), "cov_all.3.orvane-tmp");
    // The suffix goes after the whole name, so the directory part is kept.
    EXPECT_EQ(temporaryFileName("sub/age.1"), "sub/age.1.orvane-tmp");
}

TEST(FileWriting, ReplaceFileLeavesExactlyTheNewContent)
{
    WorkingDirectory dir;
    // Holds a NUL byte, so the content must be written by its length.
    const std::string binary("a\0b\nc", 5);
    // 3 MiB (3 << 20 bytes).
    const std::string big(3 << 20, 'x');
    // The first content is longer than the second, so a replacement must also shrink the file;
    // empty content comes last.
    for (const std::string& text : {std::string("first, longer content\n"), std::string("new\n"), binary, big,
                                    std::string()}) {
        SCOPED_TRACE(text.size());
        WriteResult result = replaceFile("out.txt", text);
        EXPECT_TRUE(result.ok()) << result.reason();
        EXPECT_EQ(result.reason(), "");
        EXPECT_EQ(readFile("out.txt"), text);
        // Only the final file is left after each write.
        EXPECT_EQ(filesHere(), std::set<std::string>{"out.txt"});
    }
}

// Sets a limit on the size of files this process writes for its lifetime;
// a write beyond it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Ignores SIGXFSZ before the limit is lowered, and keeps the earlier handler and limit for the
    // destructor. Only the soft limit changes; the hard limit is copied as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so no write meets the low limit once the default
    // handler is back.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(FileWriting, AFailedWriteKeepsTheOldFileAndRemovesTheTemporary)
{
    struct Case {
        const char* name;
        const char* fileName;
        std::function<void()> prepare;
        int error;
        const char* reason; // nullptr: the system's text for error
        std::set<std::string> left;
    };
    // EISDIR: a directory holds the final name. ENOENT: the directory part does not exist, and
    // nothing is made. EEXIST is given both for a directory under the temporary name, which is
    // left in place, and for a FIFO under the final name.
    const Case cases[] = {
        {"directory in the way", "out.txt", [] { fs::create_directory("out.txt"); }, EISDIR, nullptr, {"out.txt"}},
        {"missing directory", "missing/out.txt", [] {}, ENOENT, nullptr, {}},
        {"a directory of the temporary name", "out.txt",
         [] {
             writeFile("out.txt", "old\n");
             fs::create_directory("out.txt.orvane-tmp");
         },
         EEXIST, "its temporary name out.txt.orvane-tmp is held by a directory", {"out.txt", "out.txt.orvane-tmp"}},
        {"a FIFO in the way", "out.txt", [] { ASSERT_EQ(::mkfifo("out.txt", 0644), 0); }, EEXIST,
         "not a regular file: it is a FIFO", {"out.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        c.prepare();
        // Taken before the call: the old content is checked only where a regular file stood.
        const bool hadFile = fs::is_regular_file(c.fileName);
        // symlink_status gives the type of the entry itself, not of what a link points to.
        const fs::file_type before = fs::symlink_status(c.fileName).type();
        WriteResult result = replaceFile(c.fileName, "new content\n");
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.error);
        const std::string reason = c.reason ? c.reason : std::strerror(c.error);
        EXPECT_EQ(result.reason(), reason);
        // describeWriteFailure gives the file name, then the reason in parentheses.
        EXPECT_EQ(describeWriteFailure(c.fileName, result), std::string(c.fileName) + " (" + reason + ")");
        if (hadFile) {
            EXPECT_EQ(readFile(c.fileName), "old\n");
        }
        EXPECT_EQ(fs::symlink_status(c.fileName).type(), before);
        EXPECT_EQ(filesHere(), c.left);
    }
}

TEST(FileWriting, ALinkUnderTheFinalNameIsReplacedNotFollowed)
{
    WorkingDirectory dir;
    writeFile("main.1", "an input\n");
    fs::create_symlink("main.1", "out.txt");
    // A symbolic link under the final name is replaced by a regular file, and the file it pointed
    // to keeps its content.
    EXPECT_TRUE(replaceFile("out.txt", "new\n"));
    EXPECT_EQ(readFile("main.1"), "an input\n");
    EXPECT_EQ(fs::symlink_status("out.txt").type(), fs::file_type::regular);
    EXPECT_EQ(readFile("out.txt"), "new\n");
}

// The log: a new regular file in place of whatever regular file or link
// stood under its name; anything else is refused and left as it is.
TEST(FileWriting, TheLogReplacesAFileOrALinkAndRefusesAnythingElse)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* refusal; // nullptr: the log is opened
    };
    // /dev/full takes no data, so that case passes only if the log is written in place of the link
    // rather than through it.
    const Case cases[] = {
        {"no log yet", [] {}, nullptr},
        {"the log of the last run", [] { writeFile("log.fil", std::string(5000, 'o')); }, nullptr},
        {"a link to an input", [] { fs::create_symlink("main.1", "log.fil"); }, nullptr},
        {"a link to a device that takes no data", [] { fs::create_symlink("/dev/full", "log.fil"); }, nullptr},
        {"a dangling link", [] { fs::create_symlink("nowhere/log", "log.fil"); }, nullptr},
        {"a FIFO", [] { ASSERT_EQ(::mkfifo("log.fil", 0644), 0); },
         "log.fil cannot be created in the working directory: the name is held by a FIFO, not a regular file"},
        {"a directory", [] { fs::create_directory("log.fil"); },
         "log.fil cannot be created in the working directory: the name is held by a directory, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingDirectory dir;
        writeFile("main.1", "an input\n");
        c.prepare();
        const fs::file_type before = fs::symlink_status("log.fil").type();
        ModelState state;
        if (c.refusal) {
            const Error error = expectError([&] { openLog(state); });
            EXPECT_EQ(error.message(), c.refusal);
            EXPECT_EQ(error.file(), "log.fil");
            // The refusal is an Error not marked for the log, which it could not be written to.
            EXPECT_FALSE(error.forLog());
            EXPECT_EQ(fs::symlink_status("log.fil").type(), before);
        } else {
            openLog(state);
            logPrintf(state, "year %d\n", 1);
            // closeLog returns true once all the text is in the file.
            EXPECT_TRUE(closeLog(state));
            EXPECT_EQ(fs::symlink_status("log.fil").type(), fs::file_type::regular);
            EXPECT_EQ(readFile("log.fil"), "year 1\n");
        }
        EXPECT_EQ(readFile("main.1"), "an input\n");
        // No temporary of the log is left, whether it was opened or refused.
        EXPECT_EQ(filesHere().count("log.fil.orvane-tmp"), 0u);
    }
}

TEST(FileWriting, ALogThatCannotTakeItsTextSaysWhy)
{
    WorkingDirectory dir;
    ModelState state;
    openLog(state);
    {
        // Text of 10000 bytes under a 4096-byte limit. The write call itself returns without a
        // failure, and the failure shows only when closeLog is called.
        FileSizeLimit limit(4096);
        logWrite(state, std::string(10000, 'l'));
        EXPECT_FALSE(closeLog(state));
    }
    // The close keeps the failure's errno in logError.
    EXPECT_EQ(state.logError, EFBIG);
    // The next log starts with a clean record.
    openLog(state);
    EXPECT_EQ(state.logError, 0);
    EXPECT_TRUE(closeLog(state));
}

TEST(FileWriting, AFileThatOutgrowsTheSizeLimitLeavesTheOldOne)
{
    WorkingDirectory dir;
    writeFile("age.2", "old\n");
    WriteResult result;
    {
        FileSizeLimit limit(4096);
        // The limit's scope ends before the checks, so the test's own reads are not limited.
        result = replaceFile("age.2", std::string(10000, '7'));
    }
    // The size limit shows as EFBIG, and the old file stays whole.
    EXPECT_EQ(result.error, EFBIG);
    EXPECT_EQ(readFile("age.2"), "old\n");
    EXPECT_EQ(filesHere(), std::set<std::string>{"age.2"});
}

TEST(FileWriting, ALinkLeftUnderTheTemporaryNameIsNotFollowed)
{
    WorkingDirectory dir;
    writeFile("elsewhere.txt", "keep me\n");
    // A link under the temporary name is replaced, not written through: its target keeps its
    // content and the link is gone.
    fs::create_symlink("elsewhere.txt", "out.txt.orvane-tmp");
    EXPECT_TRUE(replaceFile("out.txt", "new\n"));
    EXPECT_EQ(readFile("elsewhere.txt"), "keep me\n");
    EXPECT_EQ(readFile("out.txt"), "new\n");
    EXPECT_EQ(filesHere(), (std::set<std::string>{"elsewhere.txt", "out.txt"}));
}

TEST(FileWriting, AnUncommittedFileIsRemovedAndTheFinalNameUntouched)
{
    WorkingDirectory dir;
    writeFile("cov_all.1", "old\n");
    {
        // Writing starts under the temporary name at once. Without a commit, destruction removes
        // the temporary and leaves the final file as it was.
        FileReplacement file("cov_all.1");
        file.write("half of a ma");
        EXPECT_TRUE(fileExists("cov_all.1.orvane-tmp"));
        EXPECT_EQ(readFile("cov_all.1"), "old\n");
    }
    EXPECT_EQ(readFile("cov_all.1"), "old\n");
    EXPECT_EQ(filesHere(), std::set<std::string>{"cov_all.1"});
}

TEST(FileWriting, ContentIsInPlaceOnlyAfterTheCommit)
{
    WorkingDirectory dir;
    // The final name does not exist until commit.
    FileReplacement file("landarea.txt");
    file.write("line 1\n");
    file.write(std::string("line 2\n"));
    EXPECT_FALSE(fileExists("landarea.txt"));
    EXPECT_EQ(readFile("landarea.txt.orvane-tmp"), "line 1\nline 2\n");
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readFile("landarea.txt"), "line 1\nline 2\n");
    EXPECT_EQ(filesHere(), std::set<std::string>{"landarea.txt"});
    // A second commit changes nothing and reports no success.
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(readFile("landarea.txt"), "line 1\nline 2\n");
}

TEST(FileWriting, StaleTemporaryFilesOfThisNamingAreRemoved)
{
    WorkingDirectory dir;
    struct Entry {
        const char* name;
        bool directory;
        bool removed;
    };
    // Removed: names of at least one character followed by exactly .orvane-tmp. Kept: the suffix
    // elsewhere in the name, a shorter or upper-case suffix, the bare suffix as the whole name,
    // and a directory.
    const Entry entries[] = {
        {"cov_all.3.orvane-tmp", false, true},
        {"age.12.orvane-tmp", false, true},
        {"landarea.txt.orvane-tmp", false, true},
        {"sc1gr2.fil.orvane-tmp", false, true},
        {"cov_all.3", false, false},
        {"notes.orvane-tmp.txt", false, false},
        {"cov_all.3.orvane-tm", false, false},
        {"cov_all.3.ORVANE-TMP", false, false},
        {".orvane-tmp", false, false},
        {"kept.orvane-tmp", true, false},
    };
    for (const Entry& e : entries) {
        if (e.directory) fs::create_directory(e.name);
        else writeFile(e.name, "x");
    }
    // A link of the naming goes, and only the link.
    writeFile("target", "t");
    fs::create_symlink("target", "link.orvane-tmp");
    // A dangling link of the naming goes as well.
    fs::create_symlink("nowhere", "dangling.orvane-tmp");

    // Takes no arguments; the result is checked in the current directory.
    removeStaleTemporaryFiles();

    std::set<std::string> expected = {"target"};
    for (const Entry& e : entries)
        if (!e.removed) expected.insert(e.name);
    EXPECT_EQ(filesHere(), expected);
    EXPECT_EQ(readFile("target"), "t");
}

} // namespace
} // namespace orvane::test
