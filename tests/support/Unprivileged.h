#pragma once

// Acting as a user whom file permissions hold: the tests' own user, or, when
// the tests run as root (whom a read-only file does not stop), nobody.

#include <sys/types.h>

#include <string>
#include <vector>

// For as long as it lives, the process's effective user and group are
// nobody's, without supplementary groups, when it runs as root; otherwise it
// changes nothing.
class UnprivilegedScope {
public:
    UnprivilegedScope();
    ~UnprivilegedScope();
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    // Whom the process acts as meanwhile.
    static uid_t Uid();
    static gid_t Gid();

private:
    bool m_bSwitched = false;
    std::vector<gid_t> m_groups;
};

// The words that run a child process as that user: setpriv's, in front of
// its command line, when the tests run as root; none otherwise.
std::vector<std::string> UnprivilegedCommand();
