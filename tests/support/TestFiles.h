#pragma once
// Whole-file reads and writes and tree removal for tests.
#include <string>

namespace testing_support {

// Removes a file or a folder with everything in it. A link is removed itself, never followed,
// and read-only files go as well.
void RemoveTree(const std::wstring& path);

// Makes every folder of a drive path (C:\...) that does not exist yet; false if one cannot be made.
bool CreateDirectories(const std::wstring& path);

// The file's bytes, read while others may write, rename or delete it; empty if it cannot be opened.
std::string ReadWholeFile(const std::wstring& path);

// Creates or replaces the file with exactly `content`. False if it cannot be written whole.
bool WriteWholeFile(const std::wstring& path, const std::string& content);

// Writes `content` under "tmp-<name>" beside `path` and renames it into place, so that a reader sees
// nothing or the whole file. False if any step fails.
bool WriteFileAtomically(const std::wstring& path, const std::string& content);

}  // namespace testing_support
