// The runtime as the project's tools start it: no host, so no working file,
// log or trace of a run; every header written gets its ENVI header; the error
// texts are loaded so that a tool's messages read well.
#pragma once

#include <string>

// The configuration file the runtime will read, looked for in its own order
// (TELLURIX_INIT_DIR, windir, the installation's etc/tellurix/), so that a
// tool can say plainly that it is missing before the runtime raises.
std::string fdfToolConfigurationFile();

// Starts the runtime for theProcess; raises like the runtime when it cannot.
void fdfStartToolRuntime(const char *theProcess, const char *theBanner);
