// Targets for the native build: files in memory through the icon code, and
// real files through the exports with the POSIX file layer.
#pragma once

#include "image_read.h"
#include "memory_files.h"
#include "size_query.h"
#include "target.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace icotest
{

class MemoryTarget : public Target
{
  public:
    explicit MemoryTarget(Pick p = Pick::First) { pick = p; }
    MemoryFiles files;

    std::string put(const std::string &name, const Bytes &data) override
    {
        files.files[name] = data;
        return name;
    }
    std::string missing_path() override { return "no such file.ico"; }
    HostWord get_size(const std::string &path, SizeRecord *size) override
    {
        return icon::host_result(pick == Pick::First
                                     ? icon::get_size<icon::EntryChoice::First>(files, path.c_str(), *size)
                                     : icon::get_size<icon::EntryChoice::Nearest32>(files, path.c_str(), *size));
    }
    HostWord exec(const std::string &path, const ExecCallbacks *cb) override
    {
        return icon::host_result(pick == Pick::First
                                     ? icon::exec<icon::EntryChoice::First>(files, path.c_str(), *cb)
                                     : icon::exec<icon::EntryChoice::Nearest32>(files, path.c_str(), *cb));
    }
    bool closed(const std::string &) override { return files.all_closed(); }
};

inline constexpr Pick kBothPicks[] = {Pick::First, Pick::Nearest32};

inline int open_descriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

class PosixTarget : public Target
{
  public:
    PosixTarget()
    {
        char tmpl[] = "/tmp/icoread-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        baseline_ = open_descriptors();
    }
    ~PosixTarget() override
    {
        for (const std::string &p : paths_)
            std::remove(p.c_str());
        rmdir(dir_.c_str());
    }
    std::string put(const std::string &name, const Bytes &data) override
    {
        std::string path = dir_ + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!data.empty())
            std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        paths_.push_back(path);
        return path;
    }
    std::string missing_path() override { return dir_ + "/missing.ico"; }
    HostWord get_size(const std::string &path, SizeRecord *size) override
    {
        return ReadFileGetSize(7, path.c_str(), size);
    }
    HostWord exec(const std::string &path, const ExecCallbacks *cb) override
    {
        return ReadFileExec(7, path.c_str(), 1, 2, 3, cb);
    }
    bool closed(const std::string &) override { return open_descriptors() == baseline_; }

  private:
    std::string dir_;
    std::vector<std::string> paths_;
    int baseline_ = 0;
};

} // namespace icotest
