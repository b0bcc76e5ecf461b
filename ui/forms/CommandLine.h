// The program's command line: what ParamStr reads, and the copy of it that
// Qt is given when the application object is made.
#pragma once

#include <string>
#include <vector>

// Qt's copy (Qt keeps pointers into it for its life and removes the options
// it knows) and the parameters ParamStr reads.
struct CommandLine {
    int qtArgc = 0;
    std::vector<std::string> qtStorage;
    std::vector<char*> qtArgv;
    std::vector<std::string> params;
};

// The one command line of the process.
CommandLine& ProgramCommandLine();
// The running program's file, from /proc, else the first parameter.
std::string ExecutablePath();

// The command line after Qt took its options: ParamStr(0) is the program.
int ParamCount();
std::string ParamStr(int index);
// Replaces what ParamStr reads (element 0 stands for the program); tests use
// it to start a form with another command line.
void SetCommandLine(std::vector<std::string> args);
