/*
 * Keeps the process-wide resume policy behind a mutex and works out its doubling waits.
 */
#include "platform/net/resume_policy.h"

#include <mutex>

namespace platform::net {

namespace {

std::mutex policy_mutex;
ResumePolicy current_policy;

} // namespace

std::chrono::milliseconds ResumePolicy::wait_before(int resume) const {
    // With first_wait at 1000 ms, resumes 1, 2 and 3 wait 1000, 2000 and 4000 ms.
    return first_wait * (1LL << (resume - 1));
}

void set_resume_policy(const ResumePolicy& policy) {
    const std::lock_guard lock(policy_mutex);
    current_policy = policy;
}

ResumePolicy resume_policy() {
    const std::lock_guard lock(policy_mutex);
    return current_policy;
}

} // namespace platform::net
