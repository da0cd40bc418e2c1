// Runs pointed at one working or batch folder by mistake would share the
// host's working file, the log and the trace: one waits for the other.
#pragma once

#include <string>
#include <vector>

// Takes "Process.lock" in every folder of theFolders (each ending with its
// separator), in one order for every run so that two runs never wait for
// each other. A folder held by another run is waited for, saying so once on
// standard error; SIGTERM or SIGINT meanwhile ends the process with the
// interruption's exit status, touching no file: the files of that folder
// belong to the other run. A lock that cannot be made (a folder that cannot
// be written) is skipped: the run fails on that folder anyway.
void fdfLockRunFolders(const std::vector<std::string> &theFolders);

// Lets go of every folder this process holds: a process that hosts runs of
// the program in its own folders (the command tests) hands them over.
void fdfUnlockRunFolders();
