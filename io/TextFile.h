#pragma once

#include <string>
#include <string_view>

namespace orvane {

// A small input text file read as a stream of whitespace-separated numbers
// (main.1, alloc1.reg, alloc2.reg, allow.txt, the demand file, neighmat.txt).
// A value that is missing or not a number throws an Error with a message
// that names the file, the item expected, the line and the text found.
class NumberFile {
public:
    // path, when given, is where the file is read; fileName is what the
    // messages call it.
    explicit NumberFile(std::string fileName, std::string path = {});

    // Reads the whole file; false when there is no such file. A file that is
    // not a regular file or is larger than a parameter file can be throws an
    // Error (see readInputFile).
    bool open();

    int readInt(const std::string& what);
    float readFloat(const std::string& what);
    double readDouble(const std::string& what);

    const std::string& fileName() const { return fileName_; }
    // Line (from 1) of the token read last.
    int line() const { return tokenLine_; }

    // Throws an Error unless only white space follows the last value read.
    void expectEnd();

    // Throws an Error with a message about the token read last.
    [[noreturn]] void refuse(const std::string& problem);

private:
    std::string_view nextToken(const std::string& what, const char* kind);
    [[noreturn]] void refuseToken(std::string_view token, const std::string& what, const char* kind);

    std::string fileName_;
    std::string path_;
    std::string text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int tokenLine_ = 0;
};

} // namespace orvane
