// The progress of a run for a person who started it at a terminal: one line
// on the standard error the process started with, rewritten in place,
// alongside the working file the host reads. Nothing is written when that
// standard error is not a terminal, so hosts and logs never see it.
#pragma once

#include <cstdint>
#include <string>

// "\r 42 % PROCESS: TEXT", cut to the terminal's width. theText may be
// nullptr (the process name alone).
void fdfShowTerminalProgress(int thePercent, const char *theText);

// Ends an open progress line: with "100 % done" after a success, with a
// plain line end before an error's texts.
void fdfCloseTerminalProgress(bool theSuccess);

// The last line of a failed run: code, the catalogue's text, the message and
// the error file, so that a person at a terminal sees why the run stopped.
void fdfShowTerminalError(int32_t theCode, const char *theText, const std::string &theMessage,
                          const std::string &theErrorFile);

// The lines themselves, without the terminal (tested on their own).
std::string fdfTerminalProgressLine(int thePercent, const char *theProcess, const char *theText, int theColumns);
std::string fdfTerminalErrorLine(int32_t theCode, const char *theText, const std::string &theMessage,
                                 const std::string &theErrorFile);
