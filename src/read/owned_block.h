// Memory a reading operation takes from the system for one call. One owner
// per block, whose destructor gives it back, so that no refusal or early
// return of the operation can leak it.
#pragma once

#include "file_layer.h"

#include <stdint.h>

namespace icon
{

template <MemoryLayer Files> class OwnedBlock
{
  public:
    OwnedBlock(Files &files, uint32_t bytes) : files_(files), data_(static_cast<uint8_t *>(files.allocate(bytes))) {}
    ~OwnedBlock() { files_.release(data_); }
    OwnedBlock(const OwnedBlock &) = delete;
    OwnedBlock &operator=(const OwnedBlock &) = delete;

    // nullptr when the system had no memory to give.
    uint8_t *data() const { return data_; }

  private:
    Files &files_;
    uint8_t *const data_;
};

} // namespace icon
