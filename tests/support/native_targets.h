// Targets for the native build: files in memory through the icon code, and
// real files through the exports with the POSIX file layer.
#pragma once

#include "host_result.h"
#include "image_read.h"
#include "memory_files.h"
#include "read_end_name.h"
#include "recorder.h"
#include "size_query.h"
#include "target.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace icotest
{

// Calls fn with the icon code's entry choice for a plug-in's pick, as a
// compile-time constant: the one place a new choice is added for the tests.
template <class Fn> auto with_choice(Pick pick, Fn fn)
{
    using icon::EntryChoice;
    switch (pick) {
    case Pick::First:
        return fn(std::integral_constant<EntryChoice, EntryChoice::First>());
    case Pick::Nearest32:
        break;
    }
    return fn(std::integral_constant<EntryChoice, EntryChoice::Nearest32>());
}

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
        size_end =
            with_choice(pick, [&](auto c) { return icon::get_size<decltype(c)::value>(files, path.c_str(), *size); });
        return icon::host_result(size_end);
    }
    HostWord exec(const std::string &path, const ExecCallbacks *cb) override
    {
        exec_end = with_choice(pick, [&](auto c) { return icon::exec<decltype(c)::value>(files, path.c_str(), *cb); });
        return icon::host_result(exec_end);
    }
    // Why the last call of each operation ended, which the host sees only as 1 or 0.
    icon::ReadEnd size_end = icon::ReadEnd::Read, exec_end = icon::ReadEnd::Read;
    bool closed(const std::string &) override { return files.all_closed(); }
};

// Reads that the whole image read, or size query, of a file makes when no
// read returns more than largest_read bytes.
inline int reads_made(Pick pick, const Bytes &file, uint32_t largest_read, bool size_query)
{
    MemoryTarget t(pick);
    t.files.largest_read = largest_read;
    const std::string path = t.put("f.ico", file);
    SizeRecord rec;
    if (size_query)
        (void)t.get_size(path, &rec);
    else
        (void)t.exec(path, &kIgnoringCallbacks);
    return t.files.reads;
}

// After a failed read the reader must not read again, and must close the file.
inline std::string after_failed_read(const MemoryFiles &files, int failing)
{
    std::string out;
    if (files.reads != failing + 1)
        out += "reads: have " + std::to_string(files.reads) + ", want " + std::to_string(failing + 1) + "; ";
    if (!files.all_closed())
        out += "file left open; ";
    return out;
}

// The image read of a file whose read number `failing` (one that the whole
// read makes) fails: result 0, the model's calls up to where the read stopped
// and none when the first read fails. Sets *calls, if given, to the number made.
inline std::string failed_exec(Pick pick, const Bytes &file, uint32_t largest_read, int failing,
                               size_t *calls = nullptr)
{
    MemoryTarget t(pick);
    t.files.largest_read = largest_read;
    t.files.failing_read = failing;
    const std::string path = t.put("f.ico", file);
    const Delivery have = record_exec(
        file, [&](const ExecCallbacks *cb) { return t.exec(path, cb); }, false, pick);
    Delivery want = model_exec(file, pick);
    want.result = 0;
    want.fitted = false; // a fitted image is read whole before its first callback
    want.calls.resize(failing == 0 ? 0 : std::min(have.calls.size(), want.calls.size()));
    if (calls)
        *calls = have.calls.size();
    return compare(have, want) + after_failed_read(t.files, failing);
}

// The size query likewise: result 0, and the record as the host left it.
inline std::string failed_size(Pick pick, const Bytes &file, uint32_t largest_read, int failing)
{
    MemoryTarget t(pick);
    t.files.largest_read = largest_read;
    t.files.failing_read = failing;
    SizeRecord rec, before;
    std::memset(&rec, 0xFF, sizeof rec);
    before = rec;
    const HostWord result = t.get_size(t.put("f.ico", file), &rec);
    std::string out;
    if (result != 0)
        out += "result: have " + std::to_string(result) + ", want 0; ";
    if (std::memcmp(&rec, &before, sizeof rec) != 0)
        out += "record: have " + describe(size_of(rec)) + ", want it untouched; ";
    return out + after_failed_read(t.files, failing);
}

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
