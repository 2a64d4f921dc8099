#pragma once

#include <string>
#include <vector>

namespace vevodovaru::test
{
    // Runs a function of this test program in a new process of the same program, for what a test
    // process cannot undo in itself: the framework opens its X connection once per process, so
    // "no display at all" needs a process that never had one. The child runs with the test
    // program's usual set-up (its own fresh HOME, the framework initialised) and the environment
    // changes given; its function's result is its exit code.
    struct ChildOutcome
    {
        bool exited = false;   // false: killed by a signal (a crash), or could not be started
        int exitCode = -1;
        int signal = 0;
    };

    using ChildFunction = int (*)();

    // Registers a function under a name; call at static initialisation.
    bool registerChildFunction (const char* name, ChildFunction function);

    // Each change sets a variable ("NAME=value") or, given a bare name, removes it.
    ChildOutcome runInChildProcess (const char* name, const std::vector<std::string>& environmentChanges);

    // For main(): runs the function a child was started for. Returns false when this process is
    // not such a child.
    bool runRequestedChildFunction (int argc, char** argv, int& exitCode);
}
