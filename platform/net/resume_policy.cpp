/*
 * Holds one policy for the process behind a mutex and turns a policy's numbers into a wait or a
 * failure; readers get a copy, so a later set_resume_policy() leaves a policy already in hand
 * unchanged.
 */
#include "platform/net/resume_policy.h"

#include <mutex>

namespace platform::net {

namespace {

std::mutex policy_mutex;
ResumePolicy current_policy;

} // namespace

std::chrono::milliseconds ResumePolicy::wait_before(int resume) const {
    // With a first_wait of 1000 ms, resume 1 waits 1000 ms, resume 2 waits 2000 and resume 5 waits
    // 16000. A resume below 1 would shift by a negative count, which is undefined.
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

base::Result<std::chrono::milliseconds> ResumePolicy::wait_or_give_up(int resume, qint64 stopped_at,
                                                                      qint64 total,
                                                                      const QString& why) const {
    // With max_resumes at 5, resume 5 still gets its wait and resume 6 fails.
    if (resume <= max_resumes)
        return wait_before(resume);
    // A negative total stands for an unknown size.
    const QString out_of = total >= 0 ? QStringLiteral(" of %1").arg(total) : QString();
    return base::Failure{.kind = base::FailureKind::download_cut_short,
                         .number = resume,
                         .detail = QStringLiteral("The transfer stopped at %1%2 bytes after %3 "
                                                  "attempts. The last one: %4")
                                       .arg(stopped_at)
                                       .arg(out_of)
                                       .arg(resume)
                                       .arg(why)};
}

} // namespace platform::net
