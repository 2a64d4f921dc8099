/*
 * Starts this same program again as a child, through /proc/self/exe with an option naming a
 * registered function, then waits for it and reports how it ended. On the child's side, main()
 * calls runRequestedChildFunction, which spots that option and runs the function from the
 * registry. Registrations must therefore exist before either side looks a name up.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vevodovaru::test
{
    namespace
    {
        const std::string childOption = "--ornvesk-child=";

        // A function-local static, so registrations made during static initialisation in other
        // files find the map already constructed.
        std::map<std::string, ChildFunction>& childFunctions()
        {
            static std::map<std::string, ChildFunction> functions;
            return functions;
        }
    }

    bool registerChildFunction (const char* name, ChildFunction function)
    {
        childFunctions()[name] = function;
        return true;
    }

    ChildOutcome runInChildProcess (const char* name, const std::vector<std::string>& environmentChanges)
    {
        const auto nameOf = [] (const std::string& change) { return change.substr (0, change.find ('=')); };
        std::vector<std::string> environment;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string variable (*entry);
            bool keep = true;

            // A change drops every inherited variable of the same name, whether set or bare: with
            // changes {"DISPLAY=:900", "HOME"}, both DISPLAY and HOME go, and only DISPLAY=:900 is
            // added back below.
            for (const auto& change : environmentChanges)
                if (nameOf (variable) == nameOf (change))
                    keep = false;

            if (keep)
                environment.push_back (variable);
        }

        for (const auto& change : environmentChanges)
            if (change.find ('=') != std::string::npos)
                environment.push_back (change);

        // Pointers into the strings of environment, which must not change until posix_spawn has
        // used them.
        std::vector<char*> envp;

        for (auto& variable : environment)
            envp.push_back (variable.data());

        envp.push_back (nullptr);

        std::string self = "/proc/self/exe";
        std::string option = childOption + name;
        char* argv[] = { self.data(), option.data(), nullptr };

        pid_t child = -1;
        ChildOutcome outcome;

        if (posix_spawn (&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            return outcome;

        int status = 0;

        // Retries when a signal interrupts the wait; any other failure returns the default
        // outcome, with exited false.
        while (waitpid (child, &status, 0) < 0)
            if (errno != EINTR)
                return outcome;

        outcome.exited = WIFEXITED (status);
        outcome.exitCode = outcome.exited ? WEXITSTATUS (status) : -1;
        outcome.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
        return outcome;
    }

    bool runRequestedChildFunction (int argc, char** argv, int& exitCode)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string argument (argv[i]);

            if (argument.compare (0, childOption.size(), childOption) != 0)
                continue;

            const auto found = childFunctions().find (argument.substr (childOption.size()));
            // An unregistered name still marks this process as a child, which then exits with 127.
            exitCode = found != childFunctions().end() ? found->second() : 127;
            return true;
        }

        return false;
    }
}
