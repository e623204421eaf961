// GDAL is loaded only when a study needs it: orvane-run on text grids never
// loads the GDAL module, a run with GIS data does, and a module that cannot
// be loaded stops only the runs that need it, with the loader's reason. The
// .prj file the core names beside a text grid is the one GDAL reads there.

#include "io/GdalModule.h"
#include "io/ReferenceSystem.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

const fs::path example = fs::path(ORVANE_SOURCE_DIR) / "examples" / "basic";

// Runs program on a fresh copy of the example with the dynamic loader
// telling every library it loads (LD_DEBUG=files) in the output.
ProcessResult runTracingLibraries(const fs::path& program, const std::vector<std::string>& options)
{
    const fs::path study = fs::current_path() / "study";
    fs::remove_all(study);
    fs::copy(example, study, fs::copy_options::recursive);
    std::string command = "LD_DEBUG=files '" + program.string() + "' -q -C '" + study.string() + "'";
    for (const std::string& option : options)
        command += " '" + option + "'";
    return runCommand(command + " demand.in1 region.fil");
}

TEST(GdalModule, LoadedOnlyByTheRunsThatUseGisData)
{
    struct Case {
        std::vector<std::string> options;
        bool gdalLoaded;
    };
    const Case cases[] = {
        {{}, false},
        {{"--geotiff"}, true},
        {{"--crs", "EPSG:32631"}, true},
    };
    WorkingDirectory dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ProcessResult run = runTracingLibraries(ORVANE_RUN_PATH, c.options);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(contains(run.output, gdalModuleFile), c.gdalLoaded);
        EXPECT_EQ(contains(run.output, "libgdal.so"), c.gdalLoaded);
    }
}

TEST(GdalModule, AModuleThatCannotBeLoadedStopsOnlyTheRunsThatNeedIt)
{
    WorkingDirectory dir;
    // A copy of orvane-run with a damaged module beside it, where the
    // module is looked for first.
    fs::create_directories("bin");
    const fs::path program = fs::current_path() / "bin" / "orvane-run";
    fs::copy_file(ORVANE_RUN_PATH, program);
    writeFile(fs::path("bin") / gdalModuleFile, "not a shared object\n");

    const ProcessResult textOnly = runTracingLibraries(program, {});
    EXPECT_EQ(textOnly.exitStatus, 0) << textOnly.output;
    EXPECT_FALSE(contains(textOnly.output, "libgdal.so")) << textOnly.output;

    const ProcessResult withCrs = runTracingLibraries(program, {"--crs", "EPSG:32631"});
    EXPECT_NE(withCrs.exitStatus, 0) << withCrs.output;
    EXPECT_TRUE(contains(withCrs.output, std::string("ERROR: the GDAL module ") + gdalModuleFile +
                                             ", which GIS data need, cannot be loaded: " +
                                             (fs::current_path() / "bin" / gdalModuleFile).string()))
        << withCrs.output;
    EXPECT_FALSE(contains(withCrs.output, "libgdal.so")) << withCrs.output;
    EXPECT_TRUE(contains(readFile(fs::path("study") / "log.fil"), "cannot be loaded"));
}

TEST(GdalModule, ThePrjBesideATextGridIsTheOneGdalReads)
{
    if (!gdalToolsPresent()) GTEST_SKIP() << "GDAL's gdalinfo is not on PATH (package gdal-bin)";
    const char* const grids[] = {"cov_all.3", "sc1gr0.fil", "grid", "a.b.c", ".hidden", "v1.2/grid", "v1.2/.x.y"};
    WorkingDirectory dir;
    fs::create_directories("v1.2");
    for (const char* grid : grids) {
        SCOPED_TRACE(grid);
        writeFile(grid, "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n");
        const std::string prj = projectionFileOf(grid);
        ASSERT_FALSE(prj.empty());
        writeFile(prj, "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                       "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]\n");
        const ProcessResult info = runCommand(std::string("gdalinfo -nomd '") + grid + "'");
        ASSERT_EQ(info.exitStatus, 0) << info.output;
        EXPECT_TRUE(contains(info.output, "       " + prj + "\n")) << info.output;
        fs::remove(prj);
    }
}

} // namespace
} // namespace orvane::test
