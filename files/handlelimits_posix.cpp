// The handles a run may hold (handlelimits.h), raised where the system allows. The replaced
// songs' last handles are closed on the run's ClosingThreads (runthreads.h).

#include "posix_p.h"

#include <sys/resource.h>
#include <unistd.h>

namespace safefile {

int songsAGroupMayHold(int wanted)
{
    // Where the system's first limit (often 1,024) is lower than its last, as many as full
    // groups need.
    struct rlimit limit;
    if (sys().getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(handles::ForFullGroups)) {
        struct rlimit raised = limit;
        raised.rlim_cur = qMin<rlim_t>(limit.rlim_max, handles::ForFullGroups);
        if (raised.rlim_cur > limit.rlim_cur && sys().setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const int allowed = limit.rlim_cur == RLIM_INFINITY
                            ? handles::ForFullGroups
                            : int(qMin<rlim_t>(limit.rlim_cur, handles::ForFullGroups));
    return handles::songsAGroupMayHold(allowed, wanted);
}

} // namespace safefile
