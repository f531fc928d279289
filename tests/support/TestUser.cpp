#include "tests/support/TestUser.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zaz::test {

namespace {

// Runs a program to its end, without a shell and without an application object; true on exit 0.
bool runToEnd(const QList<QByteArray>& arguments) {
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// Two tests creating the user at the same moment can each write it with an id of its own, so
// they take turns: the lock is a BSD lock on the user database, which useradd's own locks leave
// alone.
const passwd* testUser() {
    const int users = ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    if (users >= 0)
        ::flock(users, LOCK_EX);
    const passwd* user = ::getpwnam(kTestUser);
    if (!user && runToEnd({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                           "/usr/sbin/nologin", kTestUser}))
        user = ::getpwnam(kTestUser);
    if (users >= 0)
        ::close(users);
    return user;
}

QList<QByteArray> asTestUser(const passwd& user) {
    // A new user drops the signal that ends the server with the test; setpriv sets it again.
    return {"setpriv", "--reuid=" + QByteArray::number(user.pw_uid),
            "--regid=" + QByteArray::number(user.pw_gid), "--clear-groups", "--pdeathsig=TERM"};
}

} // namespace zaz::test
