// A way to run the two reading exports on files: in memory natively, or on
// real files through the loaded DLL.
#pragma once

#include "icon_builder.h"
#include "icon_model.h"
#include "icoread.h"

#include <string>

namespace icotest
{

class Target
{
  public:
    virtual ~Target() = default;
    // Stores a file and returns the path to pass to the exports.
    virtual std::string put(const std::string &name, const Bytes &data) = 0;
    virtual std::string missing_path() = 0;
    virtual HostWord get_size(const std::string &path, SizeRecord *size) = 0;
    virtual HostWord exec(const std::string &path, const ExecCallbacks *callbacks) = 0;
    // True when no call left the file open.
    virtual bool closed(const std::string &path) = 0;
    // The directory entry that the plug-in behind this target reads.
    Pick pick = Pick::First;
};

} // namespace icotest
