#pragma once

#include "fit/Fitting.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// One equation as alloc1.reg holds it.
struct Equation {
    int type = 0;
    double constant = 0.0;
    std::vector<float> coefficients;
    std::vector<int> drivers;
};

// The equation of a fit, with the coefficients as floats.
Equation equationOf(const TypeFit& fit);

// The text of alloc1.reg: blocks copies of the equations in type order,
// each as "type", "constant", "number of terms", then "coefficient driver"
// per term, one item a line. Every number is written with the fewest digits
// that read back to the same double (constant) or float (coefficients).
std::string regressionFileText(const std::vector<Equation>& equations, int blocks);

// The sample as CSV: "row,col,type,d0,d1,...", then per cell its row and
// column (from 0), its land-use type and every driver of the study.
std::string sampleCsvText(const StudyMaps& maps, const std::vector<std::int32_t>& sample);

// What the variables of a fit are: driving factors (alloc1.reg), or the
// neighbourhood layers of the types (alloc2.reg).
enum class Variables { drivers, neighbourhoods };

// The figures of the fit as JSON (the keys are listed in docs/files.md),
// with the fit of the neighbourhood layers, when given, under
// "neighbourhood". A term names its variable as "driver", or as "land_use"
// for a neighbourhood layer. Numbers read back to the same double; one that
// is not finite is null.
std::string fitJsonText(const FitOutcome& outcome, std::uint64_t seed, const FitOutcome* neighbourhood = nullptr);

// A readable report: per type its name, terms with coefficients, standard
// errors, z, p and odds ratios, AUC, pseudo-R squared and sample size, with
// the notes and the rule of selection.
std::string fitReportText(const FitOutcome& outcome, std::uint64_t seed, Selection selection,
                          const std::vector<std::string>& typeNames, Variables variables = Variables::drivers,
                          double pEnter = 0.05, double pRemove = 0.10);

// The shortest decimal text that reads back as the same value.
std::string shortestText(double value);
std::string shortestText(float value);

} // namespace orvane
