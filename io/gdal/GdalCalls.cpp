// The module that holds every call into GDAL (io/GdalModule.h). It is built
// as a shared module, loaded by the core on the first need of GIS data.

#include "io/GdalModule.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// GDAL's last message; empty when it gave none.
std::string lastMessage()
{
    // CPLGetLastErrorMsg gives the message of the last error on the calling thread; each handler
    // class below resets it first, so this is the message of the calls made since.
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr ? std::string(message) : std::string();
}

// Keeps GDAL's messages from stderr while a GDAL call runs, so that a
// failure is told once, in the model's own message with GDAL's reason.
class QuietGdal {
  public:
    // Pushing a handler and popping it in the destructor scopes the silence to one block. Copying
    // is deleted because a copy would pop the handler twice.
    QuietGdal()
    {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        // The reset drops any earlier message, so lastMessage after the guarded call never reports
        // a failure from before it.
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

// Collects GDAL's messages of failures on this thread while it lives, kept
// from stderr, each without the name of the in-memory file it reads (which
// the model replaces by the name of its own file).
class GdalFailureMessages {
  public:
    explicit GdalFailureMessages(std::string fileName) : fileName_(std::move(fileName))
    {
        // this is passed as the handler's user data, which collect reads back because the handler
        // is a plain static function.
        CPLPushErrorHandlerEx(&GdalFailureMessages::collect, this);
        CPLErrorReset();
    }
    ~GdalFailureMessages() { CPLPopErrorHandler(); }
    GdalFailureMessages(const GdalFailureMessages&) = delete;
    GdalFailureMessages& operator=(const GdalFailureMessages&) = delete;

    const std::string& text() const { return text_; }

  private:
    static void collect(CPLErr type, CPLErrorNum, const char* message)
    {
        auto* self = static_cast<GdalFailureMessages*>(CPLGetErrorHandlerUserData());
        // Warnings and debug messages are dropped: only failures reach text().
        if (self == nullptr || message == nullptr || (type != CE_Failure && type != CE_Fatal)) return;
        std::string text(message);
        // The prefixes are removed longest first, so a separator goes with the name. For fileName
        // "f.tif", the message "f.tif: bad block" becomes "bad block". Each prefix is removed
        // wherever it occurs.
        for (const std::string& prefix : {self->fileName_ + ", ", self->fileName_ + ": ", self->fileName_}) {
            for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix))
                text.erase(at, prefix.size());
        }
        // A message that was nothing but the file's name adds nothing to the text.
        if (text.empty()) return;
        // Several failures during one call are joined with "; ", in the order GDAL reported them.
        if (!self->text_.empty()) self->text_ += "; ";
        self->text_ += text;
    }

    std::string fileName_;
    std::string text_;
};

// Registers GDAL's drivers once per process and sets GDAL up to read and
// write no file of its own beside those the model names.
void prepareGdal()
{
    static std::once_flag once;
    // call_once lets only one thread run the setup. Any other thread constructing a Module at the
    // same time waits until the setup is done.
    std::call_once(once, [] {
        // GDAL's own sidecar files (.aux.xml) are neither read for inputs,
        // which are known by their content alone, nor written beside outputs.
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        // GDAL's messages never go to stderr, from this thread or from the
        // threads that decode blocks: what fails is told by the model, with
        // the messages taken on the calling thread.
        CPLSetErrorHandler(CPLQuietErrorHandler);
        GDALAllRegister();
    });
}

// A file of GDAL's in-memory file system, removed with the object.
class MemoryFile {
  public:
    explicit MemoryFile(const char* kind)
    {
        // Files made at once by runs on other threads have other numbers.
        static std::atomic<unsigned long> counter{0};
        char name[64];
        // Names run /vsimem/orvane-in-1.tif, /vsimem/orvane-out-2.tif and so on. One counter
        // serves both kinds, and the pre-increment means the first number is 1.
        std::snprintf(name, sizeof name, "/vsimem/orvane-%s-%lu.tif", kind, ++counter);
        name_ = name;
    }
    // Unlinking drops the name from GDAL's in-memory file system; a file made over borrowed bytes
    // leaves those bytes to their owner.
    ~MemoryFile() { VSIUnlink(name_.c_str()); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const char* name() const { return name_.c_str(); }

  private:
    std::string name_;
};

struct DatasetCloser {
    // The dataset is closed through GDALClose rather than delete, so a unique_ptr going out of
    // scope flushes and releases it the way GDAL expects.
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// Maps GDAL's null for "not there" to nullopt. An empty string is passed on as it is.
std::optional<std::string> text(const char* value)
{
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

class ReferenceSystem final : public GdalReferenceSystem {
  public:
    ReferenceSystem() = default;
    // The system is copied, so it stays valid after the dataset it came from is closed.
    explicit ReferenceSystem(const OGRSpatialReference& system) : system_(system) {}

    OGRSpatialReference& system() { return system_; }

    std::optional<std::string> name() const override
    {
        const char* name = system_.GetName();
        // Unlike the authority fields, an empty name also counts as none.
        if (name == nullptr || *name == '\0') return std::nullopt;
        return std::string(name);
    }
    // Passing nullptr asks for the authority of the system's root node, as in the EPSG part of
    // "EPSG:32631".
    std::optional<std::string> authorityName() const override { return text(system_.GetAuthorityName(nullptr)); }
    std::optional<std::string> authorityCode() const override { return text(system_.GetAuthorityCode(nullptr)); }

    // format is the part after "FORMAT=", as in "WKT2_2019". An export that fails gives an empty
    // string, and GDAL's buffer is freed in every case.
    std::string wkt(const char* format) const override
    {
        const std::string option = std::string("FORMAT=") + format;
        const char* const options[] = {option.c_str(), nullptr};
        char* wkt = nullptr;
        std::string written;
        if (system_.exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr) written = wkt;
        CPLFree(wkt);
        return written;
    }

    bool sameAs(const GdalReferenceSystem& other) const override
    {
        // The two options make a geographic system given in latitude-longitude order equal to the
        // same system in longitude-latitude order. The data-to-axis mapping is ignored as well.
        const char* const options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                       "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
        // other must be a ReferenceSystem of this module, because the downcast is not checked.
        return system_.IsSame(&static_cast<const ReferenceSystem&>(other).system_, options) != 0;
    }

  private:
    OGRSpatialReference system_;
};

// name is the file GDAL opened (an in-memory file, or the path of a file on
// disk), which GDAL's messages name and the model's replace.
class RasterSource final : public GdalRasterSource {
  public:
    RasterSource(std::unique_ptr<MemoryFile> memory, std::string name, Dataset dataset)
        : memory_(std::move(memory)), name_(std::move(name)), dataset_(std::move(dataset))
    {
    }
    // Closes the dataset before unlinking the in-memory file it reads, so GDAL never reads a file
    // that is gone. For a file read from disk, memory_ is null and its reset does nothing.
    ~RasterSource() override
    {
        // The dataset before the file it reads.
        dataset_.reset();
        memory_.reset();
    }

    // Every query and read below uses band 1 only, through band().
    int bands() const override { return dataset_->GetRasterCount(); }
    int cols() const override { return dataset_->GetRasterXSize(); }
    int rows() const override { return dataset_->GetRasterYSize(); }
    // transform receives the six affine terms; the result is false when the file has no
    // georeference.
    bool geoTransform(double transform[6]) const override { return dataset_->GetGeoTransform(transform) == CE_None; }

    GdalCellType cellType() const override
    {
        const GDALDataType type = band()->GetRasterDataType();
        if (GDALDataTypeIsComplex(type) || type == GDT_Unknown) return GdalCellType::notNumber;
        // Byte, UInt16, Int16 and Int32 all fit in an int. UInt32, Int64, Float64 and the other
        // numeric types count as otherNumber.
        if (type == GDT_Byte || type == GDT_UInt16 || type == GDT_Int16 || type == GDT_Int32)
            return GdalCellType::int32Fit;
        if (type == GDT_Float32) return GdalCellType::float32;
        return GdalCellType::otherNumber;
    }
    std::string cellTypeName() const override
    {
        const char* name = GDALGetDataTypeName(band()->GetRasterDataType());
        return name != nullptr ? name : "";
    }

    std::optional<double> noDataValue() const override
    {
        int hasNoData = 0;
        const double value = band()->GetNoDataValue(&hasNoData);
        if (hasNoData == 0) return std::nullopt;
        return value;
    }

    std::unique_ptr<GdalReferenceSystem> referenceSystem() const override
    {
        const OGRSpatialReference* system = dataset_->GetSpatialRef();
        if (system == nullptr || system->IsEmpty()) return nullptr;
        // A missing or empty system gives null, which callers take as "no reference system".
        return std::make_unique<ReferenceSystem>(*system);
    }

    int blockRows() const override
    {
        int width = 0;
        int height = 0;
        band()->GetBlockSize(&width, &height);
        // The block height is never below 1, so a caller stepping through rows by blockRows always
        // moves forward.
        return height > 0 ? height : 1;
    }

    long long blockCount() const override
    {
        const auto [across, down] = blocksAcrossAndDown();
        // The product is taken in long long so that a large grid of small blocks cannot overflow
        // an int.
        return (long long)across * (long long)down;
    }

    long long blocksWithoutData() const override
    {
        // GDAL gives a block's offset only when the file holds the block.
        QuietGdal quiet;
        const auto [across, down] = blocksAcrossAndDown();
        long long missing = 0;
        char name[64];
        for (int y = 0; y < down; ++y)
            for (int x = 0; x < across; ++x) {
                std::snprintf(name, sizeof name, "BLOCK_OFFSET_%d_%d", x, y);
                // A null offset means the TIFF holds no data for block (x, y), as in a sparse
                // file. The count covers every block of band 1.
                if (band()->GetMetadataItem(name, "TIFF") == nullptr) ++missing;
            }
        return missing;
    }

    bool readRows(int row, int rowCount, int count, int* cells, GdalReadFailure& failure) override
    {
        // The three overloads differ only in the buffer type GDAL converts the cells into: Int32,
        // Float32 or Float64.
        return read(row, rowCount, count, cells, GDT_Int32, failure);
    }
    bool readRows(int row, int rowCount, int count, float* cells, GdalReadFailure& failure) override
    {
        return read(row, rowCount, count, cells, GDT_Float32, failure);
    }
    bool readRows(int row, int rowCount, int count, double* cells, GdalReadFailure& failure) override
    {
        return read(row, rowCount, count, cells, GDT_Float64, failure);
    }

  private:
    GDALRasterBand* band() const { return dataset_->GetRasterBand(1); }

    std::pair<int, int> blocksAcrossAndDown() const
    {
        int width = 0;
        int height = 0;
        band()->GetBlockSize(&width, &height);
        if (width <= 0 || height <= 0) return {0, 0};
        // A ceiling division, worked in long long so the addition cannot overflow. For 1000
        // columns and 256-wide blocks: (1000 + 255) / 256 = 4 blocks across.
        return {int((cols() + (long long)width - 1) / width), int((rows() + (long long)height - 1) / height)};
    }

    bool read(int row, int rowCount, int count, void* cells, GDALDataType type, GdalReadFailure& failure)
    {
        {
            GdalFailureMessages messages(name_);
            // Reads columns 0 to count-1 of rows row to row+rowCount-1 into cells, packed row by
            // row. The messages are only those of this call.
            if (band()->RasterIO(GF_Read, 0, row, count, rowCount, cells, count, rowCount, type, 0, 0) == CE_None)
                return true;
            // The first requested row and the first read's messages stand unless a single block
            // read below pins the failure down.
            failure.row = row;
            failure.message = messages.text();
        }
        // A read of many blocks decodes them on other threads, whose
        // messages this thread does not see: the blocks of the rows are read
        // again here, one at a time, to tell which one fails and why.
        int width = 0;
        int height = 0;
        band()->GetBlockSize(&width, &height);
        if (width <= 0 || height <= 0) return false;
        // One block at the band's own cell type, with at least one byte per cell in case GDAL
        // gives a size of 0.
        std::vector<GByte> block(std::size_t(width) * std::size_t(height) *
                                 std::size_t(std::max(GDALGetDataTypeSizeBytes(band()->GetRasterDataType()), 1)));
        const int across = blocksAcrossAndDown().first;
        // These are the block rows that cover the requested rows. With row 300, rowCount 10 and
        // blocks 256 high, y runs from 300/256 = 1 to 309/256 = 1.
        for (int y = row / height; y <= (row + rowCount - 1) / height; ++y)
            for (int x = 0; x < across; ++x) {
                GdalFailureMessages messages(name_);
                if (band()->ReadBlock(x, y, block.data()) == CE_None) continue;
                // The failure is moved to the first row of the failing block: y = 1 with height
                // 256 gives row 256. Its message replaces the earlier one only when the block read
                // gave one.
                failure.row = y * height;
                if (!messages.text().empty()) failure.message = messages.text();
                return false;
            }
        // Every block read on its own, but the whole read failed: the row and message of the first
        // attempt are kept.
        return false;
    }
    // Null for a file read where it lies.
    std::unique_ptr<MemoryFile> memory_;
    std::string name_;
    Dataset dataset_;
};

// GDAL's message without the name of the file it opened.
std::string withoutName(std::string message, const std::string& name)
{
    for (const std::string& prefix : {name + ", ", name + ": ", name}) {
        // The empty-name check is needed: with an empty name the bare prefix would be found at 0
        // and erased as nothing, forever, and ", " would strip commas.
        for (std::size_t at = message.find(prefix); !name.empty() && at != std::string::npos; at = message.find(prefix))
            message.erase(at, prefix.size());
    }
    return message;
}

class RasterSink final : public GdalRasterSink {
  public:
    // integers picks Int32 cells, otherwise Float32. It must match the type the dataset was
    // created with, because writeRow converts the caller's row from that type.
    RasterSink(std::unique_ptr<MemoryFile> memory, Dataset dataset, int cols, bool integers)
        : memory_(std::move(memory)), dataset_(std::move(dataset)), cols_(cols), integers_(integers)
    {
    }
    ~RasterSink() override
    {
        // As in RasterSource, the dataset is closed before its in-memory file is unlinked.
        dataset_.reset();
        memory_.reset();
    }

    void setGeoTransform(const double transform[6]) override
    {
        QuietGdal quiet;
        double copy[6] = {transform[0], transform[1], transform[2], transform[3], transform[4], transform[5]};
        dataset_->SetGeoTransform(copy);
    }
    void setProjection(const std::string& wkt) override
    {
        QuietGdal quiet;
        dataset_->SetProjection(wkt.c_str());
    }
    void setNoDataValue(double value) override
    {
        QuietGdal quiet;
        dataset_->GetRasterBand(1)->SetNoDataValue(value);
    }

    bool writeRow(int row, const void* cells) override
    {
        QuietGdal quiet;
        // Writes one whole row of cols_ cells from the caller's buffer, which must hold cols_
        // values of the type integers_ selects.
        return dataset_->GetRasterBand(1)->RasterIO(GF_Write, 0, row, cols_, 1, const_cast<void*>(cells), cols_, 1,
                                                    integers_ ? GDT_Int32 : GDT_Float32, 0, 0) == CE_None;
    }

    bool buildOverviews(const char* resampling, const std::vector<int>& factors) override
    {
        QuietGdal quiet;
        std::vector<int> levels = factors;
        // Builds the overview levels in factors, as in {2, 4, 8}, with the named resampling. It
        // applies to all bands and gives no progress.
        return dataset_->BuildOverviews(resampling, int(levels.size()), levels.data(), 0, nullptr, nullptr,
                                        nullptr) == CE_None;
    }

    // Must be the last call that touches the dataset: afterwards dataset_ is null. Only bytes()
    // remains usable, since it reads the memory file.
    bool finish() override
    {
        QuietGdal quiet;
        dataset_->FlushCache();
        // The dataset is released and closed here rather than by the destructor, because closing
        // is where the GeoTIFF writer finishes the file. The reset just before means only a
        // failure while closing makes finish return false.
        GDALDataset* closing = dataset_.release();
        CPLErrorReset();
        GDALClose(GDALDataset::ToHandle(closing));
        return !(CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal);
    }

    std::string_view bytes() const override
    {
        vsi_l_offset length = 0;
        // With FALSE, GDAL keeps ownership of the buffer. The view stays valid only while this
        // sink and its memory file live and nothing more is written.
        GByte* bytes = VSIGetMemFileBuffer(memory_->name(), &length, FALSE);
        if (bytes == nullptr) return {};
        return std::string_view(reinterpret_cast<const char*>(bytes), std::size_t(length));
    }

  private:
    std::unique_ptr<MemoryFile> memory_;
    Dataset dataset_;
    int cols_;
    bool integers_;
};

class Module final : public GdalModule {
  public:
    // Every GDAL entry point goes through a Module, so preparing GDAL in its constructor gives all
    // of them registered drivers and the process-wide settings.
    Module() { prepareGdal(); }

    std::unique_ptr<GdalReferenceSystem> systemFromDefinition(const std::string& definition,
                                                              std::string& message) override
    {
        auto system = std::make_unique<ReferenceSystem>();
        QuietGdal quiet;
        // A definition is taken as text: GDAL opens no file and no URL for it.
        const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
        // Success needs both no error and a non-empty result, so input that parses to nothing
        // counts as unread.
        const bool read = system->system().SetFromUserInput(definition.c_str(), options) == OGRERR_NONE &&
                          !system->system().IsEmpty();
        // message is set whether or not the definition was read, to GDAL's last message after the
        // call. A definition read in part can come back with a system and a message.
        message = lastMessage();
        if (!read) return nullptr;
        return system;
    }

    std::unique_ptr<GdalReferenceSystem> systemFromProjectionFile(const std::string& text,
                                                                  std::string& message) override
    {
        auto system = std::make_unique<ReferenceSystem>();
        // The .prj text is split on CR and LF with no empty tokens, so Windows line ends and blank
        // lines give no empty lines to importFromESRI.
        CPLStringList lines(CSLTokenizeStringComplex(text.c_str(), "\r\n", FALSE, FALSE));
        QuietGdal quiet;
        const bool read = system->system().importFromESRI(lines.List()) == OGRERR_NONE && !system->system().IsEmpty();
        message = lastMessage();
        if (!read) return nullptr;
        return system;
    }

    std::unique_ptr<GdalReferenceSystem> systemFromWkt(const std::string& wkt) override
    {
        auto system = std::make_unique<ReferenceSystem>();
        // Traditional GIS order keeps x as easting or longitude and y as northing or latitude,
        // whatever axis order the WKT declares.
        system->system().SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        system->system().importFromWkt(wkt.c_str());
        return system;
    }

    std::unique_ptr<GdalRasterSource> openGeoTiff(std::string_view bytes, int threads, GdalOpenFailure& failure,
                                                  std::string& message) override
    {
        // The bytes must stay alive and unchanged for as long as the returned source lives,
        // because the in-memory file only points at them.
        auto memory = std::make_unique<MemoryFile>("in");
        // GDAL reads the bytes in place; the handle does not own them.
        VSILFILE* handle = VSIFileFromMemBuffer(memory->name(),
                                                reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                                vsi_l_offset(bytes.size()), FALSE);
        if (handle == nullptr) {
            failure = GdalOpenFailure::notHanded;
            return nullptr;
        }
        // Closing the handle does not remove the file: it stays under its /vsimem name until the
        // MemoryFile is destroyed, so Open below finds it.
        VSIFCloseL(handle);

        QuietGdal quiet;
        // Only the GTiff driver is offered, so bytes in any other format fail as notReadable.
        const char* const drivers[] = {"GTiff", nullptr};
        // A read of many blocks decodes them on that many threads; what it
        // gives does not depend on how many.
        const std::string threadOption = "NUM_THREADS=" + std::to_string(std::max(threads, 1));
        const char* const options[] = {threadOption.c_str(), nullptr};
        Dataset dataset(GDALDataset::Open(memory->name(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, options));
        if (!dataset) {
            failure = GdalOpenFailure::notReadable;
            message = lastMessage();
            return nullptr;
        }
        failure = GdalOpenFailure::none;
        // The name is copied before memory is moved. Reading memory->name() in the same call as
        // std::move(memory) would depend on argument evaluation order.
        const std::string name = memory->name();
        return std::make_unique<RasterSource>(std::move(memory), name, std::move(dataset));
    }

    std::unique_ptr<GdalRasterSource> openGeoTiffFile(const std::string& path, int threads, GdalOpenFailure& failure,
                                                      std::string& message) override
    {
        // A relative path is given as ./path, so that no name is taken for
        // one of GDAL's own syntaxes (GTIFF_DIR:, /vsi...).
        const std::string name = !path.empty() && path.front() == '/' ? path : "./" + path;
        QuietGdal quiet;
        const char* const drivers[] = {"GTiff", nullptr};
        const std::string threadOption = "NUM_THREADS=" + std::to_string(std::max(threads, 1));
        // The georeference of the file alone, as in memory: no world file
        // or other file beside it is taken.
        const char* const options[] = {threadOption.c_str(), "GEOREF_SOURCES=INTERNAL", nullptr};
        // The files beside it, as GDAL would list the folder: the file
        // alone, so that GDAL looks for no sidecar, overview or mask file
        // (a list that names none would have it look on disk).
        const std::size_t slash = name.rfind('/');
        // For "data/a.tif", name is "./data/a.tif" and own is "a.tif".
        const std::string own = slash == std::string::npos ? name : name.substr(slash + 1);
        const char* const siblings[] = {own.c_str(), nullptr};
        Dataset dataset(GDALDataset::Open(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, options,
                                          siblings));
        if (!dataset) {
            failure = GdalOpenFailure::notReadable;
            message = withoutName(lastMessage(), name);
            return nullptr;
        }
        failure = GdalOpenFailure::none;
        // A null memory file: the dataset reads the path on disk.
        return std::make_unique<RasterSource>(nullptr, name, std::move(dataset));
    }

    std::unique_ptr<GdalRasterSink> createGeoTiff(int cols, int rows, bool integers,
                                                  const std::vector<std::string>& options, int& error) override
    {
        auto memory = std::make_unique<MemoryFile>("out");
        QuietGdal quiet;
        // The driver is looked up inside the quiet guard, so a missing GTiff driver is reported
        // only through error.
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        if (driver == nullptr) {
            error = ENOSYS;
            return nullptr;
        }
        // options are GDAL creation options such as "COMPRESS=DEFLATE". The list points into the
        // caller's strings, which outlive the Create call, and ends with the null GDAL needs.
        std::vector<const char*> list;
        for (const std::string& option : options)
            list.push_back(option.c_str());
        list.push_back(nullptr);
        // A single band of Int32 or Float32 on a cols by rows grid, written into the in-memory
        // file.
        Dataset dataset(driver->Create(memory->name(), cols, rows, 1, integers ? GDT_Int32 : GDT_Float32,
                                       const_cast<char**>(list.data())));
        if (!dataset) {
            error = EIO;
            return nullptr;
        }
        error = 0;
        return std::make_unique<RasterSink>(std::move(memory), std::move(dataset), cols, integers);
    }

    // A raster with at least one band wins over a vector reading of the same file. message is
    // filled only when neither reading gives anything.
    GdalFileKind fileKind(const std::string& path, std::string& message) override
    {
        GdalFailureMessages messages(path);
        // With no driver list, every registered driver may claim the file.
        Dataset raster(GDALDataset::Open(openName(path).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (raster && raster->GetRasterCount() > 0) return GdalFileKind::raster;
        Dataset vector(GDALDataset::Open(openName(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (vector && vector->GetLayerCount() > 0) return GdalFileKind::vector;
        message = messages.text();
        return GdalFileKind::none;
    }

    bool describeRaster(const std::string& path, GdalRasterDescription& description, std::string& message) override
    {
        GdalFailureMessages messages(path);
        // The category names of a GeoTIFF live in GDAL's sidecar file.
        // GDAL reads it when the names are first asked for: the setting
        // holds on this thread until the dataset is closed.
        struct PamOnThisThread {
            // The thread-local setting overrides the process-wide NO set in prepareGdal, on this
            // thread only, and is cleared again when the guard ends.
            PamOnThisThread() { CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "YES"); }
            ~PamOnThisThread() { CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr); }
        } pam;
        Dataset dataset(GDALDataset::Open(openName(path).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!dataset || dataset->GetRasterCount() < 1) {
            message = dataset ? std::string("no raster band") : messages.text();
            return false;
        }
        description.driver = dataset->GetDriver() != nullptr ? dataset->GetDriver()->GetDescription() : "";
        description.cols = dataset->GetRasterXSize();
        description.rows = dataset->GetRasterYSize();
        description.bands = dataset->GetRasterCount();
        description.hasTransform = dataset->GetGeoTransform(description.transform) == CE_None;
        // WKT2_2019 is exported together with the geographic and projected flags.
        if (const OGRSpatialReference* system = dataset->GetSpatialRef(); system != nullptr && !system->IsEmpty()) {
            char* wkt = nullptr;
            const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
            if (system->exportToWkt(&wkt, options) == OGRERR_NONE && wkt != nullptr) description.wkt = wkt;
            CPLFree(wkt);
            description.geographic = system->IsGeographic();
            description.projected = system->IsProjected();
            if (description.projected) {
                const char* unit = nullptr;
                // GetLinearUnits returns the size of the unit in metres and names it through unit.
                // A system that is not projected leaves both fields as they were.
                description.linearUnits = system->GetLinearUnits(&unit);
                description.linearUnitName = unit != nullptr ? unit : "";
            }
        }
        GDALRasterBand* band = dataset->GetRasterBand(1);
        int hasNoData = 0;
        const double noData = band->GetNoDataValue(&hasNoData);
        if (hasNoData) description.noData = noData;
        const GDALDataType type = band->GetRasterDataType();
        // Complex integer types do not count as integers.
        description.integers = GDALDataTypeIsInteger(type) && !GDALDataTypeIsComplex(type);
        // GDAL's list of category names ends at a null entry; index i is the name of cell value i.
        if (char** names = band->GetCategoryNames(); names != nullptr)
            for (int i = 0; names[i] != nullptr; ++i)
                description.categories.emplace_back(names[i]);
        if (const GDALColorTable* table = band->GetColorTable(); table != nullptr)
            for (int i = 0; i < table->GetColorEntryCount(); ++i) {
                GDALColorEntry entry;
                // GetColorEntryAsRGB converts each palette entry to RGBA, whatever interpretation
                // the palette uses. c4 is alpha.
                table->GetColorEntryAsRGB(i, &entry);
                description.colours.push_back({entry.c1, entry.c2, entry.c3, entry.c4});
            }
        return true;
    }

    bool readRaster(const std::string& path, std::vector<double>& cells, std::vector<unsigned char>& valid,
                    std::string& message) override
    {
        GdalFailureMessages messages(path);
        Dataset dataset(GDALDataset::Open(openName(path).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!dataset || dataset->GetRasterCount() < 1) {
            message = dataset ? std::string("no raster band") : messages.text();
            return false;
        }
        // Band 1 at its full size, with no-data and mask applied.
        return readBand(*dataset, cells, valid, message, messages);
    }

    bool warpRaster(const std::string& path, const GdalGrid& grid, const std::string& resampling,
                    std::vector<double>& cells, std::vector<unsigned char>& valid, std::string& message) override
    {
        GdalFailureMessages messages(path);
        Dataset source(GDALDataset::Open(openName(path).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        if (!source || source->GetRasterCount() < 1) {
            message = source ? std::string("no raster band") : messages.text();
            return false;
        }
        const double west = grid.transform[0];
        const double north = grid.transform[3];
        const double east = west + grid.cols * grid.transform[1];
        // The extent comes from the grid's origin and cell sizes. The rotation terms 2 and 4 are
        // not used. For west 1000, cell 30 and 10 columns, east is 1300; for north 5000,
        // transform[5] of -30 and 4 rows, south is 4880.
        const double south = north + grid.rows * grid.transform[5];
        CPLStringList arguments;
        // gdalwarp's arguments ask for an in-memory Float64 result on exactly the target grid.
        // Cells with no source data are set to NaN, which the loop below marks invalid.
        for (const std::string& argument :
             {std::string("-of"), std::string("MEM"), std::string("-t_srs"),
              grid.wkt, std::string("-te"), number(west), number(south), number(east), number(north),
              std::string("-ts"), std::to_string(grid.cols), std::to_string(grid.rows), std::string("-r"), resampling,
              std::string("-ot"), std::string("Float64"), std::string("-dstnodata"), std::string("nan")})
            arguments.AddString(argument.c_str());
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(arguments.List(), nullptr);
        if (options == nullptr) {
            message = messages.text();
            return false;
        }
        GDALDatasetH sources[] = {GDALDataset::ToHandle(source.get())};
        int usageError = 0;
        Dataset warped(GDALDataset::FromHandle(GDALWarp("", nullptr, 1, sources, options, &usageError)));
        GDALWarpAppOptionsFree(options);
        if (!warped) {
            message = messages.text();
            return false;
        }
        if (!readBand(*warped, cells, valid, message, messages)) return false;
        // NaN cells are invalid on top of readBand's no-data and mask rules, because the
        // destination no-data value is NaN.
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (std::isnan(cells[i])) valid[i] = 0;
        return true;
    }

    bool rasterizeLayer(const std::string& path, const std::string& layer, const GdalGrid& grid,
                        std::vector<unsigned char>& burnt, std::string& message) override
    {
        GdalFailureMessages messages(path);
        Dataset source(GDALDataset::Open(openName(path).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (!source || source->GetLayerCount() < 1) {
            message = source ? std::string("no layer") : messages.text();
            return false;
        }
        std::string layerName = layer;
        // An empty layer name means the first layer. A name that is given must exist in the
        // source.
        if (layerName.empty()) layerName = source->GetLayer(0)->GetName();
        else if (source->GetLayerByName(layerName.c_str()) == nullptr) {
            message = "no layer named " + layerName;
            return false;
        }
        Dataset target = memoryGrid(grid, GDT_Byte);
        if (!target) {
            message = messages.text();
            return false;
        }
        CPLStringList arguments;
        // Every feature of the layer burns the value 1 into the zero-filled grid, so burnt ends
        // with 1 where a feature falls and 0 elsewhere, row by row.
        for (const char* argument : {"-burn", "1", "-l"})
            arguments.AddString(argument);
        arguments.AddString(layerName.c_str());
        GDALRasterizeOptions* options = GDALRasterizeOptionsNew(arguments.List(), nullptr);
        if (options == nullptr) {
            message = messages.text();
            return false;
        }
        int usageError = 0;
        // With a target dataset given, GDALRasterize draws into it and returns it, so done is only
        // a success marker and is not closed.
        GDALDatasetH done = GDALRasterize(nullptr, GDALDataset::ToHandle(target.get()),
                                          GDALDataset::ToHandle(source.get()), options, &usageError);
        GDALRasterizeOptionsFree(options);
        if (done == nullptr) {
            message = messages.text();
            return false;
        }
        burnt.assign(std::size_t(grid.cols) * grid.rows, 0);
        if (target->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, grid.cols, grid.rows, burnt.data(), grid.cols,
                                               grid.rows, GDT_Byte, 0, 0) != CE_None) {
            message = messages.text();
            return false;
        }
        return true;
    }

    bool proximity(const GdalGrid& grid, const std::vector<unsigned char>& targets, std::vector<double>& distances,
                   std::string& message) override
    {
        // Messages come from GDAL's in-memory work, not from a file, so "proximity" is just the
        // name the collector strips.
        GdalFailureMessages messages("proximity");
        Dataset source = memoryGrid(grid, GDT_Byte);
        Dataset target = memoryGrid(grid, GDT_Float32);
        // targets must hold exactly cols times rows values, row by row; any other size fails.
        if (!source || !target || targets.size() != std::size_t(grid.cols) * grid.rows) {
            message = messages.text();
            return false;
        }
        std::vector<unsigned char> values(targets.begin(), targets.end());
        // Every non-zero target becomes 1, which VALUES=1 below names as the target value.
        for (unsigned char& value : values)
            value = value != 0 ? 1 : 0;
        if (source->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, grid.cols, grid.rows, values.data(), grid.cols,
                                               grid.rows, GDT_Byte, 0, 0) != CE_None) {
            message = messages.text();
            return false;
        }
        // DISTUNITS=GEO measures in the grid's georeferenced units, through its transform, not in
        // cells. Each cell gets the distance to the nearest target.
        const char* const options[] = {"VALUES=1", "DISTUNITS=GEO", nullptr};
        if (GDALComputeProximity(source->GetRasterBand(1), target->GetRasterBand(1), const_cast<char**>(options),
                                 nullptr, nullptr) != CE_None) {
            message = messages.text();
            return false;
        }
        // The Float32 distances are read back widened to double.
        distances.assign(std::size_t(grid.cols) * grid.rows, 0.0);
        if (target->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, grid.cols, grid.rows, distances.data(), grid.cols,
                                               grid.rows, GDT_Float64, 0, 0) != CE_None) {
            message = messages.text();
            return false;
        }
        return true;
    }

  private:
    // A path as GDAL is to open it: a relative one as ./path, so that no
    // name is taken for one of GDAL's own syntaxes.
    static std::string openName(const std::string& path)
    {
        // "a.tif" is opened as "./a.tif", while "/data/a.tif" stays as it is.
        return !path.empty() && path.front() == '/' ? path : "./" + path;
    }

    static std::string number(double value)
    {
        char text[64];
        // %.17g writes enough digits for the text to read back as the same double, so the warp
        // extent matches the grid exactly.
        std::snprintf(text, sizeof text, "%.17g", value);
        return text;
    }

    // A dataset of one band in memory on grid, of type, filled with 0.
    static Dataset memoryGrid(const GdalGrid& grid, GDALDataType type)
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MEM");
        if (driver == nullptr) return nullptr;
        // The MEM driver needs no file name; the dataset lives only in memory and goes when its
        // Dataset is destroyed.
        Dataset dataset(driver->Create("", grid.cols, grid.rows, 1, type, nullptr));
        if (!dataset) return nullptr;
        double transform[6];
        std::copy(grid.transform, grid.transform + 6, transform);
        dataset->SetGeoTransform(transform);
        // A grid without WKT gets a transform but no reference system.
        if (!grid.wkt.empty()) dataset->SetProjection(grid.wkt.c_str());
        return dataset;
    }

    static bool readBand(GDALDataset& dataset, std::vector<double>& cells, std::vector<unsigned char>& valid,
                         std::string& message, const GdalFailureMessages& messages)
    {
        const int cols = dataset.GetRasterXSize();
        const int rows = dataset.GetRasterYSize();
        GDALRasterBand* band = dataset.GetRasterBand(1);
        // Every cell starts as valid. The no-data value and then the mask can only clear cells.
        cells.assign(std::size_t(cols) * rows, 0.0);
        valid.assign(std::size_t(cols) * rows, 1);
        if (band->RasterIO(GF_Read, 0, 0, cols, rows, cells.data(), cols, rows, GDT_Float64, 0, 0) != CE_None) {
            message = messages.text();
            return false;
        }
        int hasNoData = 0;
        const double noData = band->GetNoDataValue(&hasNoData);
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (hasNoData && (cells[i] == noData || (std::isnan(noData) && std::isnan(cells[i])))) valid[i] = 0;
        // A mask of its own (not the one GDAL derives from the no-data
        // value, nor "all valid") also says where there is no data.
        const int flags = band->GetMaskFlags();
        // Only a real mask band is read. A mask GDAL derives from the no-data value was handled
        // above, and an all-valid mask would clear nothing.
        if ((flags & (GMF_ALL_VALID | GMF_NODATA)) == 0) {
            std::vector<unsigned char> mask(cells.size(), 0);
            if (band->GetMaskBand()->RasterIO(GF_Read, 0, 0, cols, rows, mask.data(), cols, rows, GDT_Byte, 0, 0) !=
                CE_None) {
                message = messages.text();
                return false;
            }
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (mask[i] == 0) valid[i] = 0;
        }
        return true;
    }
};

} // namespace

} // namespace orvane

// The module's one entry point, looked up by name when it is loaded.
extern "C" __attribute__((visibility("default"))) orvane::GdalModule* orvaneGdalModule(int interfaceVersion)
{
    // A core built against another interface version gets null, not a module whose methods it
    // would call wrongly.
    if (interfaceVersion != orvane::GdalModule::interfaceVersion) return nullptr;
    // One Module serves the whole process. It is built on the first call, which is also when GDAL
    // is prepared.
    static orvane::Module module;
    return &module;
}
