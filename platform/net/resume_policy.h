#pragma once

#include "platform/base/operation_error.h"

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
};

// Process-wide; set before any download starts (tests shorten the waits).
void set_resume_policy(const ResumePolicy& policy);
ResumePolicy resume_policy();

// Why a download was given up after `attempts` requests for the same bytes:
// the last one stopped at byte `stopped_at` (of `total`, when known), and
// `last_reason` says why.
base::Failure gave_up(qint64 stopped_at, qint64 total, int attempts, const QString& last_reason);

} // namespace platform::net
