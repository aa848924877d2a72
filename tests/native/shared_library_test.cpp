// The native shared libraries as a host loads them: dlopen, the bare names,
// and both reading exports on real files, for each plug-in's entry choice.
#include "native_targets.h"
#include "shared_checks.h"

#include <dlfcn.h>

using namespace icotest;

namespace
{

// Real files through a shared library's exports.
class SharedLibraryTarget : public PosixTarget
{
  public:
    SharedLibraryTarget(void *lib, Pick p)
        : get_size_(reinterpret_cast<ReadFileGetSizeFn>(dlsym(lib, "ReadFileGetSize"))),
          exec_(reinterpret_cast<ReadFileExecFn>(dlsym(lib, "ReadFileExec")))
    {
        pick = p;
    }
    bool resolved() const { return get_size_ && exec_; }
    HostWord get_size(const std::string &path, SizeRecord *size) override { return get_size_(0, path.c_str(), size); }
    HostWord exec(const std::string &path, const ExecCallbacks *cb) override
    {
        return exec_(0, path.c_str(), 0, 0, 0, cb);
    }

  private:
    ReadFileGetSizeFn get_size_;
    ReadFileExecFn exec_;
};

} // namespace

TEST(SharedLibrary, LoadsByBareNamesAndReads)
{
    for (const PluginInfo &plugin : kPluginList) {
        const std::string path = std::string(ICOREAD_SHARED_LIBRARY_DIR) + "/lib" + plugin.name + ".so";
        const Pick pick = plugin.pick;
        SCOPED_TRACE(path);
        void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        for (const char *name : {"ReadFileInfo", "ReadFileGetSize", "ReadFileExec", "ReadFileInit", "ReadFileDllInfo"})
            EXPECT_NE(dlsym(lib, name), nullptr) << name;
        // Only the five: the reader's own functions, icon::exec<choice, SystemFiles> among them, stay inside.
        for (const char *hidden :
             {"_ZN4icon4execILNS_11EntryChoiceE0ENS_11SystemFilesEEENS_7ReadEndERT0_PKcRK13ExecCallbacks",
              "_ZN4icon4execILNS_11EntryChoiceE1ENS_11SystemFilesEEENS_7ReadEndERT0_PKcRK13ExecCallbacks"})
            EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
        {
            SharedLibraryTarget t(lib, pick);
            ASSERT_TRUE(t.resolved());
            check_exec_fixtures(t);
            check_choice_cases(t);
        }
        EXPECT_EQ(dlclose(lib), 0);
    }
}
