// Files in memory for the icon code, counting every call, able to hand out
// reads in small pieces or fail one of them.
#pragma once

#include "icon_builder.h"
#include "icon_file.h"

#include <cstring>
#include <map>
#include <string>

namespace icotest {

struct MemoryFiles {
    std::map<std::string, Bytes> files;
    int opens = 0, reads = 0, closes = 0;
    int bad_closes = 0;            // closes of a handle that is not open
    uint32_t largest_read = ~0u;   // most bytes one read returns
    int failing_read = -1;         // this read (counted from 0) returns -1
    std::map<int32_t, std::pair<const Bytes *, size_t>> open_files;
    int32_t next_handle = 100;

    IconFileOps ops() { return IconFileOps{this, &open_cb, &read_cb, &close_cb}; }
    int calls() const { return opens + reads + closes; }
    bool all_closed() const { return open_files.empty() && bad_closes == 0; }

private:
    static MemoryFiles *self(void *ctx) { return static_cast<MemoryFiles *>(ctx); }

    static int32_t open_cb(void *ctx, const char *path)
    {
        MemoryFiles *m = self(ctx);
        m->opens++;
        auto it = m->files.find(path);
        if (it == m->files.end())
            return ICON_NO_FILE;
        int32_t h = m->next_handle++;
        m->open_files[h] = {&it->second, 0};
        return h;
    }

    static int32_t read_cb(void *ctx, int32_t file, void *buf, uint32_t count)
    {
        MemoryFiles *m = self(ctx);
        int index = m->reads++;
        auto it = m->open_files.find(file);
        if (it == m->open_files.end() || index == m->failing_read)
            return -1;
        const Bytes &data = *it->second.first;
        size_t &pos = it->second.second;
        size_t n = pos < data.size() ? data.size() - pos : 0;
        if (n > count)
            n = count;
        if (n > m->largest_read)
            n = m->largest_read;
        if (n)
            std::memcpy(buf, data.data() + pos, n);
        pos += n;
        return int32_t(n);
    }

    static void close_cb(void *ctx, int32_t file)
    {
        MemoryFiles *m = self(ctx);
        m->closes++;
        if (m->open_files.erase(file) == 0)
            m->bad_closes++;
    }
};

} // namespace icotest
