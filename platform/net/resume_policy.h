#pragma once

#include "platform/base/result.h"

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace platform::net {

// How a download that the network cut short is taken up again: at most
// max_resumes further requests, the first after first_wait and each next one
// after twice the wait before it, so that a short outage is ridden out
// without hammering a server that is struggling.
struct ResumePolicy {
    int max_resumes = 5;
    std::chrono::milliseconds first_wait{1000};

    // The wait before the given resume, counted from 1.
    std::chrono::milliseconds wait_before(int resume) const;

    // The one decision for bytes the network cut short, on one connection or
    // in a piece: the wait before the given resume (counted from 1), or, past
    // max_resumes, the failure that gives the download up. The last request
    // stopped at byte `stopped_at` (of `total`, when known), for `why`.
    [[nodiscard]] base::Result<std::chrono::milliseconds>
    wait_or_give_up(int resume, qint64 stopped_at, qint64 total, const QString& why) const;
};

// Process-wide; set before any download starts (tests shorten the waits).
void set_resume_policy(const ResumePolicy& policy);
ResumePolicy resume_policy();

} // namespace platform::net
