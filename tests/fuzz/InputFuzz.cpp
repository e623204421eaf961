// Mutation fuzzing of the input readers through orvane-run.
//
// Every case copies the bundled example into a fresh directory, damages one
// input file in one way and runs
//
//     orvane-run -q demand.in1 region.fil
//
// there. Whatever the damage, the run must end by exit (no signal, no hang)
// with status 0, 1 or 2, without a sanitizer report, and an exit status 1
// must come with an error message that names one of the study's files.
//
// The cases are drawn from a seed and a case number only, so any case can be
// run again on its own:
//
//     orvane_input_fuzz --case 123            (prints the outcome in full)
//     orvane_input_fuzz --case 123 --keep     (and keeps the directory)
//
// Options: --seed S, --cases N, --case N, --timeout SECONDS, --keep,
// --program PATH (orvane-run), --example DIR, --verbose (print every failing
// case in full, not only the first of each kind).
//
// The first cases replace every input in turn by an empty file, a
// directory, a link to /dev/zero, and remove it; the other cases draw the
// file and the kind of damage at random. One case in eight runs the example's
// full span of years, the others two years. Some cases run with history mode
// 0, which reads the initial ages from age.0.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <vector>

#ifndef ORVANE_RUN_PATH
#define ORVANE_RUN_PATH "orvane-run"
#endif
#ifndef ORVANE_SOURCE_DIR
#define ORVANE_SOURCE_DIR "."
#endif
#ifndef ORVANE_FUZZ_SANITIZED
#define ORVANE_FUZZ_SANITIZED 0
#endif

namespace {

namespace fs = std::filesystem;

// The fixed budget: with the sanitizer build this takes a few minutes on two
// cores.
constexpr std::uint64_t defaultSeed = 20261215;
constexpr int defaultCases = 520;
// A case that has not ended after this long hangs. A year without solution
// makes its 20000 passes in 10 to 20 s with the sanitizers, more when the
// tests run side by side: the limit leaves room for that.
constexpr int defaultTimeoutSeconds = 60;
// A run of the example stays far below this; reading without bound (a link
// to /dev/zero) reaches it within a second or two.
constexpr int memoryLimitMb = 512;

// ---------------------------------------------------------------- random

// splitmix64: the same sequence on every platform and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; n > 0
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }
    bool chance(int one, int in) { return int(below(std::size_t(in))) < one; }

private:
    std::uint64_t state_;
};

// ---------------------------------------------------------------- files

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string tail(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes) return text;
    return "[... " + std::to_string(text.size() - bytes) + " bytes before]\n" + text.substr(text.size() - bytes);
}

// The beginning and the end of a long text.
std::string ends(const std::string& text, std::size_t head, std::size_t end)
{
    if (text.size() <= head + end) return text;
    return text.substr(0, head) + "\n[... " + std::to_string(text.size() - head - end) + " bytes ...]\n" +
           text.substr(text.size() - end);
}

// Escapes bytes that would garble the terminal.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n' || c == '\t' || (c >= 32 && c < 127)) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// ---------------------------------------------------------------- the study

// The example's main.1 lines that the cases change.
constexpr const char* yearsLine = "2010 2025";
constexpr const char* shortYearsLine = "2010 2012";
constexpr const char* historyLine = "1 20"; // history mode 1, maximum age 20
constexpr const char* readAgesLine = "0";   // history mode 0: age.0 is read
constexpr int fullSpanYears = 15;
constexpr int shortSpanYears = 2;

std::string replaceLine(const std::string& text, const std::string& line, const std::string& by)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, end - at, line) == 0) return text.substr(0, at) + by + text.substr(end);
        at = end + 1;
    }
    std::fprintf(stderr, "orvane_input_fuzz: the example's main.1 has no line \"%s\"\n", line.c_str());
    std::exit(3);
}

// An age map for history mode 0 with the header and study area of cov_all.0.
std::string ageMapFor(const std::string& landUseMap)
{
    std::size_t at = 0;
    for (int line = 0; line < 6; ++line) at = landUseMap.find('\n', at) + 1;
    std::string ages = landUseMap.substr(0, at);
    std::istringstream body(landUseMap.substr(at));
    std::string value;
    int cell = 0;
    while (body >> value) {
        ages += value == "-9999" ? std::string("-9999") : std::to_string(1 + (cell * 7) % 20);
        ages += '\n';
        ++cell;
    }
    return ages;
}

// ---------------------------------------------------------------- mutations

enum class Kind {
    flipBytes,
    truncate,
    duplicateLine,
    deleteLine,
    insertToken,
    swapTokens,
    extremeNumber,
    crlfLineEnds,
    binaryJunk,
    emptyFile,
    directory,
    devZero,
    removeFile,
};

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::flipBytes: return "flip-bytes";
    case Kind::truncate: return "truncate";
    case Kind::duplicateLine: return "duplicate-line";
    case Kind::deleteLine: return "delete-line";
    case Kind::insertToken: return "insert-token";
    case Kind::swapTokens: return "swap-tokens";
    case Kind::extremeNumber: return "extreme-number";
    case Kind::crlfLineEnds: return "crlf-line-ends";
    case Kind::binaryJunk: return "binary-junk";
    case Kind::emptyFile: return "empty-file";
    case Kind::directory: return "directory";
    case Kind::devZero: return "link-to-dev-zero";
    case Kind::removeFile: return "remove-file";
    }
    return "?";
}

// Damage that replaces the whole file; every input gets each of these once.
const Kind wholeFileKinds[] = {Kind::emptyFile, Kind::directory, Kind::devZero, Kind::removeFile};

// Damage drawn at random, with its weight.
const std::pair<Kind, int> drawnKinds[] = {
    {Kind::flipBytes, 4},     {Kind::truncate, 3},      {Kind::duplicateLine, 3},
    {Kind::deleteLine, 3},    {Kind::insertToken, 3},   {Kind::swapTokens, 3},
    {Kind::extremeNumber, 4}, {Kind::crlfLineEnds, 1},  {Kind::binaryJunk, 1},
    {Kind::emptyFile, 1},     {Kind::directory, 1},     {Kind::devZero, 1},
    {Kind::removeFile, 1},
};

enum class Target {
    mainParameters,
    landUseMap,
    regionMap,
    driver,        // sc1grN.fil, N drawn
    yearlyDriver,  // sc1gr2.Y, Y a year the run reaches
    regression1,
    regression2,
    conversionMatrix,
    demand,
    neighbourhood,
    initialAges,
};
constexpr int targetCount = 11;

struct Case {
    int number = 0;
    Target target{};
    std::string file;
    Kind kind{};
    bool fullSpan = false;
    bool readAges = false;
    std::string detail; // what exactly was done to the file
};

const char* numberReplacements[] = {
    "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e39", "-1e39", "1e308", "1e309", "-1e309",
    "1e-320", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296",
    "99999999999999999999", "-1", "-9999", "-9998", "0", "-0", "0x10", "1e5", "3.5", "+7", "1.", ".5",
};

const char* strayWords[] = {"abc", "ncols", "NODATA_value", "-", "+", ".", "e5", "1e", "x", "--", "#", "nan(",
                            "0,5", "1;2", "\"", "1..2"};

struct Span {
    std::size_t begin, end;
};

std::vector<Span> tokensOf(const std::string& text)
{
    std::vector<Span> spans;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t begin = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > begin) spans.push_back({begin, i});
    }
    return spans;
}

std::vector<Span> linesOf(const std::string& text)
{
    std::vector<Span> spans;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        spans.push_back({at, end});
        at = end;
    }
    return spans;
}

bool isNumber(const std::string& token)
{
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    return end != token.c_str() && *end == '\0';
}

// An index below n, half the time among the first `early` ones: rasters are
// long, and their header and first values are where most reading decisions
// are made.
std::size_t pickIndex(Random& random, std::size_t n, std::size_t early)
{
    if (n > early && random.chance(1, 2)) return random.below(early);
    return random.below(n);
}

std::string quote(const std::string& text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else shown += c;
    }
    shown = printable(shown);
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    return "'" + shown + "'";
}

// Applies a text mutation. Returns the description of what was done.
std::string mutateText(Kind kind, std::string& text, Random& random)
{
    std::ostringstream what;
    switch (kind) {
    case Kind::flipBytes: {
        int count = 1 + int(random.below(8));
        what << "changed " << count << " byte(s) at";
        for (int i = 0; i < count && !text.empty(); ++i) {
            std::size_t at = pickIndex(random, text.size(), 300);
            unsigned char was = static_cast<unsigned char>(text[at]);
            unsigned char by;
            switch (random.below(3)) {
            case 0: by = static_cast<unsigned char>(was ^ (1u << random.below(8))); break;
            case 1: by = static_cast<unsigned char>(random.below(256)); break;
            default: by = static_cast<unsigned char>("0123456789 \n\t-.eE+\r\0"[random.below(20)]); break;
            }
            text[at] = char(by);
            char item[64];
            std::snprintf(item, sizeof item, " %zu(0x%02x->0x%02x)", at, was, by);
            what << item;
        }
        break;
    }
    case Kind::truncate: {
        std::size_t at = pickIndex(random, text.size() + 1, 300);
        what << "truncated at byte " << at << " of " << text.size();
        text.resize(at);
        break;
    }
    case Kind::duplicateLine:
    case Kind::deleteLine: {
        std::vector<Span> lines = linesOf(text);
        if (lines.empty()) return "no line to change";
        std::size_t index = pickIndex(random, lines.size(), 10);
        Span line = lines[index];
        std::string content = text.substr(line.begin, line.end - line.begin);
        if (kind == Kind::duplicateLine) {
            if (content.empty() || content.back() != '\n') content = "\n" + content;
            text.insert(line.end, content);
            what << "duplicated line " << index + 1 << " " << quote(content);
        } else {
            text.erase(line.begin, line.end - line.begin);
            what << "deleted line " << index + 1 << " " << quote(content);
        }
        break;
    }
    case Kind::insertToken: {
        std::string token;
        if (random.chance(1, 2)) token = numberReplacements[random.below(std::size(numberReplacements))];
        else token = strayWords[random.below(std::size(strayWords))];
        std::vector<Span> tokens = tokensOf(text);
        std::size_t at = 0;
        if (!tokens.empty()) {
            std::size_t index = pickIndex(random, tokens.size() + 1, 40);
            at = index < tokens.size() ? tokens[index].begin : text.size();
        }
        const char* separator = random.chance(1, 3) ? "\n" : " ";
        text.insert(at, token + separator);
        what << "inserted " << quote(token) << " at byte " << at;
        break;
    }
    case Kind::swapTokens: {
        std::vector<Span> tokens = tokensOf(text);
        if (tokens.size() < 2) return "fewer than two tokens to swap";
        std::size_t a = pickIndex(random, tokens.size(), 40);
        std::size_t b = pickIndex(random, tokens.size(), 40);
        if (a == b) b = (a + 1) % tokens.size();
        if (a > b) std::swap(a, b);
        std::string first = text.substr(tokens[a].begin, tokens[a].end - tokens[a].begin);
        std::string second = text.substr(tokens[b].begin, tokens[b].end - tokens[b].begin);
        // the later one first, so that the earlier position stays valid
        text.replace(tokens[b].begin, second.size(), first);
        text.replace(tokens[a].begin, first.size(), second);
        what << "swapped tokens " << a + 1 << " " << quote(first) << " and " << b + 1 << " " << quote(second);
        break;
    }
    case Kind::extremeNumber: {
        std::vector<Span> tokens = tokensOf(text);
        std::vector<std::size_t> numbers;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (isNumber(text.substr(tokens[i].begin, tokens[i].end - tokens[i].begin))) numbers.push_back(i);
        if (numbers.empty()) return "no number to replace";
        std::size_t index = numbers[pickIndex(random, numbers.size(), 40)];
        std::string by;
        if (random.chance(1, 12)) by = std::string(3000 + random.below(3000), '9');
        else by = numberReplacements[random.below(std::size(numberReplacements))];
        Span token = tokens[index];
        std::string was = text.substr(token.begin, token.end - token.begin);
        text.replace(token.begin, token.end - token.begin, by);
        what << "replaced token " << index + 1 << " " << quote(was) << " by "
             << (by.size() > 40 ? std::to_string(by.size()) + " nines" : quote(by));
        break;
    }
    case Kind::crlfLineEnds: {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        text = out;
        what << "line ends made CR LF";
        break;
    }
    case Kind::binaryJunk: {
        std::size_t size = 1 + random.below(random.chance(1, 2) ? 256 : 70000);
        text.resize(size);
        for (char& c : text) c = char(random.below(256));
        what << size << " bytes of binary junk";
        break;
    }
    default: break;
    }
    return what.str();
}

// ---------------------------------------------------------------- cases

Case drawCase(std::uint64_t seed, int number)
{
    Random random(seed ^ (0xD1B54A32D192ED03ull * std::uint64_t(number + 1)));
    Case c;
    c.number = number;
    constexpr int wholeFileCaseCount = targetCount * int(std::size(wholeFileKinds));
    if (number < wholeFileCaseCount) {
        c.target = Target(number / int(std::size(wholeFileKinds)));
        c.kind = wholeFileKinds[number % int(std::size(wholeFileKinds))];
    } else {
        c.target = Target(random.below(targetCount));
        int total = 0;
        for (const auto& [kind, weight] : drawnKinds) total += weight;
        int pick = int(random.below(std::size_t(total)));
        for (const auto& [kind, weight] : drawnKinds) {
            if (pick < weight) {
                c.kind = kind;
                break;
            }
            pick -= weight;
        }
    }
    c.fullSpan = number % 8 == 7;
    c.readAges = c.target == Target::initialAges || random.chance(1, 4);
    int years = c.fullSpan ? fullSpanYears : shortSpanYears;
    switch (c.target) {
    case Target::mainParameters: c.file = "main.1"; break;
    case Target::landUseMap: c.file = "cov_all.0"; break;
    case Target::regionMap: c.file = "region.fil"; break;
    case Target::driver: c.file = "sc1gr" + std::to_string(random.below(5)) + ".fil"; break;
    case Target::yearlyDriver: c.file = "sc1gr2." + std::to_string(1 + random.below(std::size_t(years))); break;
    case Target::regression1: c.file = "alloc1.reg"; break;
    case Target::regression2: c.file = "alloc2.reg"; break;
    case Target::conversionMatrix: c.file = "allow.txt"; break;
    case Target::demand: c.file = "demand.in1"; break;
    case Target::neighbourhood: c.file = "neighmat.txt"; break;
    case Target::initialAges: c.file = "age.0"; break;
    }
    return c;
}

// Copies the example into dir with the case's span of years and history
// mode, undamaged.
void copyStudy(const Case& c, const fs::path& example, const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(example))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());

    std::string main1 = readFile(dir / "main.1");
    if (!c.fullSpan) main1 = replaceLine(main1, yearsLine, shortYearsLine);
    if (c.readAges) {
        main1 = replaceLine(main1, historyLine, readAgesLine);
        writeFile(dir / "age.0", ageMapFor(readFile(dir / "cov_all.0")));
    }
    writeFile(dir / "main.1", main1);
}

// Copies the study into dir and damages the case's file. Fills c.detail.
void prepareCase(Case& c, std::uint64_t seed, const fs::path& example, const fs::path& dir)
{
    // A stream of its own for the damage, so that the choice of the case
    // does not shift with the details of a mutation.
    Random random(seed ^ (0x9E3779B97F4A7C15ull * std::uint64_t(c.number + 7)) ^ 0xA5A5A5A5ull);
    copyStudy(c, example, dir);

    fs::path file = dir / c.file;
    switch (c.kind) {
    case Kind::emptyFile:
        writeFile(file, "");
        c.detail = "empty file";
        break;
    case Kind::directory:
        fs::remove(file);
        fs::create_directory(file);
        writeFile(file / "inside.txt", "1 2 3\n");
        c.detail = "a directory in its place";
        break;
    case Kind::devZero:
        fs::remove(file);
        fs::create_symlink("/dev/zero", file);
        c.detail = "a symbolic link to /dev/zero";
        break;
    case Kind::removeFile:
        fs::remove(file);
        c.detail = "removed";
        break;
    default: {
        std::string text = readFile(file);
        c.detail = mutateText(c.kind, text, random);
        writeFile(file, text);
        break;
    }
    }
}

std::string describe(const Case& c, std::uint64_t seed)
{
    std::ostringstream text;
    text << "seed " << seed << " case " << c.number << ": " << c.file << " " << kindName(c.kind) << " ("
         << c.detail << "); " << (c.fullSpan ? "full span of years" : "two years")
         << (c.readAges ? ", history mode 0" : "");
    return text.str();
}

// ---------------------------------------------------------------- running

struct Outcome {
    bool timedOut = false;
    int signal = 0;      // when ended by a signal
    int exitStatus = -1; // when ended by exit
    double seconds = 0;
    std::string out, err;
};

Outcome runProgram(const std::string& program, const fs::path& dir, const fs::path& outputs, int timeoutSeconds)
{
    Outcome outcome;
    fs::path outFile = outputs / "stdout.txt";
    fs::path errFile = outputs / "stderr.txt";
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("orvane_input_fuzz: fork");
        std::exit(3);
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        int outFd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nullFd = ::open("/dev/null", O_RDONLY);
        if (outFd < 0 || errFd < 0 || nullFd < 0) ::_exit(121);
        ::dup2(nullFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (!ORVANE_FUZZ_SANITIZED) {
            // Without the sanitizer's own limit, bound the address space.
            rlimit limit{rlim_t(memoryLimitMb) * 8 << 20, rlim_t(memoryLimitMb) * 8 << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const char* argv[] = {program.c_str(), "-q", "demand.in1", "region.fil", nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(122);
    }
    ::setpgid(pid, pid);
    auto deadline = start + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            std::perror("orvane_input_fuzz: waitpid");
            std::exit(3);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.timedOut = true;
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.timedOut) {
        if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
        else if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    }
    outcome.out = readFile(outFile);
    outcome.err = readFile(errFile);
    return outcome;
}

// ---------------------------------------------------------------- checks

const std::regex studyFileName(
    R"((^|[^A-Za-z0-9_])(main\.1|cov_all\.[0-9]+|age\.[0-9]+|region\.fil|sc1gr[0-9]+\.(fil|[0-9]+)|)"
    R"(alloc[12]\.reg|allow\.txt|demand\.in1|neighmat\.txt|locspec[0-9]+\.fil|prob1_[0-9]+\.[0-9]+|)"
    R"(infl_[0-9]+\.[0-9]+|landarea\.txt|log\.fil|error[0-9]+\.txt)([^A-Za-z0-9_]|$))");

// The error message of a run that ended with status 1: stderr from its first
// "error:" on, without the pointer to the log that every message carries.
std::string errorMessage(const std::string& err)
{
    std::string lower = err;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::size_t at = lower.find("error:");
    std::string message = at == std::string::npos ? err : err.substr(at);
    static const std::regex logPointer(R"(see +log\.fil)", std::regex::icase);
    return std::regex_replace(message, logPointer, "see the log");
}

const char* sanitizerMarkers[] = {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                                  "runtime error:"};

// Returns the failure's kind and a one-line summary, or nothing when the case
// passes.
std::optional<std::pair<std::string, std::string>> check(const Outcome& outcome)
{
    auto firstLine = [](const std::string& text, std::size_t from = 0) {
        std::size_t end = text.find('\n', from);
        return printable(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    };
    if (outcome.timedOut) return std::make_pair(std::string("timeout"), std::string("no end within the time limit"));
    if (outcome.signal != 0)
        return std::make_pair("signal " + std::to_string(outcome.signal),
                              std::string("killed by signal ") + std::to_string(outcome.signal) + " (" +
                                  strsignal(outcome.signal) + ")");
    for (const char* marker : sanitizerMarkers) {
        std::size_t at = outcome.err.find(marker);
        if (at != std::string::npos) {
            std::size_t lineStart = outcome.err.rfind('\n', at);
            lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
            std::string line = firstLine(outcome.err, lineStart);
            // the kind: the report's name without addresses and numbers
            std::string kind = std::regex_replace(line, std::regex(R"(0x[0-9a-f]+|[0-9]+)"), "N");
            return std::make_pair("sanitizer: " + kind, line + " (exit status " + std::to_string(outcome.exitStatus) + ")");
        }
    }
    if (outcome.exitStatus != 0 && outcome.exitStatus != 1 && outcome.exitStatus != 2)
        return std::make_pair("exit status " + std::to_string(outcome.exitStatus),
                              "exit status " + std::to_string(outcome.exitStatus) + ": " + firstLine(outcome.err));
    if (outcome.exitStatus == 1) {
        std::string message = errorMessage(outcome.err);
        if (!std::regex_search(message, studyFileName)) {
            std::string shown = message;
            std::replace(shown.begin(), shown.end(), '\n', ' ');
            shown = printable(shown);
            std::string kind = std::regex_replace(shown, std::regex(R"(\b[0-9]+(\.[0-9]+)?\b)"), "N");
            if (kind.size() > 120) kind = kind.substr(0, 120);
            return std::make_pair("exit 1, message names no file: " + kind,
                                  "exit status 1, message names no file: " + shown.substr(0, 300));
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- main

struct Options {
    std::uint64_t seed = defaultSeed;
    int cases = defaultCases;
    int only = -1;
    int timeoutSeconds = defaultTimeoutSeconds;
    bool keep = false;
    bool verbose = false;
    std::string program = ORVANE_RUN_PATH;
    fs::path example = fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic";
};

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr,
                 "orvane_input_fuzz: %s\n"
                 "usage: orvane_input_fuzz [--seed S] [--cases N] [--case N] [--timeout SECONDS]\n"
                 "                         [--keep] [--verbose] [--program PATH] [--example DIR]\n",
                 problem);
    std::exit(64);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    auto number = [&](int& i, const char* name) -> std::uint64_t {
        if (++i >= argc) usage((std::string(name) + " needs a value").c_str());
        char* end = nullptr;
        unsigned long long value = std::strtoull(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0') usage((std::string("not a number: ") + argv[i]).c_str());
        return value;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--seed") options.seed = number(i, "--seed");
        else if (arg == "--cases") options.cases = int(number(i, "--cases"));
        else if (arg == "--case") options.only = int(number(i, "--case"));
        else if (arg == "--timeout") options.timeoutSeconds = int(number(i, "--timeout"));
        else if (arg == "--keep") options.keep = true;
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--program" && i + 1 < argc) options.program = argv[++i];
        else if (arg == "--example" && i + 1 < argc) options.example = argv[++i];
        else usage(("unknown argument " + arg).c_str());
    }
    if (options.timeoutSeconds < 1) usage("the time limit must be at least one second");
    return options;
}

void printFull(const Case& c, std::uint64_t seed, const Outcome& outcome, const fs::path& dir)
{
    std::printf("---- %s\n", describe(c, seed).c_str());
    if (outcome.timedOut) std::printf("     ended: killed after %.1f s without an end\n", outcome.seconds);
    else if (outcome.signal) std::printf("     ended: signal %d after %.1f s\n", outcome.signal, outcome.seconds);
    else std::printf("     ended: exit status %d after %.1f s\n", outcome.exitStatus, outcome.seconds);
    if (!outcome.out.empty()) std::printf("     stdout:\n%s\n", printable(tail(outcome.out, 2000)).c_str());
    std::printf("     stderr:\n%s\n", printable(ends(outcome.err, 2500, 800)).c_str());
    std::error_code error;
    if (fs::is_regular_file(dir / "log.fil", error))
        std::printf("     end of log.fil:\n%s\n", printable(tail(readFile(dir / "log.fil"), 600)).c_str());
    std::printf("     again: orvane_input_fuzz --seed %llu --case %d\n", static_cast<unsigned long long>(seed),
                c.number);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    if (::access(options.program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "orvane_input_fuzz: cannot run %s\n", options.program.c_str());
        return 3;
    }
    if (!fs::is_regular_file(options.example / "main.1")) {
        std::fprintf(stderr, "orvane_input_fuzz: no example in %s\n", options.example.c_str());
        return 3;
    }
    // The sanitizer options of the runs: end a run that takes more memory than
    // any run of the example needs; the caller's options come after ours and
    // win.
    std::string sanitizerOptions = "hard_rss_limit_mb=" + std::to_string(memoryLimitMb) + ":detect_leaks=1";
    if (const char* given = std::getenv("ASAN_OPTIONS")) sanitizerOptions += std::string(":") + given;
    ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);

    std::string pattern = (fs::temp_directory_path() / "orvane-input-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("orvane_input_fuzz: mkdtemp");
        return 3;
    }
    fs::path root = pattern;
    fs::path dir = root / "study";

    // The undamaged study must run to its end in every variant the cases use,
    // or the cases prove nothing.
    if (options.only < 0) {
        for (int variant = 0; variant < 3; ++variant) {
            Case c;
            c.number = -1;
            c.file = "(none)";
            c.detail = "undamaged";
            c.fullSpan = variant == 2;
            c.readAges = variant == 1;
            copyStudy(c, options.example, dir);
            Outcome outcome = runProgram(options.program, dir, root, options.timeoutSeconds * 3);
            if (outcome.timedOut || outcome.signal || outcome.exitStatus != 0 || check(outcome)) {
                std::printf("orvane_input_fuzz: the undamaged example does not run to its end (%s%s)\n",
                            c.fullSpan ? "full span" : "two years", c.readAges ? ", history mode 0" : "");
                printFull(c, options.seed, outcome, dir);
                fs::remove_all(root);
                return 1;
            }
        }
    }

    int first = options.only >= 0 ? options.only : 0;
    int last = options.only >= 0 ? options.only + 1 : options.cases;
    std::printf("orvane_input_fuzz: seed %llu, cases %d to %d, %s\n", static_cast<unsigned long long>(options.seed),
                first, last - 1, options.program.c_str());
    std::fflush(stdout);

    struct Seen {
        int count = 0;
        int firstCase = -1;
    };
    std::map<std::string, Seen> kinds; // failure kind -> what we saw
    std::map<std::string, int> endings; // exit status -> cases
    int failures = 0;
    auto started = std::chrono::steady_clock::now();
    for (int number = first; number < last; ++number) {
        Case c = drawCase(options.seed, number);
        prepareCase(c, options.seed, options.example, dir);
        Outcome outcome = runProgram(options.program, dir, root, options.timeoutSeconds);
        auto failure = check(outcome);
        if (!outcome.timedOut && !outcome.signal) ++endings["exit " + std::to_string(outcome.exitStatus)];
        if (options.only >= 0) {
            printFull(c, options.seed, outcome, dir);
            std::printf("%s\n", failure ? ("FAILED: " + failure->second).c_str() : "passed");
            if (options.keep) std::printf("the study is kept in %s\n", dir.c_str());
            else fs::remove_all(root);
            return failure ? 1 : 0;
        }
        if (!failure) continue;
        ++failures;
        std::string kind = std::string(kindName(c.kind)) + " | " + c.file + " | " + failure->first;
        // one kind per family of files, not per driver number or year
        kind = std::regex_replace(kind, std::regex(R"(sc1gr[0-9]+\.fil)"), "sc1grN.fil");
        kind = std::regex_replace(kind, std::regex(R"(sc1gr2\.[0-9]+ )"), "sc1gr2.Y ");
        Seen& seen = kinds[kind];
        ++seen.count;
        std::printf("FAIL %s: %s\n", describe(c, options.seed).c_str(), failure->second.c_str());
        if (seen.firstCase < 0 || options.verbose) printFull(c, options.seed, outcome, dir);
        if (seen.firstCase < 0) seen.firstCase = number;
        std::fflush(stdout);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("\norvane_input_fuzz: %d cases in %.0f s,", last - first, seconds);
    for (const auto& [ending, count] : endings) std::printf(" %s: %d", ending.c_str(), count);
    std::printf("; %d failed\n", failures);
    if (!kinds.empty()) {
        std::printf("failures by mutation | file | outcome (count, first case):\n");
        for (const auto& [kind, seen] : kinds)
            std::printf("  %s  (%d, case %d)\n", kind.c_str(), seen.count, seen.firstCase);
    }
    if (options.keep) std::printf("the last study is kept in %s\n", dir.c_str());
    else fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}
