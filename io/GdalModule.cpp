#include "io/GdalModule.h"

#include "model/Error.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace orvane {

namespace {

std::atomic<GdalModule*> loaded{nullptr};

// The directory of the running program, with its final '/'; empty when the
// system does not tell it.
std::string programDirectory()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || std::size_t(length) >= path.size()) return {};
    path.resize(std::size_t(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The directory of the file that holds this code, with its final '/': the
// program, or a library loaded into another program (the Python package's
// extension); empty when the system does not tell it.
std::string codeDirectory()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&codeDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the module is looked for, in order: beside the library that holds
// this code when it is not the program, beside the program, where an
// installation puts it, and where the build made it (for the programs of
// the build tree, the tests among them).
std::vector<std::string> candidates()
{
    std::vector<std::string> files;
    if (const std::string directory = codeDirectory(); !directory.empty() && directory != programDirectory())
        files.push_back(directory + gdalModuleFile);
    if (const std::string directory = programDirectory(); !directory.empty()) {
        files.push_back(directory + gdalModuleFile);
        files.push_back(directory + "../lib/orvane/" + gdalModuleFile);
    }
#ifdef ORVANE_GDAL_MODULE_DIR
    files.push_back(std::string(ORVANE_GDAL_MODULE_DIR) + "/" + gdalModuleFile);
#endif
    return files;
}

// Loads the first module found; on a failure returns null with the reason.
GdalModule* load(std::string& reason)
{
    // The first found is the one loaded; when none is there, the dynamic
    // loader's own search (LD_LIBRARY_PATH, the system's directories).
    std::string file = gdalModuleFile;
    for (const std::string& candidate : candidates())
        if (::access(candidate.c_str(), F_OK) == 0) {
            file = candidate;
            break;
        }
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        reason = error != nullptr ? error : file + ": not loaded";
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(handle, gdalModuleFactory);
    if (symbol == nullptr) {
        const char* error = ::dlerror();
        reason = error != nullptr ? error : std::string("no symbol ") + gdalModuleFactory;
        return nullptr;
    }
    GdalModule* module = reinterpret_cast<GdalModuleFactory>(symbol)(GdalModule::interfaceVersion);
    if (module == nullptr)
        reason = format("the module is of another build (interface %d expected)", GdalModule::interfaceVersion);
    return module;
}

} // namespace

GdalModule& gdalModule()
{
    if (GdalModule* module = loaded.load(std::memory_order_acquire)) return *module;

    static std::mutex mutex;
    static std::string failure;
    std::lock_guard<std::mutex> lock(mutex);
    if (GdalModule* module = loaded.load(std::memory_order_acquire)) return *module;
    if (failure.empty()) {
        std::string reason;
        if (GdalModule* module = load(reason)) {
            loaded.store(module, std::memory_order_release);
            return *module;
        }
        failure = format("\n\n ERROR: the GDAL module %s, which GIS data need, cannot be loaded: %s\n",
                         gdalModuleFile, reason.c_str());
    }
    throw Error(failure);
}

bool gdalModuleLoaded() { return loaded.load(std::memory_order_acquire) != nullptr; }

} // namespace orvane
