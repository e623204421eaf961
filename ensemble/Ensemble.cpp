// The members of a plan: what each one draws, and its job.

#include "orvane/ensemble.h"

#include "ensemble/Draws.h"
#include "ensemble/Text.h"
#include "model/Json.h"

#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvane {

namespace fs = std::filesystem;

// Gives the folder name of a member as its number padded with zeros to five digits, so member 42
// becomes "00042"; numbers past 99999 keep all their digits.
std::string memberName(int member)
{
    char name[16];
    std::snprintf(name, sizeof name, "%05d", member);
    return name;
}

void writeWhole(const std::string& path, const std::string& text)
{
    // The text goes to a ".part" file beside the target, so the file at path is only replaced once
    // the whole text has been written and flushed.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // A failed open, write or flush leaves the stream failed; the partial file is removed
        // before the error is thrown.
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw StudyError("cannot write " + path, path);
        }
    }
    std::error_code error;
    // Renaming replaces any earlier file at path; if it fails, the temporary file is removed and
    // the error's message goes into the exception.
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw StudyError("cannot write " + path + ": " + error.message(), path);
    }
}

// Reads the file as bytes, with no newline translation; a file that cannot be opened is reported
// as missing.
std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StudyError("no file " + path, path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// A type's location regression as orvane-fit fitted it, with what a draw
// needs: the mean (constant, then the terms) and a factor of the covariance.
struct FittedRegression {
    int type = 0;
    std::vector<int> drivers;
    Eigen::VectorXd mean;
    // L with L L' the covariance; empty for a type not fitted, whose
    // equation is taken as it is.
    Eigen::MatrixXd factor;
};

// Builds one regression per type entry of the fit's JSON; any JSON access error (a missing key, a
// wrong kind of value) is turned into a StudyError naming the file.
std::vector<FittedRegression> readFit(const std::string& file, const StudyDescription& study)
{
    const std::string text = readWhole(file);
    std::vector<FittedRegression> fits;
    try {
        const Json json = Json::parse(text);
        for (const Json& t : json.at("types")) {
            FittedRegression fit;
            fit.type = t.at("type").get<int>();
            // A type is checked as an index into the study's types, so it must lie in 0 to
            // types.size() - 1.
            if (fit.type < 0 || fit.type >= int(study.types.size()))
                throw StudyError(file + ": type " + std::to_string(fit.type) + " is not a type of the study", file);
            const Json& terms = t.at("terms");
            // The mean has one slot more than the terms: slot 0 is the constant, slot k + 1 the
            // coefficient of term k.
            fit.mean.resize(Eigen::Index(terms.size() + 1));
            fit.mean[0] = t.at("constant").get<double>();
            for (std::size_t k = 0; k < terms.size(); ++k) {
                fit.drivers.push_back(terms[k].at("driver").get<int>());
                fit.mean[Eigen::Index(k + 1)] = terms[k].at("coefficient").get<double>();
            }
            const Json* covariance = t.contains("covariance") ? &t.at("covariance") : nullptr;
            // An entry without "converged" counts as converged; only an entry marked as not
            // converged may lack a covariance, and it is then left without a factor, so its mean
            // is used as it is.
            const bool converged = t.value("converged", true);
            if (converged && (!covariance || covariance->empty()))
                throw StudyError(file + ": type " + std::to_string(fit.type) +
                                     " has no covariance matrix; fit it again with orvane-fit --json",
                                 file);
            if (converged) {
                const Eigen::Index n = fit.mean.size();
                // The covariance must be n by n, with n the constant plus the terms; three terms
                // need a 4 x 4 matrix.
                if (Eigen::Index(covariance->size()) != n)
                    throw StudyError(file + ": the covariance of type " + std::to_string(fit.type) + " is not " +
                                         std::to_string(n) + " x " + std::to_string(n),
                                     file);
                Eigen::MatrixXd c(n, n);
                for (Eigen::Index i = 0; i < n; ++i) {
                    const Json& row = (*covariance)[std::size_t(i)];
                    if (Eigen::Index(row.size()) != n || !row.is_array())
                        throw StudyError(file + ": the covariance of type " + std::to_string(fit.type) + " is not " +
                                             std::to_string(n) + " x " + std::to_string(n),
                                         file);
                    for (Eigen::Index j = 0; j < n; ++j) {
                        if (!row[std::size_t(j)].is_number())
                            throw StudyError(file + ": the covariance of type " + std::to_string(fit.type) +
                                                 " holds a value that is not a number",
                                             file);
                        c(i, j) = row[std::size_t(j)].get<double>();
                    }
                }
                // A covariance that rounding left barely indefinite is
                // factored through its eigenvalues, the negative ones as 0.
                Eigen::LLT<Eigen::MatrixXd> llt(c);
                // A Cholesky factor L gives L z the covariance L L' when z is standard normal.
                if (llt.info() == Eigen::Success) {
                    fit.factor = llt.matrixL();
                } else {
                    // With eigenvectors V and eigenvalues D, the factor V sqrt(D) gives V D V',
                    // the covariance itself when no eigenvalue is negative; negative eigenvalues,
                    // clipped to 0, add nothing.
                    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(c);
                    fit.factor = eigen.eigenvectors() *
                                 eigen.eigenvalues().cwiseMax(0.0).cwiseSqrt().asDiagonal();
                }
            }
            fits.push_back(std::move(fit));
        }
    } catch (const Json::exception& error) {
        throw StudyError(file + ": not the JSON of orvane-fit (" + std::string(error.what()) + ")", file);
    }
    // An empty "types" array is rejected here, after parsing, rather than yielding a plan with no
    // coefficients.
    if (fits.empty()) throw StudyError(file + ": the fit holds no type", file);
    return fits;
}

// Draws one number from a continuous distribution; a list is picked from by the caller, and
// reaching this function with one gives 0.
double draw(const Distribution& d, Draws& draws)
{
    switch (d.kind) {
    case Distribution::Kind::uniform:
        return d.low + (d.high - d.low) * draws.uniform();
    case Distribution::Kind::normal:
        return d.mean + d.sd * draws.normal();
    case Distribution::Kind::triangular: {
        const double u = draws.uniform();
        const double width = d.high - d.low;
        // A zero or negative width collapses the distribution onto low, which also avoids dividing
        // by zero below.
        if (width <= 0) return d.low;
        // Inverse of the triangular distribution's cumulative function: with low 0, mode 1 and
        // high 4 the split is at 0.25, so u = 0.1 gives sqrt(0.4) ≈ 0.632 and u = 0.5 gives 4 -
        // sqrt(6) ≈ 1.551.
        if (u < (d.mode - d.low) / width) return d.low + std::sqrt(u * width * (d.mode - d.low));
        return d.high - std::sqrt((1.0 - u) * width * (d.high - d.mode));
    }
    case Distribution::Kind::list:
        break;
    }
    return 0.0;
}

} // namespace

// Everything the ensemble holds, behind one pointer so that the ensemble can be moved cheaply.
struct Ensemble::State {
    EnsemblePlan plan;
    Study study;
    StudyDescription description;
    std::vector<FittedRegression> fits;

    // The study is opened from the plan's study folder after the plan has been moved into place,
    // since members are initialised in declaration order.
    explicit State(EnsemblePlan p) : plan(std::move(p)), study(plan.study) {}
};

Ensemble::Ensemble(EnsemblePlan plan)
{
    std::error_code ignored;
    // The folder is checked first so that a missing study is reported against the plan file.
    if (!fs::is_directory(plan.study, ignored))
        throw StudyError(plan.file + ": the study folder " + plan.study + " is not a folder", plan.file);
    state_ = std::make_unique<State>(std::move(plan));
    State& s = *state_;
    s.description = s.study.describe();
    for (const Scenario& scenario : s.plan.scenarios) {
        const std::string problem = s.study.settingsProblem(scenario.set);
        if (!problem.empty()) throw StudyError(s.plan.file + ": scenario " + scenario.name + ": " + problem, s.plan.file);
    }
    for (const VariedSetting& varied : s.plan.varied) {
        // Each varied key is checked with one sample value only: the first of a list, the mean of
        // a normal, otherwise its low end.
        const std::string sample = varied.distribution.kind == Distribution::Kind::list
                                       ? varied.distribution.values.front()
                                       : shortestText(varied.distribution.kind == Distribution::Kind::normal
                                                          ? varied.distribution.mean
                                                          : varied.distribution.low);
        const std::string problem = s.study.settingsProblem({{varied.key, sample}});
        if (!problem.empty()) throw StudyError(s.plan.file + ": [vary.set]: " + problem, s.plan.file);
    }
    // Start and end years may only be set per scenario, so every member of a scenario simulates
    // the same years.
    for (const VariedSetting& varied : s.plan.varied)
        if (varied.key == "year.start" || varied.key == "year.end")
            throw StudyError(s.plan.file + ": [vary.set]: " + varied.key +
                                 " cannot vary between the members of a scenario, whose maps are aggregated year by "
                                 "year; give each scenario its years",
                             s.plan.file);
    for (std::size_t k = 0; k < s.plan.scenarios.size(); ++k) {
        const int start = startYear(int(k)), end = endYear(int(k));
        const std::string& name = s.plan.scenarios[k].name;
        // Simulated years run from the year after the start to the end: with start 2000 and end
        // 2010, 2001 to 2010 are accepted and 2000 is rejected.
        for (int year : s.plan.years)
            if (year <= start || year > end)
                throw StudyError(s.plan.file + ": years: " + std::to_string(year) + " is not a simulated year of scenario " +
                                     name + " (" + std::to_string(start + 1) + " to " + std::to_string(end) + ")",
                                 s.plan.file);
        if (s.plan.observed && (s.plan.observed->year <= start || s.plan.observed->year > end))
            throw StudyError(s.plan.file + ": [observed]: " + std::to_string(s.plan.observed->year) +
                                 " is not a simulated year of scenario " + name + " (" + std::to_string(start + 1) +
                                 " to " + std::to_string(end) + ")",
                             s.plan.file);
    }
    if (!s.plan.coefficients.empty()) {
        s.fits = readFit(s.plan.coefficients, s.description);
        for (const LandUseType& type : s.description.types) {
            bool fitted = false;
            // Every type of the study needs an entry in the fit, since the regression file is
            // written for the fitted types alone.
            for (const FittedRegression& fit : s.fits) fitted = fitted || fit.type == type.code;
            if (!fitted)
                throw StudyError(s.plan.coefficients + ": type " + std::to_string(type.code) +
                                     " of the study has no entry; the fit must give every type, as alloc1.reg does",
                                 s.plan.coefficients);
        }
    }
}

namespace {

// The calendar year an item of main.1 is set to by settings, if any.
std::optional<int> yearSet(const std::vector<Setting>& settings, const char* key)
{
    // The last setting of the key wins; a value that std::stoi cannot read is skipped and leaves
    // any earlier year in place.
    std::optional<int> year;
    for (const Setting& setting : settings)
        if (setting.key == key) {
            try {
                year = std::stoi(setting.value);
            } catch (const std::exception&) {
            }
        }
    return year;
}

} // namespace

int Ensemble::startYear(int scenario) const
{
    // A scenario's own year.start overrides the study's start year; at() throws for a scenario
    // number out of range.
    return yearSet(state_->plan.scenarios.at(std::size_t(scenario)).set, "year.start")
        .value_or(state_->description.startYear);
}

int Ensemble::endYear(int scenario) const
{
    return yearSet(state_->plan.scenarios.at(std::size_t(scenario)).set, "year.end")
        .value_or(state_->description.endYear);
}

Ensemble::~Ensemble() = default;
Ensemble::Ensemble(Ensemble&&) noexcept = default;

const EnsemblePlan& Ensemble::plan() const { return state_->plan; }
const Study& Ensemble::study() const { return state_->study; }
const StudyDescription& Ensemble::description() const { return state_->description; }
// Members are numbered scenario by scenario: 3 scenarios of 10 replicates give 30 members, and
// member 23 is replicate 3 of scenario 2.
int Ensemble::members() const { return int(state_->plan.scenarios.size()) * state_->plan.replicates; }
int Ensemble::scenarioOf(int member) const { return member / state_->plan.replicates; }
int Ensemble::replicateOf(int member) const { return member % state_->plan.replicates; }

std::string Ensemble::memberFolder(int member) const
{
    return (fs::path(state_->plan.output) / "members" / memberName(member)).string();
}

// Builds a member's job from the plan alone, so the same member always gets the same options,
// settings, coefficients and member JSON.
MemberJob Ensemble::job(int member) const
{
    const State& s = *state_;
    if (member < 0 || member >= members())
        throw OptionError("member " + std::to_string(member) + ": the plan has members 0 to " +
                          std::to_string(members() - 1));
    const Scenario& scenario = s.plan.scenarios[std::size_t(scenarioOf(member))];
    MemberJob job;
    job.index = member;
    RunOptions& options = job.options;
    options.demand = scenario.demand;
    options.region = scenario.region;
    options.output = memberFolder(member);
    options.threads = s.plan.threads;
    options.geotiff = s.plan.geotiff;

    // This JSON becomes member.json's expected text, which completed() compares byte for byte.
    Json json = {{"orvane", ORVANE_VERSION},
                 {"member", member},
                 {"scenario", scenario.name},
                 {"replicate", replicateOf(member)},
                 {"plan_seed", s.plan.seed},
                 {"demand", scenario.demand},
                 {"region", scenario.region}};

    // Each thing drawn has a stream of its own, so that adding a key to a
    // plan leaves the draws of the others as they were.
    if (s.plan.varySeed) {
        // The seed is the top 32 bits of the first value of the member's "seed" stream; without
        // varySeed, options.seed is left unset and recorded as null.
        Draws draws(s.plan.seed, member, "seed");
        options.seed = std::uint32_t(draws.next() >> 32);
        json["seed"] = *options.seed;
    } else {
        json["seed"] = nullptr;
    }
    options.set = scenario.set;
    Json drawn = Json::object();
    for (const VariedSetting& varied : s.plan.varied) {
        // The stream is named after the key, so a key's draws depend only on the plan seed, the
        // member and the key.
        Draws draws(s.plan.seed, member, "set:" + varied.key);
        std::string value;
        if (varied.distribution.kind == Distribution::Kind::list) {
            const std::size_t n = varied.distribution.values.size();
            // The pick is the uniform scaled to the list's length and truncated: with four values,
            // 0.6 picks the third; std::min keeps the index below n.
            value = varied.distribution.values[std::min(n - 1, std::size_t(draws.uniform() * double(n)))];
        } else {
            value = shortestText(draw(varied.distribution, draws));
        }
        drawn[varied.key] = value;
        bool replaced = false;
        for (Setting& setting : options.set)
            if (setting.key == varied.key) setting.value = value, replaced = true;
        if (!replaced) options.set.push_back({varied.key, value});
    }
    // The recorded set is the scenario's settings merged with the drawn ones; a key appearing
    // twice keeps its last value here.
    Json set = Json::object();
    for (const Setting& setting : options.set) set[setting.key] = setting.value;
    json["set"] = std::move(set);
    json["drawn"] = std::move(drawn);

    if (!s.fits.empty()) {
        Json coefficients = Json::array();
        std::string equations;
        for (const FittedRegression& fit : s.fits) {
            Eigen::VectorXd values = fit.mean;
            // Only a type with a factor is drawn; the draw is mean + L z with one standard normal
            // per slot of the mean, from the type's own stream.
            if (fit.factor.size() > 0) {
                Draws draws(s.plan.seed, member, "coefficients:" + std::to_string(fit.type));
                Eigen::VectorXd z(fit.mean.size());
                for (Eigen::Index i = 0; i < z.size(); ++i) z[i] = draws.normal();
                values = fit.mean + fit.factor * z;
            }
            // As alloc1.reg holds them: the constant, each coefficient as a
            // float.
            Json terms = Json::array();
            // Each equation is the type, the constant, the number of terms, then one line per term
            // with its coefficient and driver.
            std::string equation = std::to_string(fit.type) + "\n" + shortestText(values[0]) + "\n" +
                                   std::to_string(fit.drivers.size()) + "\n";
            for (std::size_t k = 0; k < fit.drivers.size(); ++k) {
                // Rounding to float before writing and recording keeps the JSON's coefficients
                // equal to those in the regression text.
                const float coefficient = float(values[Eigen::Index(k + 1)]);
                char text[32];
                // std::to_chars writes the shortest text that reads back as the same float.
                const auto end = std::to_chars(text, text + sizeof text, coefficient).ptr;
                equation += std::string(text, end) + " " + std::to_string(fit.drivers[k]) + "\n";
                terms.push_back({{"driver", fit.drivers[k]}, {"coefficient", double(coefficient)}});
            }
            equations += equation;
            coefficients.push_back({{"type", fit.type}, {"constant", values[0]}, {"terms", std::move(terms)}});
        }
        // The same equations are repeated once for each regression block the study has; with no
        // blocks the text stays empty.
        for (int block = 0; block < s.description.regressionBlocks; ++block) job.regression += equations;
        // The run is pointed at alloc1.reg in the member's folder, while job.regression holds the
        // text meant for it.
        options.regression = (fs::path(options.output) / "alloc1.reg").string();
        json["coefficients"] = std::move(coefficients);
    } else {
        json["coefficients"] = nullptr;
    }
    job.json = jsonText(json);
    return job;
}

// Serialises a job so that jobOfText can rebuild it; the settings go as an array of key and value
// pairs, which keeps their order.
std::string jobText(const MemberJob& job)
{
    const RunOptions& o = job.options;
    Json set = Json::array();
    for (const Setting& setting : o.set) set.push_back({setting.key, setting.value});
    const Json json = {{"index", job.index},
                       {"demand", o.demand},
                       {"region", o.region},
                       {"output", o.output},
                       {"regression_file", o.regression},
                       {"set", std::move(set)},
                       {"seed", o.seed ? Json(*o.seed) : Json(nullptr)},
                       {"threads", o.threads},
                       {"geotiff", o.geotiff},
                       {"crs", o.crs},
                       {"regression", job.regression},
                       {"member", job.json}};
    return json.dump();
}

MemberJob jobOfText(const std::string& text)
{
    MemberJob job;
    try {
        const Json json = Json::parse(text);
        job.index = json.at("index").get<int>();
        RunOptions& o = job.options;
        o.demand = json.at("demand").get<std::string>();
        o.region = json.at("region").get<std::string>();
        o.output = json.at("output").get<std::string>();
        o.regression = json.at("regression_file").get<std::string>();
        for (const Json& setting : json.at("set"))
            o.set.push_back({setting.at(0).get<std::string>(), setting.at(1).get<std::string>()});
        // A null seed leaves options.seed unset, as job() does when the seed is not varied.
        if (!json.at("seed").is_null()) o.seed = json.at("seed").get<std::uint32_t>();
        o.threads = json.at("threads").get<int>();
        o.geotiff = json.at("geotiff").get<bool>();
        o.crs = json.at("crs").get<std::string>();
        job.regression = json.at("regression").get<std::string>();
        job.json = json.at("member").get<std::string>();
    } catch (const Json::exception& error) {
        // Any missing key or wrongly typed value makes the whole text rejected as not a job.
        throw StudyError("not the text of a job (" + std::string(error.what()) + ")");
    }
    return job;
}

// A member counts as completed only when its member.json matches what the plan gives it now and
// its run ended as completed.
bool Ensemble::completed(int member) const
{
    const std::string folder = memberFolder(member);
    std::error_code ignored;
    if (!fs::is_regular_file(fs::path(folder) / "member.json", ignored)) return false;
    try {
        // Any change to the plan that alters this member's JSON (a seed, a range, a fit) makes the
        // folder count as not done; a missing or unreadable run is also reported as not done.
        if (readWhole((fs::path(folder) / "member.json").string()) != job(member).json) return false;
        return openRun(folder).ending == Ending::completed;
    } catch (const StudyError&) {
        return false;
    }
}

} // namespace orvane
