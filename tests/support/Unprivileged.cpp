/*
 * Lowers the effective user and group from root to 65534 for the length of a scope, or builds a
 * setpriv prefix that does the same for a child process.
 */
#include "support/Unprivileged.h"

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

} // namespace

UnprivilegedScope::UnprivilegedScope()
{
    if (::geteuid() != 0)
        return;
    m_groups.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
    m_groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(m_groups.size()), m_groups.data())));
    // The group first, while the process may still change it.
    m_bSwitched = ::setgroups(0, nullptr) == 0 && ::setegid(kNogroup) == 0 && ::seteuid(kNobody) == 0;
    EXPECT_TRUE(m_bSwitched) << "cannot act as nobody";
}

UnprivilegedScope::~UnprivilegedScope()
{
    if (!m_bSwitched)
        return;
    // The user comes back first, since restoring the group and the supplementary groups needs
    // root's effective rights.
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
    EXPECT_EQ(::setgroups(m_groups.size(), m_groups.data()), 0);
}

uid_t UnprivilegedScope::Uid()
{
    // The real id stays 0 under seteuid, so the answer is the same inside and outside a live
    // scope.
    return ::getuid() == 0 ? kNobody : ::getuid();
}

gid_t UnprivilegedScope::Gid()
{
    return ::getuid() == 0 ? kNogroup : ::getgid();
}

std::vector<std::string> UnprivilegedCommand()
{
    if (::geteuid() != 0)
        return {};
    return { "/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNogroup),
        "--clear-groups", "--" };
}
