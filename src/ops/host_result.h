// What the host is told of a read: 1 for an image read or a size given, 0
// for every other end, whatever its reason.
#pragma once

#include "icoread.h"
#include "read_end.h"

namespace icon
{

constexpr HostWord host_result(ReadEnd end)
{
    return end == ReadEnd::Read ? 1 : 0;
}

} // namespace icon
