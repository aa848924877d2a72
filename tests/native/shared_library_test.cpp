// The native shared library as a host loads it: dlopen, the bare names, one
// size query and one image read on a real file.
#include "native_targets.h"
#include "shared_checks.h"

#include <dlfcn.h>

using namespace icotest;

TEST(SharedLibrary, LoadsByBareNamesAndReads)
{
    void *lib = dlopen(ICOREAD_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto get_size = reinterpret_cast<ReadFileGetSizeFn>(dlsym(lib, "ReadFileGetSize"));
    auto exec = reinterpret_cast<ReadFileExecFn>(dlsym(lib, "ReadFileExec"));
    for (const char *name : {"ReadFileInfo", "ReadFileGetSize", "ReadFileExec", "ReadFileInit", "ReadFileDllInfo"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    // Only the five: the reader's own functions stay inside.
    EXPECT_EQ(dlsym(lib, "_ZN4icon4execINS_11SystemFilesEEENS_7ReadEndERT_PKcRK13ExecCallbacks"), nullptr);
    ASSERT_TRUE(get_size && exec);

    PosixTarget files; // only for its scratch folder
    Bytes file = icon_file(image_at_depth(8));
    const std::string path = files.put("so.ico", file);

    SizeRecord rec;
    EXPECT_EQ(get_size(0, path.c_str(), &rec), 1);
    EXPECT_TRUE(size_of(rec) == model_size(file))
        << "have " << describe(size_of(rec)) << ", want " << describe(model_size(file));
    Delivery d = record_exec(file, [&](const ExecCallbacks *cb) { return exec(0, path.c_str(), 0, 0, 0, cb); });
    EXPECT_EQ(compare(d, model_exec(file)), "");
    EXPECT_EQ(dlclose(lib), 0);
}
