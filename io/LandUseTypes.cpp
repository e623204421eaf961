/*
 * Reads the optional land-use type table into the run's type names and colours, after giving every
 * type a default name and a palette colour. Each line is split by a small CSV field parser. The
 * code must be a type of main.1 listed once, the name must be UTF-8 that XML allows, and the
 * colour must be #rrggbb. Every fault throws through refuse with the file name and line number.
 * When a file was read, the resulting name and colour of every type are logged.
 */
#include "io/LandUseTypes.h"

#include "io/Folders.h"
#include "io/InputFile.h"
#include "io/Numbers.h"
#include "model/Error.h"
#include "model/Log.h"

#include <cstdint>
#include <string_view>

namespace orvane {

namespace {

// Ten colours told apart easily on a map, also by most colour-blind readers.
constexpr std::uint32_t palette[] = {0x4e79a7, 0xf28e2b, 0xe15759, 0x76b7b2, 0x59a14f,
                                     0xedc948, 0xb07aa1, 0xff9da7, 0x9c755f, 0xbab0ac};

// Only spaces and tabs are trimmed; other blanks stay part of the text.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Only ASCII letters are lowered; other bytes, UTF-8 included, are kept as they are.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

[[noreturn]] void refuse(int line, const std::string& problem)
{
    throw Error(format("\n\n ERROR: file %s, line %d: %s\n", landUseTypesFileName, line, problem.c_str()),
                landUseTypesFileName, ErrorPlace::atLine(line));
}

// The fields of one CSV line. A field in double quotes may hold commas and
// doubled quotes; blanks around a field are not part of it.
std::vector<std::string> fieldsOf(int lineNumber, std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t pos = 0;
    // Each pass reads one field and the loop stops when a field reaches the end of the line, so an
    // empty line yields one empty field and "a," yields "a" and "".
    for (;;) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::string field;
        if (pos < line.size() && line[pos] == '"') {
            ++pos;
            for (;;) {
                if (pos >= line.size()) refuse(lineNumber, "a quoted field is not closed");
                if (line[pos] == '"') {
                    // Inside quotes a doubled quote stands for one quote and a single one closes
                    // the field: "a""b" gives a"b.
                    if (pos + 1 < line.size() && line[pos + 1] == '"') {
                        field += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += line[pos++];
            }
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
            // After the closing quote only blanks may come before the comma or the end of the
            // line.
            if (pos < line.size() && line[pos] != ',')
                refuse(lineNumber, "text after a quoted field: \"" + quoteFound(line.substr(pos)) + "\"");
        } else {
            // An unquoted field runs to the next comma and is trimmed; quotes inside it are kept
            // as they stand.
            const std::size_t comma = line.find(',', pos);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            field = std::string(trimmed(line.substr(pos, end - pos)));
            pos = end;
        }
        fields.push_back(field);
        if (pos >= line.size()) break;
        ++pos; // the comma
    }
    return fields;
}

// Whether text is UTF-8 whose every character XML 1.0 allows, as a name
// must be to stand in GDAL's .aux.xml beside a land-use map. When not, the
// problem, for a message.
bool isXmlText(std::string_view text, std::string& problem)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = (unsigned char)text[i];
        std::size_t length = 1;
        std::uint32_t code = lead;
        // Lead bytes C2-DF, E0-EF and F0-F4 start 2-, 3- and 4-byte sequences and keep their
        // payload bits. C0, C1, F5-FF and stray continuation bytes 80-BF get length 0 and are
        // refused below.
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07u;
        } else if (lead >= 0x80) {
            length = 0;
        }
        // A sequence cut off by the end of the text is refused.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = (unsigned char)text[i + k];
            // Each continuation byte must be 10xxxxxx and adds 6 bits: C3 A9 gives (0x03 << 6) |
            // 0x29 = 0xE9.
            valid = (next & 0xc0u) == 0x80u;
            code = (code << 6) | (next & 0x3fu);
        }
        // Neither a longer form than needed, nor a surrogate, nor beyond U+10FFFF.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10ffff)) &&
                !(code >= 0xd800 && code <= 0xdfff);
        if (!valid) {
            // The byte position is counted from 1.
            problem = format("is not UTF-8 text (byte %zu of it is not a character's)", i + 1);
            return false;
        }
        // Control characters other than tab, LF and CR, and U+FFFE and U+FFFF, are refused even
        // when well encoded.
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xfffe || code == 0xffff) {
            problem = format("holds U+%04X, a character that XML does not allow", unsigned(code));
            return false;
        }
        i += length;
    }
    return true;
}

bool parseColour(std::string_view text, std::uint32_t& colour)
{
    // Exactly a '#' and six hex digits; "#abc" and names of colours are refused.
    if (text.size() != 7 || text[0] != '#') return false;
    colour = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Digits build the value from the left: "#00ff10" gives 0x00ff10.
        colour = colour * 16 + std::uint32_t(digit);
    }
    return true;
}

} // namespace

// Colours repeat every palette length. The double modulo keeps negative types in range: with 10
// colours, type 12 gets colour 2 and type -1 gets ((-1 % 10) + 10) % 10 = 9.
std::uint32_t defaultTypeColour(int type)
{
    const int count = int(sizeof(palette) / sizeof(palette[0]));
    return palette[((type % count) + count) % count];
}

// Only the low 24 bits are written, as six lower-case hex digits.
std::string colourText(std::uint32_t colour) { return format("#%06x", unsigned(colour & 0xffffffu)); }

void readLandUseTypes(const Parameters& p, RunResources& resources)
{
    // The count is clamped to 0..maxLandUseTypes, so the tables stay within capacity even for a
    // main.1 that the check refuses.
    const int types = std::max(0, std::min(p.numLandUseTypes, maxLandUseTypes));
    resources.gis.typeNames.assign(std::size_t(types), std::string());
    resources.gis.typeColours.assign(std::size_t(types), 0);
    // Defaults are filled first, so a missing file or an unlisted type keeps them.
    for (int t = 0; t < types; ++t) {
        resources.gis.typeNames[std::size_t(t)] = format("type %d", t);
        resources.gis.typeColours[std::size_t(t)] = defaultTypeColour(t);
    }

    std::string text;
    // A missing file returns with the defaults and writes nothing to the log.
    if (!readInputFile(landUseTypesFileName, parameterFileSizeLimit, text, studyPath(resources, landUseTypesFileName)))
        return;
    // A byte order mark, as spreadsheets write it, is not part of the text.
    if (text.compare(0, 3, "\xef\xbb\xbf") == 0) text.erase(0, 3);

    // Holds, for each code, the line it was listed on; 0 means not yet listed, since lines count
    // from 1.
    std::vector<int> listedOn(std::size_t(types), 0);
    bool first = true;
    int lineNumber = 0;
    std::size_t pos = 0;
    // Lines end at LF, and a CR before it is dropped. Blank lines are skipped but still counted,
    // so line numbers match the file.
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trimmed(line).empty()) continue;
        // This runs after the CR is removed, so only a line-ending CR passes; any other control
        // byte but tab is refused.
        for (char c : line)
            if ((unsigned char)c < 0x20 && c != '\t')
                refuse(lineNumber, "a control character in \"" + quoteFound(line) + "\"");

        const std::vector<std::string> fields = fieldsOf(lineNumber, line);
        // Only the first non-blank line can be a header, recognised without regard to case and
        // with either spelling of colour; any other first line is read as data.
        if (first) {
            first = false;
            if (fields.size() == 3 && lowerCase(fields[0]) == "code" && lowerCase(fields[1]) == "name" &&
                (lowerCase(fields[2]) == "colour" || lowerCase(fields[2]) == "color"))
                continue;
        }
        // Every data line needs exactly three fields, so a trailing comma makes four and is
        // refused.
        if (fields.size() != 3)
            refuse(lineNumber, format("3 fields expected (code,name,colour), found %zu in \"%s\"", fields.size(),
                                         quoteFound(line).c_str()));
        int code = 0;
        if (!parseInt(fields[0], code))
            refuse(lineNumber, "a land-use type code expected, found \"" + quoteFound(fields[0]) + "\"");
        // Codes index the tables directly, so they must lie in 0..types-1; with no types every
        // code is refused.
        if (code < 0 || code >= types)
            refuse(lineNumber, format("code %d is not a land-use type of main.1 (the types are 0 to %d)", code,
                                         types - 1));
        if (listedOn[std::size_t(code)] != 0)
            refuse(lineNumber, format("code %d is listed twice (first on line %d)", code,
                                         listedOn[std::size_t(code)]));
        if (fields[1].empty()) refuse(lineNumber, format("type %d has an empty name", code));
        // The name must be able to stand in XML beside a land-use map, so bad UTF-8 and disallowed
        // characters are refused here.
        if (std::string problem; !isXmlText(fields[1], problem))
            refuse(lineNumber,
                   format("the name of type %d, \"%s\", %s", code, quoteFound(fields[1]).c_str(), problem.c_str()));
        std::uint32_t colour = 0;
        if (!parseColour(fields[2], colour))
            refuse(lineNumber, "a colour #rrggbb expected, found \"" + quoteFound(fields[2]) + "\"");
        // The tables change only after every check on the line has passed.
        listedOn[std::size_t(code)] = lineNumber;
        resources.gis.typeNames[std::size_t(code)] = fields[1];
        resources.gis.typeColours[std::size_t(code)] = colour;
    }

    // Names are quoted through quoteFound, so unusual characters appear as \xHH in the log.
    logPrintf(resources, "\n land-use types of %s:", landUseTypesFileName);
    for (int t = 0; t < types; ++t)
        logPrintf(resources, " %d %s %s;", t, quoteFound(resources.gis.typeNames[std::size_t(t)]).c_str(),
                  colourText(resources.gis.typeColours[std::size_t(t)]).c_str());
    logWrite(resources, "\n");
}

} // namespace orvane
