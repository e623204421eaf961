// _orvane: the library interface (include/orvane/) for Python. The package
// orvane (python/orvane/__init__.py) builds its classes, tables and
// exceptions over these calls.

#include "orvane/compare.h"
#include "orvane/fit.h"
#include "orvane/maps.h"
#include "orvane/orvane.h"

#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// The exceptions of the module, made when it is imported.
PyObject* inputErrorType = nullptr;

// Raises InputError with the fields of error.
void raiseInputError(const orvane::StudyError& error)
{
    // reinterpret_borrow adds a reference, so the module's own reference to the type, made at
    // import, stays with inputErrorType when this wrapper is released.
    py::object type = py::reinterpret_borrow<py::object>(inputErrorType);
    // The instance is made from the message alone; the place fields are set as attributes
    // afterwards, each None when the error does not know it, and an empty file name counts as
    // unknown.
    py::object instance = type(error.what());
    instance.attr("file") = error.file.empty() ? py::none() : py::object(py::str(error.file));
    instance.attr("line") = error.line ? py::object(py::int_(*error.line)) : py::none();
    instance.attr("row") = error.row ? py::object(py::int_(*error.row)) : py::none();
    instance.attr("column") = error.column ? py::object(py::int_(*error.column)) : py::none();
    // Sets the error indicator to this ready instance, so Python receives the object with its
    // file, line, row and column rather than a new one built from the message.
    PyErr_SetObject(inputErrorType, instance.ptr());
}

// The value of key cast to T, or fallback when the key is absent or None; a value that cannot be
// cast raises pybind11's cast_error. For example {'threads': None} gives 0 from take<int>(o,
// 'threads', 0), the same as leaving the key out.
template <class T> T take(const py::dict& options, const char* key, T fallback)
{
    if (!options.contains(key) || options[key].is_none()) return fallback;
    return options[key].cast<T>();
}

// Reads the Python options dict into RunOptions while the GIL is still held; a key that is missing
// or None takes the fallback written here, such as empty text, false or 0.
orvane::RunOptions runOptionsOf(const py::dict& o)
{
    orvane::RunOptions options;
    options.demand = take<std::string>(o, "demand", "");
    options.region = take<std::string>(o, "region", "");
    options.output = take<std::string>(o, "output", "");
    options.regression = take<std::string>(o, "regression", "");
    // set is a sequence of (key, value) pairs, appended in the caller's order.
    if (o.contains("set") && !o["set"].is_none())
        for (const auto& item : o["set"].cast<std::vector<std::pair<std::string, std::string>>>())
            options.set.push_back({item.first, item.second});
    // Unlike the fields above and below, seed is assigned only when given, so RunOptions keeps
    // whatever value it starts with otherwise.
    if (o.contains("seed") && !o["seed"].is_none()) options.seed = o["seed"].cast<std::uint32_t>();
    options.threads = take<int>(o, "threads", 0);
    options.calculateProbabilityMaps = take<bool>(o, "calculate_probability_maps", false);
    options.prepareProbabilityMaps = take<bool>(o, "prepare_probability_maps", false);
    options.metaModel = take<bool>(o, "meta_model", false);
    options.fileCheck = take<bool>(o, "file_check", false);
    options.largeGrids = take<bool>(o, "large_grids", false);
    options.geotiff = take<bool>(o, "geotiff", false);
    options.crs = take<std::string>(o, "crs", "");
    options.noSolutionReport = take<bool>(o, "no_solution_report", false);
    options.keepLastMaps = take<bool>(o, "keep_last_maps", false);
    // Maps given as arrays: (name, array, no data) with the array already
    // C-contiguous int32, float32 or float64 (the package makes it so); the
    // caller's dict keeps it alive for the call.
    if (o.contains("grids") && !o["grids"].is_none())
        for (const py::handle item : o["grids"]) {
            // Each item is read as a tuple of (name, array, no data).
            const py::tuple grid = item.cast<py::tuple>();
            const py::array array = grid[1].cast<py::array>();
            // Only what the library can read in place passes: two dimensions in C order, so that
            // cell (r, c) lies at r * columns + c.
            if (array.ndim() != 2 || !(array.flags() & py::array::c_style))
                throw py::value_error("grids: a map must be a C-contiguous array of two dimensions");
            orvane::GridInput input;
            input.name = grid[0].cast<std::string>();
            input.rows = int(array.shape(0));
            input.columns = int(array.shape(1));
            // dtype().is compares the exact element type, so an int64 or float16 array reaches the
            // type_error branch instead of being converted.
            if (array.dtype().is(py::dtype::of<std::int32_t>()))
                input.type = orvane::GridInput::CellType::int32;
            else if (array.dtype().is(py::dtype::of<float>()))
                input.type = orvane::GridInput::CellType::float32;
            else if (array.dtype().is(py::dtype::of<double>()))
                input.type = orvane::GridInput::CellType::float64;
            else
                throw py::type_error("grids: a map must hold int32, float32 or float64 cells");
            // A pointer into the array's own buffer, not a copy: the cells must stay alive and
            // unchanged until the run is over.
            input.cells = array.data();
            // A None third field leaves noData as GridInput sets it.
            if (!grid[2].is_none()) input.noData = grid[2].cast<double>();
            options.grids.push_back(std::move(input));
        }
    return options;
}


// Optional values become a Python int or None, for the place fields of RunResult.
py::object optionalInt(const std::optional<int>& value)
{
    return value ? py::object(py::int_(*value)) : py::none();
}

// The same for floating values, used by the comparison's kappas, accuracies and figures of merit.
py::object optionalDouble(const std::optional<double>& value)
{
    return value ? py::object(py::float_(*value)) : py::none();
}

// A run's events passed on to a Python callable, and the checkpoints where
// Ctrl-C (or an exception of the callable) stops the run. The run goes on
// without the GIL; each call into Python takes it.
class PythonObserver final : public orvane::RunObserver {
public:
    // callback may be None; send then passes nothing on, while stopRequested still checks for
    // Ctrl-C.
    explicit PythonObserver(py::object callback) : callback_(std::move(callback)) {}

    void loading() override
    {
        // Events without data still reach the callable as a dict, holding only the event name that
        // send adds.
        send("loading", [] { return py::dict(); });
    }
    void inputsLoaded() override
    {
        send("inputs_loaded", [] { return py::dict(); });
    }
    void yearStarted(const orvane::YearOfRun& year) override
    {
        // The fields are given as a function, so the dict is built inside send after the GIL is
        // taken, never while the run holds no GIL.
        send("year_started", [&] { return yearFields(year); });
    }
    void iterationProgress(const orvane::IterationProgress& p) override
    {
        send("passes", [&] {
            py::dict fields = yearFields(p.year);
            // passes carries the iteration count of the year so far, next to the deviations and
            // the limits they are held against.
            fields["passes"] = p.iteration;
            fields["average_deviation"] = p.averageDeviation;
            fields["largest_deviation"] = p.largestDeviation;
            fields["average_limit"] = p.averageLimit;
            fields["largest_limit"] = p.largestLimit;
            return fields;
        });
    }
    void yearAccepted(const orvane::YearAccepted& accepted) override
    {
        send("year_accepted", [&] {
            py::dict fields = yearFields(accepted.year);
            fields["passes"] = accepted.iterations;
            fields["percent"] = accepted.progressPercent;
            return fields;
        });
    }
    void warning(const std::string& message) override
    {
        send("warning", [&] {
            py::dict fields;
            fields["message"] = message;
            return fields;
        });
    }
    bool stopRequested() override
    {
        // Once the callable has failed or a signal has been taken, the answer stays true without
        // taking the GIL again.
        if (failed_) return true;
        py::gil_scoped_acquire gil;
        // Ctrl-C runs Python's handler here, which raises KeyboardInterrupt.
        if (PyErr_CheckSignals() != 0) keep();
        return failed_;
    }

    // Raises what stopped the run, if anything did; with the GIL held.
    void raiseIfStopped()
    {
        if (error_) {
            // error_ is moved out first, so a second call raises nothing; pybind11 restores the
            // held Python error when the thrown error_already_set reaches it.
            std::unique_ptr<py::error_already_set> error = std::move(error_);
            throw std::move(*error);
        }
    }

private:
    // The fields every year event shares: calendar year, year index and number of years.
    static py::dict yearFields(const orvane::YearOfRun& year)
    {
        py::dict fields;
        fields["year"] = year.calendarYear;
        fields["index"] = year.index;
        fields["years"] = year.years;
        return fields;
    }

    // Calls the callable with the fields fields() makes, under the GIL.
    template <class Fields> void send(const char* event, Fields&& fields)
    {
        // After the first failure no event is sent, so the first exception of the callable is the
        // one kept and later ones cannot replace it.
        if (failed_ || callback_.is_none()) return;
        // The run calls in without the GIL, which Study.run released, so each event takes it for
        // the Python calls below.
        py::gil_scoped_acquire gil;
        try {
            py::dict values = fields();
            values["event"] = event;
            callback_(values);
        } catch (py::error_already_set& error) {
            error_ = std::make_unique<py::error_already_set>(std::move(error));
            failed_ = true;
        }
    }

    // The Python error set now, kept to be raised once the run is over.
    void keep()
    {
        // A default-constructed error_already_set takes over the Python error set now, clearing
        // the indicator.
        error_ = std::make_unique<py::error_already_set>();
        failed_ = true;
    }

    py::object callback_;
    // Atomic because send and stopRequested read it before taking the GIL.
    std::atomic<bool> failed_{false};
    // Set and read only with the GIL held, in send, keep and raiseIfStopped.
    std::unique_ptr<py::error_already_set> error_;
};

// A year of the run as a plain dict, with one nested dict per type holding its demand and its
// allocated area.
py::dict yearDict(const orvane::YearResult& year)
{
    py::dict d;
    d["year"] = year.year;
    d["index"] = year.index;
    d["passes"] = year.passes;
    d["average_deviation"] = year.averageDeviation;
    d["average_limit"] = year.averageLimit;
    d["largest_deviation"] = year.largestDeviation;
    d["largest_limit"] = year.largestLimit;
    py::list types;
    for (const orvane::TypeArea& t : year.types) {
        py::dict type;
        type["type"] = t.type;
        type["name"] = t.name;
        type["demand"] = t.demand;
        type["allocated"] = t.allocated;
        types.append(type);
    }
    d["types"] = types;
    d["warnings"] = year.warnings;
    return d;
}

// A map as a NumPy array of (rows, columns) that owns the map's cells, with
// its frame as a dict.
template <class T> py::tuple mapTuple(orvane::Map<T>&& map)
{
    // The cells move onto the heap, so that the NumPy array can use them without a copy; the
    // capsule deletes the vector when the array is freed.
    auto* cells = new std::vector<T>(std::move(map.cells));
    py::capsule owner(cells, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    const auto rows = py::ssize_t(map.frame.rows);
    const auto columns = py::ssize_t(map.frame.columns);
    // Strides are in bytes: one row is columns cells on, one cell sizeof(T). For a float map of 4
    // columns the strides are (16, 4).
    py::array_t<T> array({rows, columns}, {py::ssize_t(sizeof(T)) * columns, py::ssize_t(sizeof(T))}, cells->data(),
                         owner);
    py::dict frame;
    frame["rows"] = map.frame.rows;
    frame["columns"] = map.frame.columns;
    frame["cell_size"] = map.frame.cellSize;
    frame["west"] = map.frame.west;
    frame["south"] = map.frame.south;
    frame["crs"] = map.frame.crs;
    // no_data is None when the map has none.
    frame["no_data"] = map.noData ? py::object(py::cast(*map.noData)) : py::none();
    return py::make_tuple(array, frame);
}

// The figures of one fit as nested dicts and lists: one dict per type, each with one dict per
// term.
py::dict fitFiguresDict(const orvane::FitFigures& f)
{
    py::dict d;
    d["changeable_cells"] = f.changeableCells;
    d["missing_cells"] = f.missingCells;
    d["usable_cells"] = f.usableCells;
    d["variables"] = f.variables;
    d["notes"] = f.notes;
    d["warnings"] = f.warnings;
    d["failed_types"] = f.failedTypes;
    d["too_long_types"] = f.tooLongTypes;
    d["max_terms"] = f.maxTerms;
    py::list types;
    for (const orvane::FittedType& t : f.types) {
        py::dict type;
        type["type"] = t.type;
        type["name"] = t.name;
        type["fittable"] = t.fittable;
        type["converged"] = t.converged;
        type["problem"] = t.problem;
        type["warning"] = t.warning;
        type["constant"] = t.constant;
        type["constant_standard_error"] = t.constantStandardError;
        py::list terms;
        for (const orvane::FitTerm& term : t.terms) {
            py::dict x;
            x["variable"] = term.variable;
            x["name"] = term.name;
            x["coefficient"] = term.coefficient;
            x["standard_error"] = term.standardError;
            x["z"] = term.z;
            x["p"] = term.p;
            terms.append(x);
        }
        type["terms"] = terms;
        type["covariance"] = t.covariance;
        type["sample_cells"] = t.sampleCells;
        type["presences_in_sample"] = t.presencesInSample;
        type["presences_changeable"] = t.presencesChangeable;
        type["auc"] = t.auc;
        type["pseudo_r2"] = t.pseudoR2;
        type["aic"] = t.aic;
        type["iterations"] = t.iterations;
        // The ROC curve is split into two lists of equal length, so point i is
        // (roc_false_positive_rate[i], roc_true_positive_rate[i]).
        std::vector<double> fpr, tpr;
        for (const orvane::RocCurvePoint& point : t.curve) {
            fpr.push_back(point.falsePositiveRate);
            tpr.push_back(point.truePositiveRate);
        }
        type["roc_false_positive_rate"] = fpr;
        type["roc_true_positive_rate"] = tpr;
        type["kept"] = t.kept;
        type["too_many_terms"] = t.tooManyTerms;
        types.append(type);
    }
    d["types"] = types;
    return d;
}

// Where the fallback is the field's own value, the default that FitOptions starts with stands when
// the key is missing or None.
orvane::FitOptions fitOptionsOf(const py::dict& o)
{
    orvane::FitOptions options;
    options.landUse = take<std::string>(o, "land_use", options.landUse);
    options.region = take<std::string>(o, "region", options.region);
    options.sample = take<std::uint64_t>(o, "sample", 0);
    options.seed = take<std::uint64_t>(o, "seed", 1);
    options.minDistance = take<double>(o, "min_distance", 0.0);
    options.balanced = take<bool>(o, "balanced", false);
    const std::string select = take<std::string>(o, "select", "aic");
    // Only 'lr' and 'all' pick their own rules; any other text gives aic, the default when select
    // is missing.
    options.selection = select == "lr" ? orvane::SelectionRule::lr
                        : select == "all" ? orvane::SelectionRule::all
                                          : orvane::SelectionRule::aic;
    options.pEnter = take<double>(o, "p_enter", options.pEnter);
    options.pRemove = take<double>(o, "p_remove", options.pRemove);
    // drivers is assigned only when given, so FitOptions keeps its own list otherwise, while keep
    // falls back to an empty list.
    if (o.contains("drivers") && !o["drivers"].is_none()) options.drivers = o["drivers"].cast<std::vector<int>>();
    options.keep = take<std::vector<int>>(o, "keep", {});
    options.neighbourhood = take<bool>(o, "neighbourhood", false);
    options.threads = take<int>(o, "threads", 0);
    options.largeGrids = take<bool>(o, "large_grids", false);
    // ROC curves are always asked for, whatever the dict holds; fitFiguresDict puts them into
    // every type's dict.
    options.rocCurves = true;
    options.sampleCsv = take<bool>(o, "sample_csv", false);
    return options;
}

// The comparison as a dict; the optional kappas and per-type accuracies become None when empty.
py::dict compareDict(const orvane::CompareResult& c)
{
    py::dict d;
    d["in_study"] = c.inStudy;
    d["types"] = c.types;
    d["cells"] = c.cells;
    d["confusion"] = c.confusion;
    d["agreement"] = c.agreement;
    d["expected_agreement"] = c.expectedAgreement;
    d["maximum_agreement"] = c.maximumAgreement;
    d["kappa"] = optionalDouble(c.kappa);
    d["kappa_location"] = optionalDouble(c.kappaLocation);
    d["kappa_histo"] = optionalDouble(c.kappaHisto);
    d["quantity_disagreement"] = c.quantityDisagreement;
    d["allocation_disagreement"] = c.allocationDisagreement;
    d["exchange"] = c.exchange;
    d["shift"] = c.shift;
    py::list perType;
    for (const orvane::TypeAgreement& t : c.perType) {
        py::dict x;
        x["type"] = t.type;
        x["name"] = t.name;
        x["reference_share"] = t.referenceShare;
        x["simulated_share"] = t.simulatedShare;
        x["quantity"] = t.quantity;
        x["allocation"] = t.allocation;
        x["producers_accuracy"] = optionalDouble(t.producersAccuracy);
        x["users_accuracy"] = optionalDouble(t.usersAccuracy);
        perType.append(x);
    }
    d["per_type"] = perType;
    d["with_initial"] = c.withInitial;
    // Outcome counts, figure of merit, null agreement and transitions are added only when
    // with_initial holds; otherwise these keys are absent, not None.
    if (c.withInitial) {
        py::dict counts;
        counts["correct_rejections"] = c.outcomeCounts.correctRejections;
        counts["hits"] = c.outcomeCounts.hits;
        counts["wrong_hits"] = c.outcomeCounts.wrongHits;
        counts["misses"] = c.outcomeCounts.misses;
        counts["false_alarms"] = c.outcomeCounts.falseAlarms;
        d["outcomes"] = counts;
        d["figure_of_merit"] = optionalDouble(c.figureOfMerit);
        d["null_agreement"] = c.nullAgreement;
        py::list transitions;
        for (const orvane::TransitionFigures& t : c.transitions) {
            py::dict x;
            x["from"] = t.from;
            x["to"] = t.to;
            x["hits"] = t.hits;
            x["misses"] = t.misses;
            x["wrong_hits"] = t.wrongHits;
            x["false_alarms"] = t.falseAlarms;
            x["figure_of_merit"] = optionalDouble(t.figureOfMerit);
            transitions.append(x);
        }
        d["transitions"] = transitions;
    }
    py::list resolutions;
    // One dict per coarser resolution, keyed by its aggregation factor.
    for (const orvane::BlockAgreement& b : c.resolutions) {
        py::dict x;
        x["factor"] = b.factor;
        x["agreement"] = b.agreement;
        x["quantity_disagreement"] = b.quantityDisagreement;
        x["allocation_disagreement"] = b.allocationDisagreement;
        resolutions.append(x);
    }
    d["resolutions"] = resolutions;
    d["warnings"] = c.warnings;
    d["table"] = c.table;
    d["json"] = c.json;
    d["csv"] = c.csv;
    return d;
}

} // namespace

PYBIND11_MODULE(_orvane, m)
{
    m.doc() = "The core of Orvane: the library interface for the package orvane.";
    // Made once, at import, and kept in inputErrorType for the life of the process; it derives
    // from Exception only.
    inputErrorType = PyErr_NewExceptionWithDoc(
        "orvane.InputError",
        "An input that cannot be used: .file names it, .line, .row and .column the place when known, and the "
        "message is the one orvane-run prints.",
        PyExc_Exception, nullptr);
    // add_object takes its own reference, so the module attribute and inputErrorType share the one
    // type object.
    m.add_object("InputError", py::handle(inputErrorType));
    // OptionError is tested first and becomes ValueError, StudyError becomes InputError; any other
    // exception leaves this translator uncaught, so pybind11's other translators deal with it.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const orvane::OptionError& error) {
            PyErr_SetString(PyExc_ValueError, error.what());
        } catch (const orvane::StudyError& error) {
            raiseInputError(error);
        }
    });

    m.def("version", &orvane::version, "The version of the core.");

    py::class_<orvane::RunResult>(m, "RunResult")
        .def_property_readonly("ending", [](const orvane::RunResult& r) { return endingName(r.ending); })
        .def_readonly("exit_status", &orvane::RunResult::exitStatus)
        .def_readonly("message", &orvane::RunResult::message)
        .def_readonly("file", &orvane::RunResult::file)
        .def_property_readonly("line", [](const orvane::RunResult& r) { return optionalInt(r.line); })
        .def_property_readonly("row", [](const orvane::RunResult& r) { return optionalInt(r.row); })
        .def_property_readonly("column", [](const orvane::RunResult& r) { return optionalInt(r.column); })
        .def_property_readonly("years",
                               [](const orvane::RunResult& r) {
                                   // The list of year dicts is built anew on every access of
                                   // years.
                                   py::list years;
                                   for (const orvane::YearResult& y : r.years) years.append(yearDict(y));
                                   return years;
                               })
        .def_readonly("warnings", &orvane::RunResult::warnings)
        .def_readonly("output_folder", &orvane::RunResult::outputFolder)
        .def_readonly("log_file", &orvane::RunResult::logFile)
        .def_readonly("report_file", &orvane::RunResult::reportFile)
        .def_readonly("diagnosis", &orvane::RunResult::diagnosis)
        .def_readonly("diagnosis_file", &orvane::RunResult::diagnosisFile)
        .def_readonly("study_folder", &orvane::RunResult::studyFolder)
        .def_readonly("demand", &orvane::RunResult::demand)
        .def_readonly("region", &orvane::RunResult::region)
        .def_readonly("mode", &orvane::RunResult::mode)
        .def_readonly("started", &orvane::RunResult::started)
        .def_readonly("parameters", &orvane::RunResult::parameters);

    py::class_<orvane::Study>(m, "Study")
        .def(py::init([](const std::string& folder) {
                 try {
                     // An invalid_argument from the constructor becomes ValueError.
                     return orvane::Study(folder);
                 } catch (const std::invalid_argument& error) {
                     throw py::value_error(error.what());
                 }
             }),
             py::arg("folder"))
        .def_property_readonly("folder", &orvane::Study::folder)
        .def(
            "run",
            [](const orvane::Study& study, const py::dict& options, py::object callback) {
                // The dict is read before the GIL is released, since reading it needs Python.
                const orvane::RunOptions runOptions = runOptionsOf(options);
                // The observer lives in this frame for the whole run, and keeps whatever error
                // stopped it until raiseIfStopped.
                PythonObserver observer(std::move(callback));
                orvane::RunResult result;
                {
                    // The run goes on without the GIL so that other Python threads can proceed;
                    // the observer takes it back for each event and each stop check.
                    py::gil_scoped_release release;
                    result = study.run(runOptions, &observer);
                }
                // A stopped run still returns from study.run; when the callback failed or Ctrl-C
                // was taken, its Python error is raised here instead of the result being returned.
                observer.raiseIfStopped();
                return result;
            },
            py::arg("options"), py::arg("callback") = py::none())
        .def(
            "check",
            [](const orvane::Study& study, const py::dict& options, py::object callback) {
                const orvane::RunOptions runOptions = runOptionsOf(options);
                PythonObserver observer(std::move(callback));
                // Held in an optional so that it can be declared before the block that fills it
                // without the GIL.
                std::optional<orvane::CheckResult> check;
                {
                    py::gil_scoped_release release;
                    check = study.check(runOptions, &observer);
                }
                observer.raiseIfStopped();
                // The nested years and demand types are flattened into one row per year and demand
                // type.
                py::list rows;
                for (const orvane::YearCheck& year : check->years)
                    for (const orvane::DemandTypeCheck& d : year.demandTypes) {
                        py::dict row;
                        row["year"] = year.year;
                        row["index"] = year.index;
                        row["demand_type"] = d.demandType;
                        row["types"] = d.types;
                        row["names"] = d.names;
                        row["demand"] = d.demand;
                        row["smallest"] = optionalDouble(d.smallest);
                        row["largest"] = optionalDouble(d.largest);
                        row["tolerance"] = d.tolerance;
                        row["status"] = d.status;
                        rows.append(row);
                    }
                py::dict result;
                result["rows"] = rows;
                result["feasible"] = check->feasible;
                result["cell_area"] = check->cellArea;
                result["messages"] = check->messages;
                result["table"] = check->table;
                result["json"] = check->json;
                result["exit_status"] = check->exitStatus;
                return result;
            },
            py::arg("options"), py::arg("callback") = py::none())
        .def("settings_problem", [](const orvane::Study& study, const std::vector<std::pair<std::string, std::string>>& settings) {
            std::vector<orvane::Setting> list;
            for (const auto& [key, value] : settings) list.push_back({key, value});
            return study.settingsProblem(list);
        });

    m.def("setting_problem", [](const std::string& key, const std::string& value) {
        // The same for one setting alone, with no study.
        return orvane::settingProblem({key, value});
    });
    m.def("open_run", &orvane::openRun, py::arg("folder"));
    m.def("map_years", &orvane::mapYears, py::arg("result"));
    m.def(
        "last_maps",
        [](const orvane::RunResult& r) -> py::object {
            // None when the result holds no last maps.
            if (!r.lastMaps) return py::none();
            // A copy of the shared pointer for this call; each array below gets one more copy of
            // its own.
            const std::shared_ptr<const orvane::LastMaps> last = r.lastMaps;
            const auto rows = py::ssize_t(last->frame.rows);
            const auto columns = py::ssize_t(last->frame.columns);
            // Arrays over the run's own cells, read-only: each keeps the maps
            // alive through a capsule.
            const auto view = [&](const std::int32_t* cells) {
                // Each capsule deletes only its own copy of the shared pointer, so the maps are
                // freed only after the result and both arrays have gone.
                auto* keeper = new std::shared_ptr<const orvane::LastMaps>(last);
                py::capsule owner(keeper, [](void* p) { delete static_cast<std::shared_ptr<const orvane::LastMaps>*>(p); });
                py::array_t<std::int32_t> array({rows, columns},
                                                {py::ssize_t(sizeof(std::int32_t)) * columns,
                                                 py::ssize_t(sizeof(std::int32_t))},
                                                cells, owner);
                // Clears NumPy's writeable flag, so that Python code cannot write through the
                // array into the run's own maps.
                py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
                return array;
            };
            py::dict maps;
            maps["year"] = last->year;
            maps["land_use"] = view(last->landUse.get());
            maps["age"] = view(last->ages.get());
            return maps;
        },
        py::arg("result"));
    m.def(
        "land_use_map", [](const orvane::RunResult& r, int year) { return mapTuple(orvane::landUseMap(r, year)); },
        py::arg("result"), py::arg("year"));
    m.def(
        "age_map", [](const orvane::RunResult& r, int year) { return mapTuple(orvane::ageMap(r, year)); },
        py::arg("result"), py::arg("year"));
    m.def(
        "read_integer_map", [](const std::string& path) { return mapTuple(orvane::readIntegerMap(path)); },
        py::arg("path"));
    m.def(
        "read_float_map", [](const std::string& path) { return mapTuple(orvane::readFloatMap(path)); },
        py::arg("path"));

    m.def(
        "fit",
        [](const orvane::Study& study, const py::dict& options) {
            // The options are read before the GIL is released.
            const orvane::FitOptions fitOptions = fitOptionsOf(options);
            std::optional<orvane::FitResult> result;
            {
                // The fit runs without the GIL; it takes no observer, so it has no event or stop
                // check that would take it back.
                py::gil_scoped_release release;
                result = orvane::fit(study, fitOptions);
            }
            py::dict d;
            d["locations"] = fitFiguresDict(result->locations);
            // neighbourhood is None when the result holds no neighbourhood fit.
            d["neighbourhood"] = result->neighbourhood ? py::object(fitFiguresDict(*result->neighbourhood)) : py::none();
            d["regression"] = result->regressionText;
            d["neighbourhood_regression"] = result->neighbourhoodRegressionText;
            d["report"] = result->report;
            d["json"] = result->json;
            d["sample_csv"] = result->sampleCsv;
            return d;
        },
        py::arg("study"), py::arg("options"));

    m.def(
        "compare",
        [](const std::string& reference, const std::string& simulated, const py::dict& o) {
            // Read with take like the other options: a key that is missing or None gives the
            // fallback written here.
            orvane::CompareOptions options;
            options.folder = take<std::string>(o, "folder", "");
            options.initial = take<std::string>(o, "initial", "");
            options.region = take<std::string>(o, "region", "");
            options.excludeFixed = take<bool>(o, "exclude_fixed", false);
            options.types = take<int>(o, "types", 0);
            options.resolutions = take<std::vector<int>>(o, "resolutions", {});
            options.largeGrids = take<bool>(o, "large_grids", false);
            options.outcomeMap = take<bool>(o, "outcome_map", false);
            std::optional<orvane::CompareResult> result;
            {
                py::gil_scoped_release release;
                // The comparison runs without the GIL; the dict is made after it is taken back.
                result = orvane::compare(reference, simulated, options);
            }
            py::dict d = compareDict(*result);
            // The outcome cells are copied into a Map<int> whose frame holds only rows and
            // columns, with -9999 as no data; only the array, element 0 of mapTuple's pair, goes
            // into the dict.
            if (options.outcomeMap) {
                orvane::Map<int> outcomes;
                outcomes.frame.rows = result->outcomes.rows;
                outcomes.frame.columns = result->outcomes.columns;
                outcomes.cells = result->outcomes.cells;
                outcomes.noData = -9999;
                d["outcome_map"] = mapTuple(std::move(outcomes))[0];
            }
            return d;
        },
        py::arg("reference"), py::arg("simulated"), py::arg("options"));
}
