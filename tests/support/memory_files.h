// Files and memory for the icon code, counting every call, able to hand out
// reads in small pieces or fail one of them, and to refuse an allocation.
#pragma once

#include "file_layer.h"
#include "icon_builder.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace icotest
{

// A file layer for the icon code (see file_layer.h).
struct MemoryFiles {
    std::map<std::string, Bytes> files;
    int opens = 0, reads = 0, closes = 0;
    int bad_closes = 0;                      // closes of a handle that is not open
    int bad_releases = 0;                    // releases of a block not handed out
    uint32_t largest_read = ~0u;             // most bytes one read returns
    int failing_read = -1;                   // this read (counted from 0) returns -1
    int allocations = 0;                     // blocks handed out
    int failing_allocation = -1;             // this allocation (counted from 0) returns nullptr
    uint32_t largest_block = 0;              // bytes of the largest block asked for
    uint64_t live_bytes = 0, peak_bytes = 0; // in blocks handed out and not released, now and at the most
    std::map<void *, uint32_t> live_blocks;
    std::map<int32_t, std::pair<const Bytes *, size_t>> open_files;
    int32_t next_handle = 100;

    int calls() const { return opens + reads + closes; }
    bool all_closed() const
    {
        return open_files.empty() && bad_closes == 0 && live_blocks.empty() && bad_releases == 0;
    }

    icon::FileHandle open(const char *path)
    {
        opens++;
        auto it = files.find(path);
        if (it == files.end())
            return icon::kNoFile;
        int32_t h = next_handle++;
        open_files[h] = {&it->second, 0};
        return icon::FileHandle{h};
    }

    int32_t read(icon::FileHandle file, uint8_t *buf, uint32_t count)
    {
        int index = reads++;
        auto it = open_files.find(int32_t(file));
        if (it == open_files.end() || index == failing_read)
            return -1;
        const Bytes &data = *it->second.first;
        size_t &pos = it->second.second;
        size_t n = pos < data.size() ? data.size() - pos : 0;
        if (n > count)
            n = count;
        if (n > largest_read)
            n = largest_read;
        if (n)
            std::memcpy(buf, data.data() + pos, n);
        pos += n;
        return int32_t(n);
    }

    void *allocate(uint32_t bytes)
    {
        if (allocations++ == failing_allocation)
            return nullptr;
        largest_block = bytes > largest_block ? bytes : largest_block;
        void *p = std::malloc(bytes ? bytes : 1);
        live_blocks[p] = bytes;
        live_bytes += bytes;
        peak_bytes = live_bytes > peak_bytes ? live_bytes : peak_bytes;
        return p;
    }

    void release(void *block)
    {
        if (!block)
            return;
        const auto it = live_blocks.find(block);
        if (it == live_blocks.end()) {
            bad_releases++;
        } else {
            live_bytes -= it->second;
            live_blocks.erase(it);
        }
        std::free(block);
    }

    void close(icon::FileHandle file)
    {
        closes++;
        if (open_files.erase(int32_t(file)) == 0)
            bad_closes++;
    }
};

} // namespace icotest
