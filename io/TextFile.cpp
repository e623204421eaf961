/*
 * Reads a small text file whole into memory and then hands out its whitespace-separated numbers
 * one at a time. open fills text_ and rewinds pos_ and line_; every read then goes through
 * nextToken, which skips white space, counts newlines in line_ and records the token's line in
 * tokenLine_ for the messages of refuse and refuseToken. Reading before a successful open finds
 * text_ empty, so the first read throws "ends before". expectEnd is called after the last read to
 * refuse trailing text.
 */
#include "io/TextFile.h"

#include "io/InputFile.h"
#include "io/Numbers.h"
#include "model/Error.h"

namespace orvane {

NumberFile::NumberFile(std::string fileName, std::string path) : fileName_(std::move(fileName)), path_(std::move(path))
{
}

bool NumberFile::open()
{
    // The read position and line count are reset only after a successful read, so a second open
    // starts again at the first token.
    if (!readInputFile(fileName_, parameterFileSizeLimit, text_, path_)) return false;
    pos_ = 0;
    line_ = 1;
    return true;
}

void NumberFile::expectEnd()
{
    // Newlines skipped here are counted, so the message gives the line of the extra text itself
    // and not that of the last value.
    while (pos_ < text_.size() && isSpace(text_[pos_])) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }
    if (pos_ >= text_.size()) return;
    // Only the first stray token is quoted: for trailing "7 8", the message shows "7".
    std::size_t end = pos_;
    while (end < text_.size() && !isSpace(text_[end])) ++end;
    throw Error(format("\n\n ERROR: file %s, line %d: text after the last value the file needs, found \"%s\"\n",
                       fileName_.c_str(), line_, quoteFound(std::string_view(text_).substr(pos_, end - pos_)).c_str()),
                fileName_, ErrorPlace::atLine(line_));
}

std::string_view NumberFile::nextToken(const std::string& what, const char* kind)
{
    while (pos_ < text_.size() && isSpace(text_[pos_])) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }
    // With nothing left there is no token line to give, so this Error carries no line place.
    if (pos_ >= text_.size())
        throw Error(format("\n\n ERROR: file %s ends before %s (%s expected)\n", fileName_.c_str(), what.c_str(), kind),
                    fileName_);
    std::size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    // tokenLine_ changes only once a token is found, so refuse reports the line of the value just
    // read even when it was checked after reading.
    tokenLine_ = line_;
    return std::string_view(text_).substr(start, pos_ - start);
}

void NumberFile::refuseToken(std::string_view token, const std::string& what, const char* kind)
{
    throw Error(format("\n\n ERROR: file %s, line %d: %s expected for %s, found \"%s\"\n", fileName_.c_str(),
                       tokenLine_, kind, what.c_str(), quoteFound(token).c_str()),
                fileName_, ErrorPlace::atLine(tokenLine_));
}

void NumberFile::refuse(const std::string& problem)
{
    // Before any token has been read, tokenLine_ is still 0.
    throw Error(format("\n\n ERROR: file %s, line %d: %s\n", fileName_.c_str(), tokenLine_, problem.c_str()), fileName_,
                ErrorPlace::atLine(tokenLine_));
}

int NumberFile::readInt(const std::string& what)
{
    std::string_view token = nextToken(what, "an integer");
    int value = 0;
    // A token that does not parse is quoted back as found, and nothing is returned.
    if (!parseInt(token, value)) refuseToken(token, what, "an integer");
    return value;
}

float NumberFile::readFloat(const std::string& what)
{
    std::string_view token = nextToken(what, "a number");
    float value = 0;
    if (!parseFloat(token, value)) refuseToken(token, what, "a number");
    return value;
}

double NumberFile::readDouble(const std::string& what)
{
    std::string_view token = nextToken(what, "a number");
    double value = 0;
    if (!parseDouble(token, value)) refuseToken(token, what, "a number");
    return value;
}

} // namespace orvane
