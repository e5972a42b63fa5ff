#pragma once

// What each file system the layer meets offers, found out once for each (by the first call that
// needs it) and kept in one record until the run ends (RunMemory, runmemory.h) or a test makes
// the layer forget (forgetFileSystems). A
// call that fails for want of a feature is said about its own file system only: a FUSE mount
// without an exchange changes nothing for the songs on the local disk.

#ifndef _WIN32
#include <sys/types.h>

namespace safefile {

enum class Feature {
    Exchange,     // renameat2 RENAME_EXCHANGE: swap and check in one step
    NoReplace,    // renameat2 RENAME_NOREPLACE: a rename that takes only a free name
    HardLinks,    // link(): a second name, the no-replace rename of media without one
    UnnamedFiles, // O_TMPFILE: a new file has no name until it is whole
    NameByHandle, // linkat(AT_EMPTY_PATH): an unnamed file named by its handle, not through /proc
    Leases,       // F_SETLEASE: whether another program holds a file open can be told
    FlushAsWhole, // syncfs makes everything written to it durable (local media only)
};

enum class Offer : unsigned char { Unknown, Yes, No };

// What the file system of device is known to offer.
Offer offered(dev_t device, Feature feature);
// What a call found out.
void learned(dev_t device, Feature feature, bool offers);

} // namespace safefile
#endif
