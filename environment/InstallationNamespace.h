#pragma once
// The installation namespace of the running process, found from a module's file (null: the
// process's executable) and cached for the life of the process once it is not empty.

#include <windows.h>

#include <string>

// Thread-safe. Empty when there is none; a namespace never contains a backslash, slash or dot.
std::wstring GetInstallationNamespace(HMODULE module);
