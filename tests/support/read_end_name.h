// Names of why a read ended, for failure messages. A switch with no default,
// so that a reason added to ReadEnd and not named here fails the build.
#pragma once

#include "read_end.h"

#include <string>

namespace icotest
{

inline std::string end_name(icon::ReadEnd e)
{
    using icon::ReadEnd;
    switch (e) {
    case ReadEnd::Read:
        return "Read";
    case ReadEnd::NotOpened:
        return "NotOpened";
    case ReadEnd::ReadFailed:
        return "ReadFailed";
    case ReadEnd::RefusedSize:
        return "RefusedSize";
    case ReadEnd::RefusedDepth:
        return "RefusedDepth";
    case ReadEnd::RefusedPng:
        return "RefusedPng";
    case ReadEnd::NotAnIcon:
        return "NotAnIcon";
    case ReadEnd::RefusedBitmap:
        return "RefusedBitmap";
    case ReadEnd::RefusedCompression:
        return "RefusedCompression";
    case ReadEnd::RefusedPngChunk:
        return "RefusedPngChunk";
    case ReadEnd::RefusedPngCritical:
        return "RefusedPngCritical";
    case ReadEnd::RefusedPngHeader:
        return "RefusedPngHeader";
    case ReadEnd::RefusedPngPalette:
        return "RefusedPngPalette";
    case ReadEnd::RefusedPngCrc:
        return "RefusedPngCrc";
    case ReadEnd::RefusedPngStream:
        return "RefusedPngStream";
    case ReadEnd::RefusedPngFilter:
        return "RefusedPngFilter";
    case ReadEnd::RefusedBmpHeader:
        return "RefusedBmpHeader";
    case ReadEnd::RefusedPicture:
        return "RefusedPicture";
    case ReadEnd::NoMemory:
        return "NoMemory";
    }
    return "ReadEnd " + std::to_string(int(e));
}

} // namespace icotest
